/*
 * Gathers the view's state for two helpers: the `ui` tree and keyboard for the colour ranges, the
 * picture members and panel geometry for the background. Painting passes on only the pictures
 * already held, not the `bgImage` path.
 */
#include "shell/OBMainViewScreen.h"

#include "model/OBIdentifiers.h"
#include "model/OBInstrument.h"
#include "shell/OBMainViewBackground.h"

// The main view's background picture and keyboard colours.

void OBMainViewScreen::rebuildKeyboardColours()
{
    // The returned list replaces the old one whole; the instrument is asked which notes are
    // mapped.
    keyboardColourRanges = OBKeyboardColorRange::refreshKeyboard (keyboard, uiTree, &processor.getUndoManager(),
                                                                  [this] (int note) { return instrument.isNoteMapped (note); });
}

void OBMainViewScreen::updateBackgroundImage()
{
    const auto& fileManager = processor.getFileManager();
    // With no `bgImage` property, or an invalid `uiTree`, the path passed is an empty string.
    OBMainViewBackground::update ({ backgroundImagePath, backgroundImageFile, backgroundImageDigest,
                                    backgroundImage, fadedBackground, blurredBackground },
                                  uiTree.getProperty (OBIdentifiers::bgImage).toString(),
                                  fileManager.getLastPresetFolder(), fileManager.getSampleFolder(), getHeight());
}

void OBMainViewScreen::paintBackground (juce::Graphics& g)
{
    // The panel's geometry is read afresh at each paint, so none of it is cached here.
    OBMainViewBackground::paint (g, getLocalBounds(), backgroundImage, blurredBackground, fadedBackground,
                                 { performanceView.getX(), backgroundOffset, performanceView.getDesignWidth(),
                                   performanceView.getDesignHeight(), performanceView.getScaleFactor() });
}
