#pragma once

#include "instrument_ui/OBLabel.h"
#include "shell/OBModal.h"

// The program's name, version and credits.
class OBAboutBoxModal : public OBModal
{
public:
    OBAboutBoxModal();

    void resized() override;

    // The size its callers show it at.
    static constexpr float titleHeight = 40.0f;
    static constexpr int defaultWidth = 300, defaultHeight = 190;

    static juce::String versionText();
    static juce::String creditsText();

private:
    OBLabel title, version, credits;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBAboutBoxModal)
};
