#include "store/OBOnlineManager.h"

OBOnlineManager::OBOnlineManager (OBAudioProcessor& p) : processor (&p) {}

OBOnlineManager::~OBOnlineManager() = default;

void OBOnlineManager::initialise (OBAudioProcessor&)
{
    if (cancelled.load())
        return;
    initialised = true;
}

void OBOnlineManager::registerDeviceToken (const juce::String&) {}

void OBOnlineManager::processorGone()
{
    processor = nullptr;
    cancelled = true;
}
