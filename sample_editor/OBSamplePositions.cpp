#include "sample_editor/OBSamplePositions.h"

#include <algorithm>

bool OBSamplePositions::compute (const Input& in, OBSamplePositions& p)
{
    const auto length = in.fileLength;

    if (length < 0)
        return false;

    p = {};

    // A file without frames has no positions to show.
    if (length == 0)
    {
        p.looping = in.loopEnabled == 1;
        return true;
    }

    // A start past the file plays from its last frame.
    p.start = std::clamp (in.start, 0, length - 1);
    p.startMax = length - 1;

    p.end = in.end < 0 ? length : in.end;
    p.end = p.end < p.start ? p.start : std::min (p.end, length - 1);
    p.endMax = length - 1;

    p.length = std::clamp (p.end - p.start + 1, 0, length);
    p.lengthMax = length;

    p.loopStart = in.loopStart >= 0 ? in.loopStart : (in.fileLoopStart >= 0 ? in.fileLoopStart : 0);
    p.loopStart = std::min (p.loopStart, p.end);
    p.loopStartMax = p.end;

    // Switched on with a loop end at 0 (its own, else the file's), the sound
    // loops up to its end, as the engine plays it.
    const auto givenLoopEnd = in.loopEnd >= 0 ? in.loopEnd : in.fileLoopEnd;
    const auto loopsToTheEnd = in.loopEnabled == 1 && givenLoopEnd <= 0;

    p.loopEnd = loopsToTheEnd ? p.end : (givenLoopEnd >= 0 ? givenLoopEnd : p.loopStart);
    p.loopEnd = p.loopEnd < p.loopStart ? p.loopStart : std::min (p.loopEnd, p.end);
    p.loopEndMax = p.end;

    p.loopLength = std::min (std::max (p.loopEnd - p.loopStart + 1, 0), p.end + 1);
    p.loopLengthMax = p.end + 1;

    p.crossfadeMax = std::min (p.loopStart, p.loopLength);
    p.crossfade = in.crossfade < 0 ? 0 : std::clamp (in.crossfade, 0, p.crossfadeMax);

    // Without `loopEnabled` the sound loops when its loop end (its own, else
    // the file's) is above 0, as the engine reads it: a sample without loop
    // points plays once and must not say "Looping".
    p.looping = in.loopEnabled == 1 || (in.loopEnabled == -1 && givenLoopEnd > 0);
    return true;
}
