#pragma once

#include <functional>
#include "engine/OBSamplerSound.h"

// One sound's share of a preset load, as the loading thread runs it: bind and
// open the sound's file, then hand the sound on (to the sampler, which builds
// its buffers). A sound whose file is missing or unreadable, or whose buffers
// cannot be had, is reported as a LoadingError and goes no further; the
// error never leaves the task, so the sounds queued after it still load.
class OBSampleLoadTask
{
public:
    using Loaded = std::function<void (OBSamplerSound&)>;
    using Failed = std::function<void (const LoadingError&)>;

    // True when the sound loaded and was handed on.
    static bool run (OBSamplerSound& sound, const Loaded& onLoaded, const Failed& onFailed);

    // The same as a task for a task runner; it holds the sound until it has run.
    static std::function<void()> make (OBSamplerSound::Ptr sound, Loaded onLoaded, Failed onFailed);

private:
    OBSampleLoadTask() = delete;
};
