/*
 * Runs one of three table oscillators as a modulation source and brings edits of its element to it
 * in two stages. The tree listener stores new settings in atomics and raises a version;
 * applyPendingSettings later moves them to the oscillator and the fields that shape the output.
 * Taking a sample stores it for getModulatedValue to scale, while skipping leaves the stored one
 * as it was.
 */
#include "engine/OBLFOModulator.h"
#include "model/OBPresetValues.h"

#include "model/OBIdentifiers.h"

#include <algorithm>

OBLFOModulator::OBLFOModulator (const OBWavetables& tables, OBInstrument* owner, const juce::ValueTree& e)
    : sine (tables.getSineTable()), saw (tables.getSawTables()), square (tables.getSquareTables()),
      bindingOwner (owner)
{
    typeName = OBIdentifiers::lfo;
    refreshFromTree (e);
    // Needs the refresh before it, so that the first value comes from the element's own shape.
    getNextValue();
}

OBLFOModulator::~OBLFOModulator()
{
    element.removeListener (this);
}

void OBLFOModulator::setSampleRate (double rate)
{
    if (rate == sampleRate)
        return;
    sampleRate = rate;
    // Only the oscillator in use learns the rate; setupOscillator gives it to another when that
    // one is chosen.
    oscillator->setFrequency (frequency, (float) sampleRate);
}

void OBLFOModulator::reset()          { oscillator->resetPhase(); }
void OBLFOModulator::getNextValue()   { value = oscillator->getNextSample(); }
void OBLFOModulator::skip (int n)     { oscillator->skip (n); }

void OBLFOModulator::refreshFromTree (const juce::ValueTree& e)
{
    namespace id = OBIdentifiers;
    // Trees compare by identity, not content: an equal copy counts as another element.
    if (e != element)
    {
        element.removeListener (this);
        element = e;
        element.addListener (this);
    }

    for (auto* property : { &id::shape, &id::frequency, &id::trigger, &id::modAmount })
        readAttribute (*property);

    applyPendingSettings();
    rebuildBindings (element, bindingOwner, -1.0, 1.0);
}

void OBLFOModulator::readAttribute (const juce::Identifier& property)
{
    namespace id = OBIdentifiers;
    if (property == id::shape)
    {
        const auto text = element.getProperty (id::shape, "sine").toString();
        pending.shape = text == "saw" ? sawShape : (text == "square" ? squareShape : sineShape);
    }
    else if (property == id::frequency)
    {
        pending.frequency = (float) OBPresetValues::getNumber (element, id::frequency, 10.0);
    }
    else if (property == id::trigger)
    {
        retrigger = element.getProperty (id::trigger, "none").toString() == "attack";
        return;
    }
    else if (property == id::modAmount)
    {
        pending.modAmount = (float) OBPresetValues::getNumber (element, id::modAmount, 1.0);
    }
    else
    {
        return;
    }
    // Raised after the value is stored. The other way round, applyPendingSettings could note the
    // new version with the old value and miss the change.
    ++pending.version;
}

void OBLFOModulator::setupOscillator (int newShape)
{
    if (newShape == shape)
        return;

    shape = newShape;
    oscillator = newShape == sawShape ? static_cast<OBOscillator*> (&saw)
               : newShape == squareShape ? static_cast<OBOscillator*> (&square)
                                         : static_cast<OBOscillator*> (&sine);
    oscillator->resetPhase();
    // The chosen oscillator may still hold an earlier frequency or rate.
    oscillator->setFrequency (frequency, (float) sampleRate);
}

void OBLFOModulator::applyPendingSettings()
{
    // Read before the values, so a change that arrives during the copy is picked up by the next
    // call. The first call always applies, as the counts start at 1 and 0.
    const unsigned version = pending.version.load();
    if (version == appliedVersion)
        return;
    appliedVersion = version;

    setupOscillator (pending.shape);
    const float newFrequency = pending.frequency;
    if (newFrequency != frequency)
    {
        frequency = newFrequency;
        oscillator->setFrequency (frequency, (float) sampleRate);
    }
    modAmount = std::clamp (pending.modAmount.load(), 0.0f, 1.0f);
}

void OBLFOModulator::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // A tree's listener also hears of changes in its children, which are not this modulator's
    // settings.
    if (tree == element)
        readAttribute (property);
}
