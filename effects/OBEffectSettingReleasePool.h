#pragma once

#include "effects/OBEffectSetting.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

// Keeps the effect settings a group gives up alive until nothing else holds
// them, so that they are always deleted here, off the audio thread. A wave
// player's chain keeps the settings of the sound it last played (and the list
// they came in) after their group dropped them; without the pool the audio
// thread, rebuilding that chain for the next sound, would drop the last
// reference and delete the setting there, leaving the preset tree's listener
// list while the message thread edits the tree.
//
// Threads: retire and collect run on the message or loading thread (never on
// the audio thread, which only drops references).
class OBEffectSettingReleasePool
{
public:
    using List = std::shared_ptr<const OBEffectSetting::List>;

    // Takes a list a group no longer publishes, then lets go of what no one
    // else holds any more.
    void retire (List list)
    {
        const std::lock_guard<std::mutex> sl (lock);
        if (list != nullptr)
            lists.push_back (std::move (list));
        collectLocked();
    }

    void collect()
    {
        const std::lock_guard<std::mutex> sl (lock);
        collectLocked();
    }

    size_t getNumHeld() const
    {
        const std::lock_guard<std::mutex> sl (lock);
        return lists.size() + settings.size();
    }

private:
    void collectLocked()
    {
        // A list only the pool holds can no longer be read by a player: its
        // settings are kept one by one until they too are held by no one else.
        for (auto it = lists.begin(); it != lists.end();)
        {
            if (it->use_count() == 1)
            {
                for (const auto& s : **it)
                    if (s != nullptr && std::find (settings.begin(), settings.end(), s) == settings.end())
                        settings.push_back (s);
                it = lists.erase (it);
            }
            else
            {
                ++it;
            }
        }

        settings.erase (std::remove_if (settings.begin(), settings.end(),
                                        [] (const std::shared_ptr<OBEffectSetting>& s) { return s.use_count() == 1; }),
                        settings.end());
    }

    mutable std::mutex lock;
    std::vector<List> lists;
    std::vector<std::shared_ptr<OBEffectSetting>> settings;
};
