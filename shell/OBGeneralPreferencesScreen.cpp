#include "shell/OBGeneralPreferencesScreen.h"

OBGeneralPreferencesScreen::OBGeneralPreferencesScreen (OBAudioProcessor* p, OBPreferencesPanel* owner)
    : processor (p), panel (owner)
{
    juce::ignoreUnused (processor, panel);
}
