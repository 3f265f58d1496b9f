#pragma once

#include <JuceHeader.h>

// Pictures a preset names (button images, knob skins, panel pictures). Only a
// regular file is read: a device or a pipe named by a preset would block or
// never end on the message thread.
namespace OBPresetPicture
{
    bool isRegularFile (const juce::File&);

    // The picture through the framework's image cache (keyed by the file), or
    // an invalid image when the file is missing, not regular, unreadable or
    // claims a size above OBPictureReader's limits.
    juce::Image load (const juce::File&);
}
