#pragma once

#include <JuceHeader.h>

// The store and account dialogs' pictures, drawn here from paths so that the
// program carries no image files.
namespace OBStoreIcons
{
    // The grey cross of the sign-in dialog's close and back buttons.
    constexpr int closeIconWidth = 46, closeIconHeight = 36;
    juce::Image getCloseIcon();

    // The product mark of the update dialog: white on transparency.
    constexpr int logoWidth = 60, logoHeight = 57;
    std::unique_ptr<juce::Drawable> makeLogo();
}
