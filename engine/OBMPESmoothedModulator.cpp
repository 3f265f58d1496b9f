/*
 * Follows one MPE input with two linear ramps, one for rises and one for falls, and scales the
 * result by the modulation amount. Tree changes reach readAttribute, which parses them into the
 * atomics of pending; applyPendingSettings later copies them into the plain fields used while
 * stepping. In each step setInput gives the target, then getNextValue moves current one sample
 * towards it.
 */
#include "engine/OBMPESmoothedModulator.h"
#include "model/OBPresetValues.h"

#include "model/OBIdentifiers.h"

#include <algorithm>
#include <cmath>

OBMPESmoothedModulator::OBMPESmoothedModulator (const juce::Identifier& type, OBInstrument* owner)
    : bindingOwner (owner)
{
    typeName = type;
}

OBMPESmoothedModulator::~OBMPESmoothedModulator()
{
    element.removeListener (this);
}

void OBMPESmoothedModulator::initialise (const juce::ValueTree& e)
{
    refreshFromTree (e);
    getNextValue();
}

void OBMPESmoothedModulator::resetRamps() noexcept
{
    // Steps to target = floor (time x rate), worked out from the milliseconds
    // so that 10 ms at 1 kHz is 10 steps, not 9; the ramp lands on its target.
    auto steps = [this] (float seconds)
    {
        const double n = std::floor ((double) (seconds * 1000.0f) * (double) sampleRate / 1000.0);
        // A zero, NaN or huge count becomes 0, which makes the ramp jump straight to its target;
        // the upper bound keeps the cast within int.
        return n > 0.0 && n < 2.0e9 ? (int) n : 0;
    };
    // reset also puts a ramp at its target, so a new rate or time during a move skips the rest of
    // that move.
    rising.reset (steps (risingTime));
    falling.reset (steps (fallingTime));
}

void OBMPESmoothedModulator::setSampleRate (double rate)
{
    sampleRate = (float) rate;
    resetRamps();
}

void OBMPESmoothedModulator::setInput (float x) noexcept
{
    target = x;
    if (! started)
    {
        started = true;
        current = x;   // a note's first step sends its own value, not the last note's
        rising.setCurrentAndTargetValue (x);
        falling.setCurrentAndTargetValue (x);
    }
    else
    {
        // Both ramps get the target because getNextValue picks the direction later. Setting an
        // unchanged target does not restart a ramp.
        rising.setTargetValue (x);
        falling.setTargetValue (x);
    }
}

void OBMPESmoothedModulator::getNextValue()
{
    // Only the ramp of the present direction advances. The other is parked at the level reached,
    // so a turn halfway starts from there without a jump.
    if (target > current)
    {
        current = rising.getNextValue();
        falling.setCurrentAndTargetValue (current);
    }
    else if (current > target)
    {
        current = falling.getNextValue();
        rising.setCurrentAndTargetValue (current);
    }
    else
    {
        rising.setCurrentAndTargetValue (current);
        falling.setCurrentAndTargetValue (current);
    }
}

void OBMPESmoothedModulator::skip (int n)
{
    for (int i = 0; i < n; ++i)
        getNextValue();
}

void OBMPESmoothedModulator::refreshFromTree (const juce::ValueTree& e)
{
    namespace id = OBIdentifiers;
    // This compares the node, not its contents, so refreshing with the same element keeps the
    // listener in place.
    if (e != element)
    {
        element.removeListener (this);
        element = e;
        element.addListener (this);
    }

    for (auto* property : { &id::fallingSmoothingTime, &id::modAmount, &id::risingSmoothingTime })
        readAttribute (*property);

    applyPendingSettings();
    rebuildBindings (element, bindingOwner, 0.0, 1.0);
}

void OBMPESmoothedModulator::readAttribute (const juce::Identifier& property)
{
    namespace id = OBIdentifiers;
    if (property == id::risingSmoothingTime)
        pending.risingMs = (float) OBPresetValues::getNumber (element, property, 0.0);
    else if (property == id::fallingSmoothingTime)
        pending.fallingMs = (float) OBPresetValues::getNumber (element, property, 0.0);
    else if (property == id::modAmount)
        pending.modAmount = (float) OBPresetValues::getNumber (element, property, 1.0);
    else
        return;
    // Raised after the value is stored, so whoever sees the new version also sees the value.
    ++pending.version;
}

void OBMPESmoothedModulator::applyPendingSettings()
{
    // Read before the values: a write that lands during the copy leaves a newer version, and the
    // next call picks it up.
    const unsigned version = pending.version.load();
    if (version == appliedVersion)
        return;
    appliedVersion = version;

    // The tree holds milliseconds, the fields seconds: 250 becomes 0.25, which resetRamps turns
    // into 11025 steps at 44100 Hz.
    const float newRising = pending.risingMs / 1000.0f;
    const float newFalling = pending.fallingMs / 1000.0f;
    if (newRising != risingTime || newFalling != fallingTime)
    {
        risingTime = std::max (0.0f, newRising);
        fallingTime = std::max (0.0f, newFalling);
        resetRamps();
    }
    modAmount = std::clamp (pending.modAmount.load(), 0.0f, 1.0f);
}

void OBMPESmoothedModulator::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // A ValueTree listener also hears changes in nodes below its own, so those are filtered out.
    if (tree == element)
        readAttribute (property);
}
