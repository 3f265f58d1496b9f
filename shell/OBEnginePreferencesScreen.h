#pragma once

#include "shell/OBSettingsScreen.h"

class OBAudioProcessor;

// The "Engine" tab of the preferences dialog. Its controls are still to
// come: for now it shows the empty screen.
class OBEnginePreferencesScreen : public OBSettingsScreen
{
public:
    explicit OBEnginePreferencesScreen (OBAudioProcessor*);

private:
    OBAudioProcessor* processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBEnginePreferencesScreen)
};
