/*
 * Turns the attributes of an envelope element into settings for an ADSR envelope and holds its
 * latest sample as the modulation value. A property change only stores a number in an atomic field
 * and raises a version counter. applyPendingSettings copies the numbers into the envelope once
 * that counter has moved, so an edit changes nothing in the output until it is called.
 * refreshFromTree does both steps in one go.
 */
#include "engine/OBEnvelopeModulator.h"
#include "model/OBPresetValues.h"

#include "model/OBIdentifiers.h"

#include <algorithm>

OBEnvelopeModulator::OBEnvelopeModulator (OBInstrument* owner, const juce::ValueTree& e)
    : bindingOwner (owner)
{
    typeName = OBIdentifiers::envelope;
    refreshFromTree (e);
    getNextValue();
}

OBEnvelopeModulator::~OBEnvelopeModulator()
{
    element.removeListener (this);
}

void OBEnvelopeModulator::setSampleRate (double rate) { envelope.setSampleRate (rate); }
void OBEnvelopeModulator::noteOn()                    { envelope.noteOn(); }
void OBEnvelopeModulator::noteOff()                   { envelope.noteOff(); }
// Moves the envelope on but leaves value at the last sample drawn, until getNextValue runs.
void OBEnvelopeModulator::skip (int n)                { envelope.skip (n); }
void OBEnvelopeModulator::getNextValue()              { value = envelope.getNextSample(); }

void OBEnvelopeModulator::reset()
{
    envelope.resetToIdle();
    getNextValue();
}

void OBEnvelopeModulator::refreshFromTree (const juce::ValueTree& e)
{
    namespace id = OBIdentifiers;
    // Compares which tree is referred to, not its contents: refreshing with the same tree keeps
    // the listener but still reads the attributes again.
    if (e != element)
    {
        element.removeListener (this);
        element = e;
        element.addListener (this);
    }

    for (auto* property : { &id::attack, &id::attackCurve, &id::decay, &id::decayCurve,
                            &id::modAmount, &id::sustain, &id::release, &id::releaseCurve })
        readAttribute (*property);

    applyPendingSettings();
    rebuildBindings (element, bindingOwner, 0.0, 1.0);
}

void OBEnvelopeModulator::readAttribute (const juce::Identifier& property)
{
    namespace id = OBIdentifiers;
    auto read = [this, &property] (std::atomic<float>& field, float fallback)
    {
        field = (float) OBPresetValues::getNumber (element, property, fallback);
        ++pending.version;
    };

    if (property == id::attack)             read (pending.attack, 0.0f);
    else if (property == id::attackCurve)   read (pending.attackCurve, -100.0f);
    else if (property == id::decay)         read (pending.decay, 0.0f);
    else if (property == id::decayCurve)    read (pending.decayCurve, 100.0f);
    else if (property == id::sustain)       read (pending.sustain, 1.0f);
    else if (property == id::release)       read (pending.release, 0.5f);
    else if (property == id::releaseCurve)  read (pending.releaseCurve, 100.0f);
    else if (property == id::modAmount)     read (pending.modAmount, 1.0f);
}

void OBEnvelopeModulator::applyPendingSettings()
{
    // Read before the settings: a change that lands during the copy raises the counter past this
    // number, so the next call copies again.
    const unsigned version = pending.version.load();
    if (version == appliedVersion)
        return;
    appliedVersion = version;

    envelope.setAttackSeconds (pending.attack);
    envelope.setAttackCurve (pending.attackCurve);
    // The attribute is in seconds: 0.25 becomes 250 ms here.
    envelope.setDecayMilliseconds (pending.decay * 1000.0f);
    envelope.setDecayCurve (pending.decayCurve);
    modAmount = std::clamp (pending.modAmount.load(), 0.0f, 1.0f);
    envelope.setSustain (pending.sustain);
    envelope.setReleaseMilliseconds (pending.release * 1000.0f);
    envelope.setReleaseCurve (pending.releaseCurve);
}

void OBEnvelopeModulator::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // A tree listener also hears changes in child trees, whose properties must not overwrite the
    // envelope's own.
    if (tree == element)
        readAttribute (property);
}
