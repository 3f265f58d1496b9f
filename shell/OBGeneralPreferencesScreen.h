#pragma once

#include "shell/OBSettingsScreen.h"

class OBAudioProcessor;
class OBPreferencesPanel;

// The "General" tab of the preferences dialog. Its controls are still to
// come: for now it shows the empty screen.
class OBGeneralPreferencesScreen : public OBSettingsScreen
{
public:
    OBGeneralPreferencesScreen (OBAudioProcessor*, OBPreferencesPanel*);

private:
    OBAudioProcessor* processor;
    OBPreferencesPanel* panel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBGeneralPreferencesScreen)
};
