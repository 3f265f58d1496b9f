/*
 * Loads one sound and reports the outcome through callbacks, either directly or wrapped as a task.
 */
#include "engine/OBSampleLoadTask.h"

bool OBSampleLoadTask::run (OBSamplerSound& sound, const Loaded& onLoaded, const Failed& onFailed)
{
    try
    {
        if (! sound.isFileLoaded())
            sound.loadFileOrThrow();

        // Called inside the try, so a LoadingError thrown while handing on also reaches onFailed.
        if (onLoaded)
            onLoaded (sound);

        return true;
    }
    catch (const LoadingError& e)
    {
        if (onFailed)
            onFailed (e);

        return false;
    }
}

std::function<void()> OBSampleLoadTask::make (OBSamplerSound::Ptr sound, Loaded onLoaded, Failed onFailed)
{
    // Capturing the pointer by value keeps the sound alive.
    return [sound, onLoaded = std::move (onLoaded), onFailed = std::move (onFailed)]
    {
        if (sound != nullptr)
            run (*sound, onLoaded, onFailed);
    };
}
