/*
 * Mirrors one element's attributes into members: the constructor reads all four and then starts
 * listening, and each later change re-reads just the attribute that changed, a removed one going
 * back to its default.
 */
#include "model/OBSampleTag.h"
#include "model/OBPresetValues.h"

#include "model/OBIdentifiers.h"

namespace id = OBIdentifiers;

OBSampleTag::OBSampleTag (const juce::ValueTree& tagElement) : element (tagElement)
{
    readProperty (id::name);
    readProperty (id::enabled);
    readProperty (id::volume);
    readProperty (id::polyphony);
    element.addListener (this);
}

OBSampleTag::~OBSampleTag()
{
    element.removeListener (this);
}

void OBSampleTag::readProperty (const juce::Identifier& attribute)
{
    if (attribute == id::enabled)
        enabled = OBPresetValues::getBoolean (element, id::enabled, true);
    else if (attribute == id::name)
        name = element.getProperty (id::name).toString();
    else if (attribute == id::polyphony)
        polyphony = OBPresetValues::getInteger (element, id::polyphony, -1);
    else if (attribute == id::volume)
        volume = (float) OBPresetValues::getNumber (element, id::volume, 1.0);
}

void OBSampleTag::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // A ValueTree listener also hears changes in the element's descendants, whose properties may
    // have the same names.
    if (tree == element)
        readProperty (property);
}
