#pragma once

#include <JuceHeader.h>

// The settings dialogs' pictures: five 100 x 100 tab icons and the 400 x 400
// close cross, white strokes on transparency. They are drawn here in code and
// encoded as PNG once, on first use, so the program carries no image files.
namespace OBSettingsIcons
{
    enum class Icon
    {
        general,  // a cog
        engine,   // a chip
        main,     // a five-pin MIDI socket
        velocity, // a rising curve over bars
        mpe,      // a key with arrows in three directions
        close     // a cross in a ring
    };

    constexpr int tabIconSize = 100;
    constexpr int closeIconSize = 400;

    // The picture drawn into a fresh ARGB image of its size.
    juce::Image draw (Icon);

    // The PNG bytes of draw (icon), made once and kept for the program's life.
    const juce::MemoryBlock& getPng (Icon);

    // The decoded picture through the framework's image cache.
    juce::Image getImage (Icon);
}
