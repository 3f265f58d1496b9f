#include "shell/OBEnginePreferencesScreen.h"

OBEnginePreferencesScreen::OBEnginePreferencesScreen (OBAudioProcessor* p) : processor (p)
{
    juce::ignoreUnused (processor);
}
