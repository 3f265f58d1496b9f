/*
 * Keeps the modulators of one scope in step with the children of an element and turns their values
 * into modulation records. rebuild fills the places, noteOn prepares start values, and process
 * then walks the block in steps: it applies settings, feeds the MPE inputs, writes one record per
 * enabled binding and advances the modulator. Empty places are null, so each loop over the
 * modulators checks for that.
 */
#include "engine/OBModulationSet.h"

#include "engine/OBEnvelopeModulator.h"
#include "engine/OBLFOModulator.h"
#include "engine/OBMidiCCModulator.h"
#include "engine/OBMPEPressureModulator.h"
#include "engine/OBMPETimbreModulator.h"
#include "model/OBAsciiCase.h"
#include "model/OBIdentifiers.h"
#include "processor/OBBinding.h"

#include <algorithm>

// Records carry the binding's own codes.
static_assert ((int) OBBinding::busLevel == OBModulationTarget::busLevel && (int) OBBinding::uiLevel == OBModulationTarget::uiLevel
               && (int) OBBinding::groupLevel == OBModulationTarget::groupLevel
               && (int) OBBinding::instrumentLevel == OBModulationTarget::instrumentLevel);
// process copies these numbers into records unconverted, so if the two sets of codes drift apart
// the build must stop here.
static_assert ((int) OBBinding::ampType == OBModulationTarget::ampKind && (int) OBBinding::effectType == OBModulationTarget::effectKind
               && (int) OBBinding::controlType == OBModulationTarget::controlKind
               && (int) OBBinding::velocityBindingType == OBModulationTarget::velocityKind);
static_assert ((int) OBBinding::modAdd == OBModulationTarget::addMode && (int) OBBinding::modMultiply == OBModulationTarget::multiplyMode);
static_assert ((int) OBBinding::AMP_VOLUME == OBModulationTarget::ampVolume && (int) OBBinding::FX_MIX == OBModulationTarget::fxMix
               && (int) OBBinding::LIMITER_RELEASE_CODE == OBModulationTarget::limiterRelease
               && (int) OBBinding::FX_WET_LEVEL == OBModulationTarget::fxWetLevel
               && (int) OBBinding::LEVEL == OBModulationTarget::gainLevel && (int) OBBinding::PAN == OBModulationTarget::pan);

OBModulationSet::OBModulationSet (const OBWavetables& t, const int* values, OBInstrument* owner)
    : tables (t), controllerValues (values), bindingOwner (owner)
{
}

OBModulationSet::~OBModulationSet() = default;

std::unique_ptr<OBModulator> OBModulationSet::makeModulator (const juce::ValueTree& child) const
{
    namespace id = OBIdentifiers;
    if (child.hasType (id::lfo))          return std::make_unique<OBLFOModulator> (tables, bindingOwner, child);
    if (child.hasType (id::envelope))     return std::make_unique<OBEnvelopeModulator> (bindingOwner, child);
    if (child.hasType (id::midiCC))       return std::make_unique<OBMidiCCModulator> (controllerValues, bindingOwner, child);
    if (child.hasType (id::mpeTimbre))    return std::make_unique<OBMPETimbreModulator> (bindingOwner, child);
    if (child.hasType (id::mpePressure))  return std::make_unique<OBMPEPressureModulator> (bindingOwner, child);
    // An unknown type leaves its place empty, so the places still match the child order.
    return nullptr;
}

void OBModulationSet::rebuild (const juce::ValueTree& element, double rate, int scope)
{
    // Stored before the loop, so each modulator below is given the rate directly; this class's
    // setSampleRate would see no difference and return.
    sampleRate = (int) rate;

    const int numChildren = element.getNumChildren();
    // Shrinking deletes the modulators past the last child; growing adds empty places.
    modulators.resize ((size_t) numChildren);

    // A child without a scope counts as global. For a voice-scope `lfo` followed by an `envelope`
    // with no scope, the voice set fills place 0 and leaves place 1 empty.
    const juce::String wanted = scope == voiceScope ? "voice" : "global";

    for (int i = 0; i < numChildren; ++i)
    {
        const auto child = element.getChild (i);
        auto& place = modulators[(size_t) i];

        // The scope's case does not count ("Voice" is "voice").
        if (! OBAsciiCase::equal (child.getProperty (OBIdentifiers::scope, "global").toString(), wanted))
        {
            place.reset();
            continue;
        }

        // A modulator of the same type is kept and only refreshed, so its running state survives
        // an edit. The match is by place and type, so after a reorder it may serve a different
        // child.
        if (place != nullptr && place->getTypeName() == child.getType())
        {
            place->refreshFromTree (child);
            place->setSampleRate (rate);
            continue;
        }

        place = makeModulator (child);
        if (place != nullptr)
            place->setSampleRate (rate);
    }
}

