#pragma once

#include <JuceHeader.h>

class OBFileManager;

// PLACEHOLDER: the least of an effect's settings that the instrument model and
// the bus settings need to hold one per `effect` element. The effect settings
// proper (every parameter, listening to the element) replace this file.
class OBEffectSetting
{
public:
    OBEffectSetting (OBFileManager* ownerToUse, const juce::ValueTree& effectElement)
        : owner (ownerToUse), element (effectElement), type (effectElement.getProperty ("type").toString())
    {
    }
    virtual ~OBEffectSetting() = default;

    OBFileManager* owner = nullptr;
    juce::ValueTree element;
    juce::String type;
};
