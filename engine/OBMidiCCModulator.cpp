/*
 * Turns one entry of a controller table owned elsewhere into a 0..1 value, without smoothing. Tree
 * changes are parsed into atomics and copied into the plain fields by applyPendingSettings, so the
 * stepping code never reads the tree. The constructor reads the element before it computes the
 * first value, which depends on the controller number.
 */
#include "engine/OBMidiCCModulator.h"
#include "model/OBPresetValues.h"

#include "engine/OBEngineConfig.h"
#include "model/OBIdentifiers.h"

#include <algorithm>

OBMidiCCModulator::OBMidiCCModulator (const int* values, OBInstrument* owner, const juce::ValueTree& e)
    : controllerValues (values), bindingOwner (owner)
{
    typeName = OBIdentifiers::midiCC;
    refreshFromTree (e);
    getNextValue();
}

OBMidiCCModulator::~OBMidiCCModulator()
{
    element.removeListener (this);
}

void OBMidiCCModulator::getNextValue()
{
    // A missing table or a number outside it gives 0 instead of a read out of bounds.
    if (controllerValues == nullptr || number < 0 || number >= OBEngineConfig::numControllers)
    {
        value = 0.0f;
        return;
    }
    // A controller value of 64 gives 64 / 127, about 0.504.
    value = std::clamp ((float) controllerValues[number] / OBEngineConfig::maxControllerValue, 0.0f, 1.0f);
}

void OBMidiCCModulator::refreshFromTree (const juce::ValueTree& e)
{
    if (e != element)
    {
        element.removeListener (this);
        element = e;
        element.addListener (this);
    }

    readAttribute (OBIdentifiers::number);
    readAttribute (OBIdentifiers::modAmount);
    applyPendingSettings();
    rebuildBindings (element, bindingOwner, 0.0, 1.0);
}

void OBMidiCCModulator::readAttribute (const juce::Identifier& property)
{
    if (property == OBIdentifiers::number)
        pending.number = OBPresetValues::getInteger (element, OBIdentifiers::number, 0);
    else if (property == OBIdentifiers::modAmount)
        pending.modAmount = (float) OBPresetValues::getNumber (element, OBIdentifiers::modAmount, 1.0);
    else
        return;
    // Counted up last, so a reader that sees the new version finds the new value too.
    ++pending.version;
}

void OBMidiCCModulator::applyPendingSettings()
{
    // Loaded before the values, so a change made during the copy is applied by the next call.
    const unsigned version = pending.version.load();
    if (version == appliedVersion)
        return;
    appliedVersion = version;
    number = pending.number;
    modAmount = std::clamp (pending.modAmount.load(), 0.0f, 1.0f);
}

void OBMidiCCModulator::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree == element)
        readAttribute (property);
}
