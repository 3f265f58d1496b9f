/*
 * Mirrors one bus element of the preset tree in plain and atomic members. The constructor finds or
 * makes the effects child, reads the attributes, builds the effect settings and only then starts
 * to listen. From then on each attribute change takes the same path as the first reading, through
 * setPropertyFromTree, which stores it in the atomics that the getters load.
 */
#include "processor/OBAudioBusSetting.h"
#include "model/OBAsciiCase.h"
#include "model/OBPresetValues.h"

#include "effects/OBEffectSetting.h"
#include "files/OBFileManager.h"
#include "model/OBIdentifiers.h"
#include "processor/OBMessageThreadQueue.h"

namespace id = OBIdentifiers;

namespace
{
    // n when the name is the prefix followed by n (1..16), in any letter case; else 0.
    int numberAfter (const juce::String& name, const char* prefix)
    {
        if (! OBAsciiCase::startsWith (name, prefix))
            return 0;
        // Whole names are compared, so "BUS_01", "BUS_17" and "BUS_1x" all give 0.
        for (int n = 1; n <= 16; ++n)
            if (OBAsciiCase::equal (name, juce::String (prefix) + juce::String (n)))
                return n;
        return 0;
    }
}

int OBAudioBusSetting::busIndexFromName (const juce::String& name, bool busesAllowed)
{
    if (OBAsciiCase::equal (name, "MAIN_OUTPUT"))
        return mainOutput;
    // Auxiliary 1 becomes index 2 and 16 becomes 17; the buses below follow on from 18 to 33.
    // These offsets must agree with firstAuxOutput and firstBusOutput.
    if (const int aux = numberAfter (name, "AUX_STEREO_OUTPUT_"); aux > 0)
        return aux + 1;
    if (busesAllowed)
        if (const int bus = numberAfter (name, "BUS_"); bus > 0)
            return bus + 17;
    return noOutput;
}

OBAudioBusSetting::OBAudioBusSetting (OBFileManager* fm, juce::UndoManager* um, const juce::ValueTree& busElement,
                                      OBMessageThreadQueue* queue)
    : fileManager (fm), undoManager (um), element (busElement)
{
    // An attribute that the element lacks is never visited by readAllProperties, so these values
    // are what such an output keeps.
    for (auto& t : outputTargets)
        t = noOutput;
    for (auto& v : outputVolumes)
        v = 1.0f;

    effectsElement = element.getChildWithName (id::effects);
    if (! effectsElement.isValid() && element.isValid())
    {
        // Made by the program while the preset is read: not undoable.
        effectsElement = juce::ValueTree (id::effects);
        // A ValueTree is a handle to a shared node, so effectsElement can be used below whether or
        // not the queue has attached it yet.
        if (queue != nullptr)
            queue->appendChild (element, effectsElement, nullptr);
        else
            element.appendChild (effectsElement, nullptr);
    }

    readAllProperties();
    rebuildEffectSettings();
    element.addListener (this);
}

OBAudioBusSetting::~OBAudioBusSetting()
{
    // Must be done on the same ValueTree object that addListener was called on, since JUCE keeps
    // listeners per object and not per node.
    element.removeListener (this);
}

void OBAudioBusSetting::readAllProperties()
{
    // Visits only the attributes present, so calling it again does not reset a value whose
    // attribute has gone.
    for (int i = 0; i < element.getNumProperties(); ++i)
    {
        const auto name = element.getPropertyName (i);
        setPropertyFromTree (name, element.getProperty (name));
    }
}

void OBAudioBusSetting::rebuildEffectSettings()
{
    // Builds new settings for all effects; a holder of an old shared_ptr keeps the old object. The
    // vector has no lock, so no other thread may walk it meanwhile. Effects added to the tree
    // later appear only after another call.
    effects.clear();
    for (const auto& child : effectsElement)
        if (child.hasType (id::effect))
            effects.push_back (std::make_shared<OBEffectSetting> (fileManager != nullptr ? fileManager->getPathResolver() : OBEffectSetting::PathResolver {}, child));
}

void OBAudioBusSetting::setPropertyFromTree (const juce::Identifier& attribute, const juce::var& value)
{
    if (attribute == id::busVolume)
    {
        busVolume = (float) OBPresetValues::toNumber (value, 0.0);
        return;
    }

    // Attributes count from 1 and slots from 0, so output 3 of the preset is stored in slot 2.
    // Other attributes fall through and change nothing.
    for (int n = 1; n <= numOutputs; ++n)
    {
        if (attribute == id::outputTarget (n))
        {
            // Buses are not allowed as targets here, so "BUS_2" gives noOutput.
            outputTargets[(size_t) (n - 1)] = busIndexFromName (value.toString(), false);
            return;
        }
        if (attribute == id::outputVolume (n))
        {
            outputVolumes[(size_t) (n - 1)] = (float) OBPresetValues::toNumber (value, 0.0);
            return;
        }
    }
}

void OBAudioBusSetting::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // JUCE also reports changes in nodes below the element, so the test keeps an effect's
    // attributes from being taken for the bus's own. A removed attribute arrives as a void value,
    // which turns a target into noOutput.
    if (tree == element)
        setPropertyFromTree (property, tree.getProperty (property));
}
