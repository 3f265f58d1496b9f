#pragma once

#include <JuceHeader.h>
#include "shell/OBModal.h"

class OBAudioProcessor;

// The update check, and the dialog that tells of a newer version.
class OBVersionChecker : public OBModal
{
public:
    explicit OBVersionChecker (OBAudioProcessor&);
    ~OBVersionChecker() override;

    // Any thread (the editor's task thread): true with the texts filled
    // when a newer version exists.
    bool checkForUpdate();

private:
    OBAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBVersionChecker)
};
