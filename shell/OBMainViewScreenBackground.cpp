#include "shell/OBMainViewScreen.h"

// The main view's background picture and keyboard colours.

void OBMainViewScreen::rebuildKeyboardColours()
{
    keyboard.repaint();
}

void OBMainViewScreen::updateBackgroundImage()
{
}

void OBMainViewScreen::paintBackground (juce::Graphics&)
{
}