void OBModulationSet::setSampleRate (double rate)
{
    // Rates are compared as whole numbers, so a change of less than 1 Hz may be ignored.
    if ((int) rate == sampleRate)
        return;
    sampleRate = (int) rate;
    for (auto& m : modulators)
        if (m != nullptr)
            m->setSampleRate (rate);
}

int OBModulationSet::countBindings() const noexcept
{
    int count = 0;
    for (const auto& m : modulators)
        if (m != nullptr)
            count += m->getNumBindings();
    return count;
}

OBModulator* OBModulationSet::getModulator (int place) const noexcept
{
    return place >= 0 && place < (int) modulators.size() ? modulators[(size_t) place].get() : nullptr;
}

void OBModulationSet::noteOn()
{
    // Each computes its start value, as a new modulator does when it is
    // made: the note's first step sends the note's own start (an LFO's phase
    // 0, an envelope's first level, the controller now), not what the last
    // note left.
    for (auto& m : modulators)
    {
        if (m != nullptr)
        {
            m->noteOn();
            // For the MPE modulators, whose restart only clears a flag, the note's own value
            // arrives with the first setInput in process.
            m->getNextValue();
        }
    }
}

void OBModulationSet::restartMpeModulators() noexcept
{
    namespace id = OBIdentifiers;
    // The type name is what makes the cast below valid: a class that carries either name must
    // derive from OBMPESmoothedModulator.
    for (auto& m : modulators)
        if (m != nullptr && (m->getTypeName() == id::mpePressure || m->getTypeName() == id::mpeTimbre))
            static_cast<OBMPESmoothedModulator&> (*m).restart();
}

void OBModulationSet::noteOff()
{
    for (auto& m : modulators)
        if (m != nullptr)
            m->noteOff();
}

void OBModulationSet::clear()
{
    modulators.clear();
}

void OBModulationSet::process (OBModulationData& data, int numSamples) noexcept
{
    namespace id = OBIdentifiers;
    // The 14-bit value becomes 0..1: the centre, 8192, gives 8192 / 16383, just over 0.5.
    const float timbreInput = (float) timbre / OBEngineConfig::maxMpeValue;
    const float pressureInput = (float) pressure / OBEngineConfig::maxMpeValue;

    // One record is reused for all bindings, so tags beyond tagCount may be left over from an
    // earlier one; readers must go by tagCount.
    OBModulationRecord record;

    for (int start = 0, step = 0; start < numSamples; start += OBEngineConfig::modulationStepSize, ++step)
    {
        // The last step may be short: 150 samples give stretches of 64, 64 and 22.
        const int stretch = std::min (OBEngineConfig::modulationStepSize, numSamples - start);

        for (auto& m : modulators)
        {
            if (m == nullptr)
                continue;

            // Applied before the value is read, so a new modulation amount already counts in this
            // step's record.
            m->applyPendingSettings();

            // The input must come before getModulatedValue: after a restart setInput sets the
            // level at once, and this step's record then carries the note's own value.
            if (m->getTypeName() == id::mpeTimbre)
                static_cast<OBMPESmoothedModulator&> (*m).setInput (timbreInput);
            else if (m->getTypeName() == id::mpePressure)
                static_cast<OBMPESmoothedModulator&> (*m).setInput (pressureInput);

            // Read before the modulator advances, so the record holds the level at the start of
            // the step.
            const double modulated = m->getModulatedValue();
            for (const auto& b : m->getBindings())
            {
                // A binding switched off (`enabled` false) drives nothing, as
                // everywhere else a binding is applied.
                if (! b->enabled)
                    continue;

                auto& t = record.target;
                t.level = b->level;
                t.kind = b->type;
                t.parameter = b->parameter;
                t.index = b->groupIndex;
                t.position = b->effectIndex;
                // The limit keeps the copy below inside the record's fixed tag storage.
                t.tagCount = std::clamp (b->tagCount, 0, OBEngineConfig::maxTargetTags);
                std::copy (b->tagIndices, b->tagIndices + t.tagCount, t.tags.begin());
                record.mode = b->modBehavior;
                record.value = b->translateNumber (modulated, b->inputMin, b->inputMax);
                // add grows the data when the step lies past its end, which allocates; data sized
                // for the block beforehand avoids that on the audio thread.
                data.add (step, record);
            }

            // Together with the call below this advances exactly one stretch, such as 21 + 1 for
            // 22 samples, and leaves the value ready for the next step or block.
            m->skip (stretch - 1);
            m->getNextValue();
        }
    }
}
