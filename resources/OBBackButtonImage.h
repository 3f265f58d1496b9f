#pragma once

#include <JuceHeader.h>

// The dialogs' back button picture: a 46 x 36 PNG with transparency showing a
// left-pointing arrow drawn in grey (0x656565) dots. It is drawn here in code
// and encoded once, on first use, so the program carries no image file.
namespace OBBackButtonImage
{
    constexpr int width = 46, height = 36;
    constexpr juce::uint32 dotColour = 0xff656565;

    // The arrow drawn into a fresh ARGB image of the size above, or of a
    // whole multiple of it (1 to 4) for a screen with more pixels per point.
    juce::Image draw (int pixelsPerPoint = 1);

    // The PNG bytes of draw(), made once and kept for the program's life.
    const juce::MemoryBlock& getPng();
}
