#pragma once

#include <JuceHeader.h>

// The store and account dialogs' pictures, drawn here from paths so that the
// program carries no image files.
namespace OBStoreIcons
{
    // The grey cross of the sign-in dialog's close and back buttons.
    constexpr int closeIconWidth = 46, closeIconHeight = 36;
    juce::Image getCloseIcon();

    // The store grid's badges, white, drawn at 20 x 20: an arrow into a tray
    // (100 x 100), two circling arrows (256 x 256), a check mark in a circle
    // (100 x 100). Made once and kept in the framework's image cache.
    enum class Badge { download, update, installed };
    juce::Image getBadge (Badge);

    // The refresh button's arrow, 60 x 60: dark on transparency, or on a
    // light grey square for the button under the mouse.
    juce::Image getRefreshIcon (bool onLightSquare);

    // The product mark of the update dialog: white on transparency.
    constexpr int logoWidth = 60, logoHeight = 57;
    std::unique_ptr<juce::Drawable> makeLogo();
}
