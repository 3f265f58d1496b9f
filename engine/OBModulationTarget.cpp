/*
 * Compares modulation targets by their integer codes: matches() answers a loose query with
 * wildcards and tags, while sameAs() demands equality.
 */
#include "engine/OBModulationTarget.h"

bool OBModulationTarget::matches (int k, int l, int p, int i, int q,
                                  const int* tagList, int numTags) const noexcept
{
    if (kind != k || level != l || parameter != p)
        return false;

    // A query tagged 4 and 7 meets a target tagged 7 whatever their indices; the index decides
    // only when no tag is shared.
    if (numTags > 0 && tagList != nullptr)
    {
        bool shared = false;
        for (int a = 0; a < numTags && ! shared; ++a)
            for (int b = 0; b < tagCount; ++b)
                if (tagList[a] == tags[(size_t) b])
                {
                    shared = true;
                    break;
                }

        if (! shared && index != i)
            return false;
    }
    else if (i >= 0 && index != i)
    {
        return false;
    }

    return q < 0 || position == q;
}

bool OBModulationTarget::sameAs (const OBModulationTarget& o) const noexcept
{
    if (level != o.level || kind != o.kind || parameter != o.parameter
        || index != o.index || position != o.position || tagCount != o.tagCount)
        return false;

    // The counts are equal by now, so one bound serves both lists.
    for (int t = 0; t < tagCount; ++t)
        if (tags[(size_t) t] != o.tags[(size_t) t])
            return false;
    return true;
}
