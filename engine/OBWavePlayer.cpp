#include "engine/OBWavePlayer.h"

#include "effects/OBFilterProcessor.h"
#include "effects/OBOnePoleLowPassFilterProcessor.h"
#include "engine/OBInterpolationKernels.h"
#include "engine/OBMPESampler.h"
#include "engine/OBMPESamplerVoice.h"
#include "engine/OBSoundGroup.h"
#include "engine/OBTuningManager.h"
#include "model/OBInstrument.h"
#include "model/OBSampleTag.h"
#include "model/OBValueHelpers.h"
#include "processor/OBEngineStatusCounters.h"
#include "processor/OBBinding.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    using Target = OBModulationTarget;

    // The records of one 64-sample step of a block's data (none when the
    // data holds no such step).
    struct StepRecords
    {
        const OBModulationRecord* begin = nullptr;
        int count = 0;
    };

    StepRecords stepRecords (const OBModulationData* data, int step) noexcept
    {
        if (data == nullptr || ! data->hasRecords() || step >= data->getNumSteps())
            return {};
        const auto& s = data->getStep (step);
        return { s.begin(), s.size() };
    }

    void applyRecord (double& value, const OBModulationRecord& r) noexcept
    {
        switch (r.mode)
        {
            case Target::addMode:      value += r.value; break;
            case Target::multiplyMode: value *= r.value; break;
            default:                   value = r.value; break;
        }
    }

    // The group's value of a parameter after the step's records that address
    // the group (by index or shared tag).
    double groupValueAfterRecords (double base, const StepRecords& records, int parameter, const OBSamplerSound& sound) noexcept
    {
        if (sound.getGroup() == nullptr)
            return base;
        const int index = sound.getGroupIndex();
        const int* tags = sound.getGroupTags();
        const int numTags = sound.getGroupTagCount();
        for (int i = 0; i < records.count; ++i)
            if (records.begin[i].target.matches (Target::ampKind, Target::groupLevel, parameter, index, -1, tags, numTags))
                applyRecord (base, records.begin[i]);
        return base;
    }

    // (Most steps have no records: that case is decided inline.)
    forcedinline double groupValue (double base, const StepRecords& records, int parameter, const OBSamplerSound& sound) noexcept
    {
        return records.count == 0 ? base : groupValueAfterRecords (base, records, parameter, sound);
    }

    double instrumentValueAfterRecords (double base, const StepRecords& records, int parameter) noexcept
    {
        for (int i = 0; i < records.count; ++i)
        {
            const auto& t = records.begin[i].target;
            if (t.level == Target::instrumentLevel && t.kind == Target::ampKind && t.parameter == parameter)
                applyRecord (base, records.begin[i]);
        }
        return base;
    }

    forcedinline double instrumentValue (double base, const StepRecords& records, int parameter) noexcept
    {
        return records.count == 0 ? base : instrumentValueAfterRecords (base, records, parameter);
    }

    // Interpolation through a fixed table of (input, output) points, as a
    // table binding translates.
    struct TablePoint { double input, output; };

    template <size_t N>
    double translateByTable (const TablePoint (&table)[N], double v) noexcept
    {
        for (size_t k = 0; k + 1 < N; ++k)
        {
            const auto& p = table[k];
            const auto& q = table[k + 1];
            const bool inside = p.input <= v && (v < q.input || (k + 2 == N && v == q.input));
            if (inside)
                return q.input != p.input ? (q.output - p.output) / (q.input - p.input) * (v - p.input) + p.output
                                          : q.output;
        }
        return v;
    }

    // Velocity to cutoff (Hz) for a binding whose own range is the unit range.
    constexpr TablePoint filterCutoffTable[] = {
        { 0.0, 140.0 }, { 0.3, 350.0 }, { 0.4, 450.0 }, { 0.5, 1100.0 },
        { 0.7, 4100.0 }, { 0.9, 11000.0 }, { 1.0001, 22000.0 } };
    constexpr TablePoint onePoleCutoffTable[] = {
        { 0.0, 33.0 }, { 0.3, 150.0 }, { 0.4, 450.0 }, { 0.5, 1100.0 },
        { 0.7, 4100.0 }, { 0.9, 11000.0 }, { 1.0001, 22000.0 } };

    const OBEffectSetting::List noEffects;

    // A ramp's next n values; a ramp at rest is one value, filled at once.
    // (Ramp::next n times, with the ramp in locals so the stores to dest do
    // not make the compiler reload it on every value.)
    void fillRamp (OBWavePlayer::Ramp& ramp, float* dest, int n) noexcept
    {
        float current = ramp.current;
        const float step = ramp.step;
        const int moving = juce::jlimit (0, n, ramp.countdown);
        for (int i = 0; i < moving; ++i)
        {
            current += step;
            dest[i] = current;
        }
        if (moving > 0)
        {
            ramp.countdown -= moving;
            if (ramp.countdown == 0)
                dest[moving - 1] = current = ramp.target;
        }
        ramp.current = current;
        if (n > moving)
            juce::FloatVectorOperations::fill (dest + moving, current, n - moving);
    }

    // Two ramps' next n values. While both move they are stepped in one loop:
    // each value waits on the one before, and two such chains side by side
    // take little longer than one.
    void fillRamps (OBWavePlayer::Ramp& a, float* destA, OBWavePlayer::Ramp& b, float* destB, int n) noexcept
    {
        const int both = juce::jmin (juce::jlimit (0, n, a.countdown), juce::jlimit (0, n, b.countdown)) - 1;
        if (both > 0)
        {
            float ca = a.current, cb = b.current;
            const float sa = a.step, sb = b.step;
            for (int i = 0; i < both; ++i)
            {
                ca += sa;
                cb += sb;
                destA[i] = ca;
                destB[i] = cb;
            }
            // Short of each ramp's last step, so neither lands on its target here.
            a.current = ca;
            b.current = cb;
            a.countdown -= both;
            b.countdown -= both;
            destA += both;
            destB += both;
            n -= both;
        }
        fillRamp (a, destA, n);
        fillRamp (b, destB, n);
    }

    // What a block's frame loop writes and reads: the two channels it
    // writes (or adds to, at gain), and the per-frame increments and left
    // and right gains.
    struct FramePointers
    {
        float* out0;
        float* out1;
        const float* inc;
        const float* lgs;
        const float* rgs;
        bool accumulate;
        float gain;
    };

    FramePointers framePointers (OBWavePlayer::Scratch& s, float* out0, float* out1, bool accumulate, float gain) noexcept
    {
        return { out0, out1, s.increments.data(), s.leftGains.data(), s.rightGains.data(), accumulate, gain };
    }

    // The tight loop of a block's frames, from frame i on: frames whose two
    // reads lie inside the data (the frame at a position's floor t is
    // d[t - first]) and whose next position stays short of plainEnd. Returns
    // the first frame that is not such a frame (or count). Positions are not
    // negative here, so truncation is the floor. The frames go to the
    // interpolation kernels in runs of one increment: the whole block while
    // the pitch and gains hold (mask 0), else each modulation step's frames.
    forcedinline int renderPlainFrames (const FramePointers& f, int mask, const float* d0, const float* d1, int first,
                                        double plainEnd, double& position, int i, int count) noexcept
    {
        // (Every field written once: default-initialised and then set, the
        // run cost a score of stores a block.)
        OBInterpolation::Run run { nullptr, nullptr, d0, d1, first, nullptr, nullptr, mask != 0,
                                   0.0, 0.0, plainEnd, f.accumulate, f.gain };

        while (i < count)
        {
            const float increment = f.inc[i & mask];
            int end = count;
            if (mask != 0)
            {
                end = juce::jmin (count, (i / OBEngineConfig::modulationStepSize + 1) * OBEngineConfig::modulationStepSize);
                // (renderSamples fills a step with one increment; a run ends
                // early wherever that would not hold.)
                for (int j = i + 1; j < end; ++j)
                    if (f.inc[j] != increment)
                    {
                        end = j;
                        break;
                    }
            }

            run.out0 = f.out0 + i;
            run.out1 = f.out1 + i;
            run.leftGains = f.lgs + (i & mask);
            run.rightGains = f.rgs + (i & mask);
            run.start = position;
            run.increment = (double) increment;
            const int done = OBInterpolation::render (run, end - i, position);
            i += done;
            if (i < end)
                break;
        }
        return i;
    }

    // A block whose pitch and gains hold throughout (mask 0) from its first
    // frame: one run, the frames the kernel renders at once.
    forcedinline int renderSteadyFrames (const FramePointers& f, const float* d0, const float* d1, int first,
                                         double plainEnd, double& position, int count) noexcept
    {
        const OBInterpolation::Run run { f.out0, f.out1, d0, d1, first, f.lgs, f.rgs, false,
                                         position, (double) f.inc[0], plainEnd, f.accumulate, f.gain };
        return OBInterpolation::render (run, count, position);
    }

    // One frame of the full path: interpolated between frames t and u of d0
    // and d1 through read (which handles the frames the tight loop cannot),
    // with the frame's gains; nothing is read when both gains are zero.
    template <typename Frame, typename Read>
    forcedinline void renderFrame (const FramePointers& f, int mask, int i, const float* d0, const float* d1,
                                   Frame t, Frame u, float w, Read&& read) noexcept
    {
        const float lg = f.lgs[i & mask], rg = f.rgs[i & mask];
        float left = 0.0f, right = 0.0f;
        if (lg != 0.0f || rg != 0.0f)
        {
            left = ((1.0f - w) * read (d0, t) + w * read (d0, u)) * lg;
            right = ((1.0f - w) * read (d1, t) + w * read (d1, u)) * rg;
        }
        OBInterpolation::storeFrame (f.out0, f.out1, i, left, right, f.accumulate, f.gain);
    }

    // std::floor for positions in int range, without the library call
    // (baseline x86-64 has no rounding instruction).
    inline int floorToInt (double x) noexcept
    {
        const int t = (int) x;
        return t - (x < (double) t ? 1 : 0);
    }
}

//==============================================================================
void OBWavePlayer::Ramp::setTarget (float newTarget) noexcept
{
    if (newTarget == target)
        return;
    target = newTarget;
    if (length <= 0)
    {
        current = newTarget;
        countdown = 0;
        return;
    }
    step = (target - current) / (float) length;
    countdown = length;
}

void OBWavePlayer::Ramp::jumpTo (float value) noexcept
{
    current = target = value;
    step = 0.0f;
    countdown = 0;
}

float OBWavePlayer::Ramp::next() noexcept
{
    if (countdown > 0)
    {
        current += step;
        if (--countdown == 0)
            current = target;
    }
    return current;
}

//==============================================================================
OBWavePlayer::OBWavePlayer (OBMPESampler& s, OBTuningManager& t, OBTempoManager& tempoManager,
                            std::shared_ptr<OBStreamingPool> pool, int n)
    : sampler (s), tuning (t), number (n), loader (std::move (pool)), chain (&tempoManager)
{
    // Room for the velocity-binding record, so a note start does not
    // allocate for it.
    bindingStep = OBModulationStep (2);
}

OBWavePlayer::~OBWavePlayer() = default;

int OBWavePlayer::stagingFramesFor (int frames) noexcept
{
    // A block of n samples at the pitch cap spans at most 32 n frames; the
    // interpolation needs the frame after the last position and the carry a
    // few before the first: 32 n + 8 holds all of it.
    return (int) maxPitchRatio * juce::jmax (1, frames) + 8;
}

void OBWavePlayer::Scratch::prepare (int frames)
{
    const int length = juce::jmax (1, frames) + 1;
    if ((int) increments.size() < length)
    {
        increments.resize ((size_t) length);
        leftGains.resize ((size_t) length);
        rightGains.resize ((size_t) length);
    }
    if (work.getNumChannels() != 2 || work.getNumSamples() < length)
        work.setSize (2, juce::jmax (work.getNumSamples(), length), true, false, true);
    if (gains.getNumSamples() < length)
        gains.setSize (1, length, true, false, true);
    const int stagingLength = stagingFramesFor (frames);
    if (staging.getNumChannels() != 2 || staging.getNumSamples() < stagingLength)
        staging.setSize (2, juce::jmax (staging.getNumSamples(), stagingLength), false, false, true);
    preparedFrames = juce::jmax (preparedFrames, juce::jmax (1, frames));
}

OBWavePlayer::Scratch& OBWavePlayer::scratch() const noexcept
{
    return sampler.getPlayerScratch();
}

int OBWavePlayer::getStagingLength() const noexcept
{
    return scratch().staging.getNumSamples();
}

int OBWavePlayer::lastFrame() const noexcept
{
    if (sound == nullptr)
        return -1;
    const auto* file = sound->getFile();
    const int fileLast = file != nullptr ? file->getLength() - 1 : -1;
    const int end = sound->getEnd();
    return end >= 0 ? juce::jmin (end, fileLast) : fileLast;
}

forcedinline int OBWavePlayer::lastFrame (const OBSamplerSound::PlayRegion& region) const noexcept
{
    const auto* file = sound->getFile();
    const int fileLast = file != nullptr ? file->getLength() - 1 : -1;
    return region.end >= 0 ? juce::jmin (region.end, fileLast) : fileLast;
}

forcedinline OBWavePlayer::FrameTarget OBWavePlayer::frameTarget() noexcept
{
    // Added straight into the one output: no effects to run over the work
    // buffer and one amplitude, so the frames are what routing would add.
    // (A zero gain adds nothing, as routing does not.)
    addedToRoute = false;
    if (numRoutes == 1 && routes[0].dest != nullptr && amplitudeEqual && chain.getNumPlaces() == 0)
    {
        const float gain = routes[0].gain * routeGain;
        if (gain != 0.0f)
        {
            auto& dest = *routes[0].dest;
            addedToRoute = true;
            return { dest.getWritePointer (routes[0].firstChannel, routeStart),
                     dest.getWritePointer (routes[0].firstChannel + 1, routeStart), true, gain };
        }
    }
    auto& work = scratch().work;
    return { work.getWritePointer (0), work.getWritePointer (1), false, 1.0f };
}

forcedinline void OBWavePlayer::findRoutes (juce::AudioBuffer<float>& hostOutput, OBOutputBusRenderers& busRenderers,
                               int startSample, int numSamples) noexcept
{
    numRoutes = 0;
    routeStart = startSample;

    auto add = [&] (juce::AudioBuffer<float>& dest, int firstChannel, float gain, OBOutputBusRenderer* bus)
    {
        auto& r = routes[numRoutes++];
        r.dest = startSample + numSamples <= dest.getNumSamples() ? &dest : nullptr;
        r.firstChannel = firstChannel;
        r.gain = gain;
        r.bus = bus;
    };

    auto addBus = [&] (int busIndex, float gain)
    {
        if (auto* bus = busRenderers[busIndex])
            if (bus->getBuffer().getNumChannels() >= 2)
                add (bus->getBuffer(), 0, gain, bus);
    };

    for (unsigned active = sound->getActiveOutputs(); active != 0; active &= active - 1)
    {
        const int slot = __builtin_ctz (active) + 1;
        const int target = sound->getOutputTarget (slot);
        const float gain = sound->getOutputVolume (slot);
        if (target == 0 || ! (gain > 0.0f))
            continue;

        if (target == 1)
            addBus (0, gain);
        else if (target >= 2 && target <= 17)
        {
            // Auxiliary outputs go to the host directly, past every bus effect.
            if (hostOutput.getNumChannels() >= 2 * target)
                add (hostOutput, 2 * (target - 1), gain, nullptr);
        }
        else if (target >= 18 && target <= 33)
            addBus (target - 17, gain);
    }
}

forcedinline void OBWavePlayer::addToRoutes (int numSamples) noexcept
{
    if (addedToRoute)
    {
        if (routes[0].bus != nullptr)
            routes[0].bus->markNotClear();
        return;
    }

    // The work buffer goes straight to the outputs, with the block's
    // amplitude when it was one value (a mono chain feeds both sides).
    const auto& work = scratch().work;
    const int lastChannel = work.getNumChannels() - 1;
    for (int k = 0; k < numRoutes; ++k)
    {
        const auto& r = routes[k];
        if (r.dest != nullptr)
            for (int ch = 0; ch < 2; ++ch)
                r.dest->addFrom (r.firstChannel + ch, routeStart, work, juce::jmin (ch, lastChannel), 0, numSamples, r.gain * routeGain);
        if (r.bus != nullptr)
            r.bus->markNotClear();
    }
}

//==============================================================================
void OBWavePlayer::prepare (double newRate, int newBlockSize)
{
    sampleRate = newRate;
    blockSize = newBlockSize;
    chain.prepare (sampleRate, blockSize, fileChannels, false);

    // The sampler reserves the shared render buffers for the block size, so
    // rendering does not allocate unless the host sends a longer block than
    // it announced.
    prepareStreamingBuffers();
}

void OBWavePlayer::prepareStreamingBuffers()
{
    if (carry.getNumSamples() != carryFrames || carry.getNumChannels() != 2)
        carry.setSize (2, carryFrames);
    carry.clear();
}

forcedinline void OBWavePlayer::prepareWorkBuffers (int channels, int count)
{
    auto& s = scratch();
    if (count > s.preparedFrames)
        s.prepare (juce::jmax (count, blockSize));
    if (s.work.getNumChannels() != channels || s.work.getNumSamples() != count)
        s.work.setSize (channels, count, false, false, true);
    if (s.gains.getNumSamples() != count)
        s.gains.setSize (1, count, false, false, true);
    // Not cleared: the renders write every frame of the block (and clear
    // what follows a sound's end), applyAmplitude every gain.
}

//==============================================================================
void OBWavePlayer::start (int newNote, float velocity, juce::SynthesiserSound* newSound, int pitchBendSemitones,
                          int serial)
{
    // The note road has already told this player which voice it plays for;
    // silencing the previous sound must not undo that.
    auto* newVoice = voice;
    if (sound != nullptr)
    {
        voice = nullptr;
        stop (false);
    }
    voice = newVoice;

    note = newNote;
    startSerial = serial;
    sound = dynamic_cast<OBSamplerSound*> (newSound);

    if (sound == nullptr || sound->getFile() == nullptr)
    {
        reset();
        voice = newVoice;
        return;
    }

    auto* file = sound->getFile();
    const int samplerMode = sampler.getSampleEngineMode();
    engineMode = sound->getEngineMode() == memoryMode ? memoryMode
               : (samplerMode == 0 ? streamingMode : samplerMode);

    const int channels = juce::jmax (1, file->getNumChannels());
    if (channels != fileChannels)
    {
        fileChannels = channels;
        chain.prepare (sampleRate, blockSize, fileChannels, true);
    }

    const int last = lastFrame();
    const int startFrame = juce::jmax (0, juce::jmin (sound->getStart(), last));

    if (engineMode == streamingMode)
        loader.startStreaming (*sound);

    memoryPosition = streamPosition = (double) startFrame;
    samplesPlayed = 0;
    panCache.valid = false;
    ratioCache.valid = false;
    memoryPlan.valid = false;
    carryStart = carryCount = 0;
    streamFetchedEnd = startFrame;
    endsThisBlock = false;

    envelopeEnabled = sound->isEnvelopeEnabled();
    if (envelopeEnabled)
    {
        const auto p = sound->getEnvelopeParameters();
        envelope.setSampleRate (sampleRate > 0.0 ? sampleRate : 44100.0);
        envelope.setAttackSeconds (p[0]);
        envelope.setAttackCurve (p[4]);
        envelope.setDecayMilliseconds (p[1] * 1000.0f);
        envelope.setDecayCurve (p[5]);
        envelope.setSustain (p[2]);
        envelope.setReleaseMilliseconds (p[3] * 1000.0f);
        envelope.setReleaseCurve (p[6]);
        envelope.recompute();
        envelope.noteOn();
    }

    // Every note fades in over its first ramp.
    leftRamp.jumpTo (0.0f);
    rightRamp.jumpTo (0.0f);
    amplitudeRamp.jumpTo (0.0f);

    auto* group = sound->getGroup();
    groupEffects = group != nullptr ? group->getGroupEffects() : nullptr;
    chain.setNonRealtime (sampler.rendersOffline());
    chain.rebuild (groupEffects != nullptr ? *groupEffects : noEffects, &sampler.getEffectStock());
    chain.setTarget (sound->getGroupIndex(), sound->getGroupTags(), sound->getGroupTagCount());
    chain.prepare (sampleRate, blockSize, fileChannels, true);

    applyVelocityBindings (velocity, sound->getVelocityTracking());
    pitchBend = (double) pitchBendSemitones;
}

void OBWavePlayer::setBindingRecord (int parameter, double value) noexcept
{
    bindingStep.clear();
    OBModulationRecord r;
    r.target.kind = Target::effectKind;
    r.target.level = Target::groupLevel;
    r.target.parameter = parameter;
    r.mode = Target::replaceMode;
    r.value = value;
    bindingStep.add (r);
}

void OBWavePlayer::applyVelocityBindings (float v, float track)
{
    const float amplitude = track > 0.0f ? v * track + (1.0f - track) : 1.0f;
    velocityAmplitude[0] = velocityAmplitude[1] = amplitude;

    const int numGroupEffects = groupEffects != nullptr ? (int) groupEffects->size() : 0;

    sampler.getInstrument().visitVelocityBindings ([&] (const auto& b)
    {
        if (b == nullptr || ! b->enabled || b->level != OBBinding::groupLevel || b->type != OBBinding::effectType)
            return;

        const int index = b->effectIndex;
        auto* processor = index >= 0 && index < numGroupEffects ? chain.getProcessor (index) : nullptr;
        if (processor == nullptr)
            return;

        auto* filter = dynamic_cast<OBFilterProcessor*> (processor);
        auto* onePole = dynamic_cast<OBOnePoleLowPassFilterProcessor*> (processor);

        // The bindings belong to the model: the translation a velocity gets
        // here is worked out locally, the binding itself is left as it is.
        if (b->parameter == OBBinding::FX_FILTER_FREQUENCY && (filter != nullptr || onePole != nullptr))
        {
            const double atZero = b->translateNumber (0.0);
            const double atOne = b->translateNumber (1.0);
            double hz;
            if (atZero >= 0.0 && atOne <= 1.01)
                hz = filter != nullptr ? translateByTable (filterCutoffTable, (double) v)
                                       : translateByTable (onePoleCutoffTable, (double) v);
            else
                hz = b->translateNumber ((double) v);

            const float maximum = juce::jmax (OBEffectsConfig::minimumFilterFrequency,
                                              filter != nullptr ? filter->maxFrequency.load() : onePole->maxFrequency.load());
            const float cutoff = juce::jlimit (OBEffectsConfig::minimumFilterFrequency, maximum, (float) hz);
            setBindingRecord (Target::fxFilterFrequency, cutoff);
            if (filter != nullptr)
            {
                filter->frequency = cutoff;
                filter->applyModulation (bindingStep, Target::groupLevel, -1, -1, nullptr, 0);
            }
            else
            {
                onePole->frequency = cutoff;
                onePole->applyModulation (bindingStep, Target::groupLevel, -1, -1, nullptr, 0);
            }
        }
        else if (b->parameter == OBBinding::FX_FILTER_RESONANCE && filter != nullptr)
        {
            // A binding without a translation of its own reads the velocity
            // as a linear range from 0.00001 to 5.
            double r;
            if (b->translationKind == OBBinding::linearTranslation)
            {
                constexpr double low = 0.00001, high = 5.0;
                const double a = b->inputMin, c = b->inputMax;
                double x = (double) v * (double) b->factor;
                if (b->reversed)
                    x = c - (x - a);
                r = c != a ? (high - low) / (c - a) * (x - a) + low : low;
            }
            else
            {
                r = b->translateNumber ((double) v);
            }
            const float resonance = juce::jlimit (0.01f, 5.0f, (float) r);
            filter->resonance = resonance;
            setBindingRecord (Target::fxFilterResonance, resonance);
            filter->applyModulation (bindingStep, Target::groupLevel, -1, -1, nullptr, 0);
        }
    });
}

//==============================================================================
void OBWavePlayer::stop (bool allowTailOff)
{
    if (allowTailOff)
    {
        if (envelopeEnabled && envelope.getStage() != OBADSREnvelope::idle)
            envelope.noteOff();   // a release time of 0 ends the envelope at once
        return;
    }

    OBWavePlayer::Ptr self (this);
    if (auto* v = voice)
        v->removeWavePlayer (this);
    reset();
    sampler.updateEngineStatus();
}

void OBWavePlayer::reset()
{
    memoryPosition = 0.0;
    note = -1;
    sound = nullptr;
    groupEffects = nullptr;
    loader.stopStreaming();
    envelope.resetToIdle();
    chain.reset();
    voice = nullptr;
    endsThisBlock = false;
}

bool OBWavePlayer::isFreeOrReleasing (bool releasingCounts) const noexcept
{
    if (note == -1)
        return true;
    if (! envelopeEnabled)
        return false;
    const int stage = envelope.getStage();
    return stage == OBADSREnvelope::idle || (releasingCounts && stage == OBADSREnvelope::releaseStage);
}

//==============================================================================
float OBWavePlayer::panSideGain (float panValue, int side) const noexcept
{
    const auto& sine = sampler.getSineTable();
    const float p = juce::jlimit (-1.0f, 1.0f, std::isfinite (panValue) ? panValue : 0.0f);
    const float f = (p + 1.0f) * 0.5f;
    const float x = (side == 0 ? 1.0f - f : f) * 256.0f;
    auto index = (long long) std::round (x) % OBEngineConfig::wavetableSize;
    if (index < 0)
        index += OBEngineConfig::wavetableSize;
    return sine[(size_t) index];
}

forcedinline void OBWavePlayer::panGains (const OBModulationData* modulation, int step, float (&result)[2]) noexcept
{
    const auto records = stepRecords (modulation, step);
    auto* group = sound->getGroup();
    const float groupPan = (float) groupValue (group != nullptr ? (double) group->getGroupPan() : 0.0, records, Target::pan, *sound);
    const float globalPan = (float) instrumentValue ((double) sampler.getInstrument().getGlobalPan(), records, Target::pan);
    const float soundPan = sound->getPan();

    // The three pans rarely move: the gains of the last ones are kept.
    auto& c = panCache;
    if (! (c.valid && c.pans[0] == groupPan && c.pans[1] == globalPan && c.pans[2] == soundPan))
    {
        for (int side = 0; side < 2; ++side)
            c.gains[side] = panSideGain (groupPan, side) * panSideGain (globalPan, side) * panSideGain (soundPan, side);
        c.pans[0] = groupPan;
        c.pans[1] = globalPan;
        c.pans[2] = soundPan;
        c.valid = true;
    }
    result[0] = c.gains[0];
    result[1] = c.gains[1];
}

forcedinline void OBWavePlayer::renderSamples (int count, int base, const std::shared_ptr<OBModulationData>& modulation)
{
    auto& increments = scratch().increments;
    auto& leftGains = scratch().leftGains;
    auto& rightGains = scratch().rightGains;

    const auto* data = modulation.get();
    const auto* file = sound->getFile();
    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    const double fileRate = file != nullptr && file->getSampleRate() > 0.0 ? file->getSampleRate() : rate;
    const float keyTrack = sound->getPitchKeyTracking();
    const int root = sound->getRootNote();
    const float volume = sound->getVolume();

    bool steady = true;
    for (int k = 0, step = 0; k < count; k += OBEngineConfig::modulationStepSize, ++step)
    {
        const int n = juce::jmin (OBEngineConfig::modulationStepSize, count - k);
        const auto records = stepRecords (data, step);

        float playedNote = tuning.getAdjustedNote (note);
        bool gliding = false;
        // The glide starts where the previous key sounded: its retuned pitch,
        // not its key number (the same key again does not glide at all).
        const float glideFrom = previousNote != -1 ? tuning.getAdjustedNote (previousNote) : 0.0f;
        if (previousNote != -1 && glideFrom != playedNote)
        {
            const double elapsed = (double) (base + k) / rate;
            const double progress = glideTime > 0.0f ? juce::jmin (1.0, elapsed / (double) glideTime) : 1.0;
            if (progress < 1.0)
            {
                playedNote = (float) ((double) glideFrom + ((double) playedNote - (double) glideFrom) * progress);
                gliding = true;
            }
        }

        const float pitch = sound->getTotalTuning (records.begin, records.count) + playedNote + (float) pitchBend;
        // The pitch mostly holds from step to step: its power of two is kept.
        const double exponent = ((double) pitch - (double) root) * (double) keyTrack / 12.0;
        if (! (ratioCache.valid && ratioCache.exponent == exponent))
        {
            ratioCache.power = std::pow (2.0, exponent);
            ratioCache.exponent = exponent;
            ratioCache.valid = true;
        }
        double ratio = ratioCache.power * fileRate / rate;
        if (std::isnan (ratio) || ratio < 0.0)
            ratio = 0.0;
        ratio = juce::jmin (ratio, (double) maxPitchRatio);

        float level = 1.0f;
        if (envelopeEnabled)
        {
            if (envelope.getStage() == OBADSREnvelope::idle)
            {
                level = 0.0f;
                envelope.skip (n - 1);
            }
            else
                level = envelope.nextStep (n);
        }

        float pan[2];
        panGains (data, step, pan);
        leftRamp.setTarget (pan[0] * level * velocityAmplitude[0] * volume);
        rightRamp.setTarget (pan[1] * level * velocityAmplitude[1] * volume);

        // While the pitch and both gains stay put (the common case) only the
        // first frame's values are written and read for every frame.
        if (steady)
        {
            const bool rest = leftRamp.countdown <= 0 && rightRamp.countdown <= 0;
            if (rest && k == 0)
            {
                increments[0] = (float) ratio;
                leftGains[0] = leftRamp.current;
                rightGains[0] = rightRamp.current;
                // A block without modulation records whose first step finds
                // no glide under way and the envelope sustaining (or off) has
                // this step's values in every step after it: those steps only
                // count the envelope on, as their reads would. (The sound's,
                // group's and instrument's values are read once a block then,
                // as the routes are.)
                if (count > OBEngineConfig::modulationStepSize && ! gliding && (data == nullptr || ! data->hasRecords())
                    && (! envelopeEnabled || (envelope.getStage() == OBADSREnvelope::sustainStage
                                              && level == juce::jmin (envelope.getSustain(), 1.0f))))
                {
                    if (envelopeEnabled)
                        envelope.skip (count - OBEngineConfig::modulationStepSize);
                    break;
                }
                continue;
            }
            if (rest && (float) ratio == increments[0] && leftRamp.current == leftGains[0] && rightRamp.current == rightGains[0])
                continue;
            steady = false;
            if (k > 1)
            {
                juce::FloatVectorOperations::fill (increments.data() + 1, increments[0], k - 1);
                juce::FloatVectorOperations::fill (leftGains.data() + 1, leftGains[0], k - 1);
                juce::FloatVectorOperations::fill (rightGains.data() + 1, rightGains[0], k - 1);
            }
        }

        juce::FloatVectorOperations::fill (increments.data() + k, (float) ratio, n);
        fillRamps (leftRamp, leftGains.data() + k, rightRamp, rightGains.data() + k, n);
    }
    frameMask = steady ? 0 : -1;
}

forcedinline void OBWavePlayer::computeAmplitude (int count, const OBModulationData* modulation)
{
    routeGain = 1.0f;
    amplitudeEqual = true;
    if (count <= 0)
        return;

    auto& gains = scratch().gains;
    auto& instrument = sampler.getInstrument();
    float base = 1.0f;
    for (int t = 0; t < sound->getNumTags(); ++t)
        if (auto* tag = instrument.getTag (sound->getTag (t)))
            base *= tag->getVolume();

    auto* group = sound->getGroup();
    const double groupVolume = group != nullptr ? (double) group->getGroupVolume() * (double) group->getGroupModVolume() : 1.0;
    auto* g = gains.getWritePointer (0);

    // Without records every step of a longer block sets the same target: a
    // ramp resting on it rests for the whole block.
    if (count > OBEngineConfig::modulationStepSize && (modulation == nullptr || ! modulation->hasRecords()))
    {
        amplitudeRamp.setTarget ((float) (groupVolume * (double) base));
        if (amplitudeRamp.countdown <= 0)
        {
            g[0] = routeGain = amplitudeRamp.current;
            return;
        }
    }

    bool allEqual = true;
    for (int k = 0, step = 0; k < count; k += OBEngineConfig::modulationStepSize, ++step)
    {
        const int n = juce::jmin (OBEngineConfig::modulationStepSize, count - k);
        const auto records = stepRecords (modulation, step);
        amplitudeRamp.setTarget ((float) (groupValue (groupVolume, records, Target::ampVolume, *sound) * (double) base));

        // While the ramp rests on the first step's value only that value is
        // written: it is applied as the block is routed.
        if (allEqual)
        {
            if (amplitudeRamp.countdown <= 0 && (k == 0 || amplitudeRamp.current == g[0]))
            {
                g[0] = amplitudeRamp.current;
                continue;
            }
            allEqual = false;
            if (k > 1)
                juce::FloatVectorOperations::fill (g + 1, g[0], k - 1);
        }
        fillRamp (amplitudeRamp, g + k, n);
    }

    amplitudeEqual = allEqual;
    if (allEqual)
        routeGain = g[0];
}

//==============================================================================
forcedinline void OBWavePlayer::updateCrossfadeRegion (const OBSamplerSound::PlayRegion& region, int last) noexcept
{
    crossfade = {};
    if (! region.looping)
        return;

    const int loopStart = region.loopStart, loopEnd = region.loopEnd;
    const int s = juce::jmin (loopStart, loopEnd);
    const int x = juce::jmin (last, s, region.loopCrossfade);
    if (x <= 0)
        return;

    crossfade.active = true;
    crossfade.length = x;
    crossfade.sourceStart = juce::jmin (last, s) - x;
    crossfade.start = (juce::jmin (last, loopEnd) + 1) - x;
}

float OBWavePlayer::readWithCrossfade (const float* data, int frame) const noexcept
{
    const float value = data[frame];
    if (! crossfade.active || frame < crossfade.start || frame >= crossfade.start + crossfade.length)
        return value;

    // The same arithmetic as the sound's own looped reads, so a sample
    // sounds the same from memory and streamed from disk.
    const double c = (double) (frame - crossfade.start) / (double) crossfade.length;
    const float source = data[frame - crossfade.start + crossfade.sourceStart];

    if (sound->getLoopCrossfadeMode() == OBSamplerSound::linearCrossfade)
        return (float) c * source + (float) (1.0 - c) * value;

    const int d = juce::jlimit (0, 100, (int) std::lround (c * 100.0));
    return crossfadeTable[(size_t) (100 - d)] * source + crossfadeTable[(size_t) d] * value;   // sqrt (1 - k / 100)
}

void OBWavePlayer::clearWorkFrom (int first, int count) noexcept
{
    auto& work = scratch().work;
    if (first < count)
        for (int ch = 0; ch < work.getNumChannels(); ++ch)
            juce::FloatVectorOperations::clear (work.getWritePointer (ch) + first, count - first);
}

void OBWavePlayer::updateMemoryPlan (const OBSamplerSound::PlayRegionKey& key, const juce::AudioBuffer<float>* memory) noexcept
{
    auto& plan = memoryPlan;
    const auto region = OBSamplerSound::playRegionOf (key);
    const int last = lastFrame (region);
    updateCrossfadeRegion (region, last);

    plan.valid = true;
    plan.key = key;
    plan.memory = memory;
    plan.last = last;
    plan.playable = memory != nullptr && memory->getNumSamples() > 0 && last >= 0;
    if (! plan.playable)
    {
        plan.ch0 = plan.ch1 = nullptr;
        plan.available = memory != nullptr ? memory->getNumSamples() : 0;
        return;
    }

    // Reads never leave the frames that exist, whatever the loop points say.
    const int available = memory->getNumSamples();
    plan.available = available;
    plan.ch0 = memory->getReadPointer (0);
    plan.channels = memory->getNumChannels();
    plan.ch1 = plan.channels > 1 ? memory->getReadPointer (1) : plan.ch0;
    plan.looping = region.looping;
    plan.loopEnd = juce::jmin (last, region.loopEnd);
    plan.loopTarget = juce::jmax (0, juce::jmin (last, region.loopEnd, region.loopStart));
    plan.fadeInRange = crossfade.active && crossfade.sourceStart >= 0
                    && crossfade.start + crossfade.length <= available;

    // Frames whose reads need none of the checks of the full path run in a
    // tight loop: both interpolation frames inside the data, before the
    // crossfade and the loop end, and the next position still short of the
    // loop end (or the last frame).
    int plainLimit = available - 1;
    if (plan.fadeInRange)
        plainLimit = juce::jmin (plainLimit, crossfade.start - 1);
    plainLimit = juce::jmin (plainLimit, plan.looping ? plan.loopEnd : last + 1);
    plan.plainEnd = (double) plainLimit;
}

forcedinline void OBWavePlayer::renderFromMemory (int count, const std::shared_ptr<OBModulationData>& modulation)
{
    prepareWorkBuffers (2, count);

    // The plan holds while the region's values, the file's length and its
    // frames (the same buffer, length, channel count and first channel) stay
    // as they were.
    const auto* memory = sound->getFile()->getMemoryData();
    auto& plan = memoryPlan;
    if (! (plan.valid && plan.memory == memory && sound->hasPlayRegionKey (plan.key)
           && (! plan.playable || (memory->getNumSamples() == plan.available && memory->getNumChannels() == plan.channels
                                   && memory->getReadPointer (0) == plan.ch0))))
        updateMemoryPlan (sound->getPlayRegionKey(), memory);

    renderSamples (count, samplesPlayed, modulation);

    if (! plan.playable)
    {
        // Nothing in memory to play: the sound ends here.
        endsThisBlock = true;
        return;
    }

    const int available = plan.available;
    const float* ch0 = plan.ch0;
    const float* ch1 = plan.ch1;
    const bool looping = plan.looping;
    const int last = plan.last;
    const int loopEnd = plan.loopEnd;
    const int loopTarget = plan.loopTarget;
    const bool fadeInRange = plan.fadeInRange;
    const double plainEnd = plan.plainEnd;

    auto read = [&] (const float* data, int frame)
    {
        if (frame < 0 || frame >= available)
            return 0.0f;
        return fadeInRange ? readWithCrossfade (data, frame) : data[frame];
    };

    // The tight loop stops at the first frame that needs the checks below;
    // that one takes the full path, then the tight loop goes on.
    computeAmplitude (count, modulation.get());
    const auto target = frameTarget();
    const auto frames = framePointers (scratch(), target.out0, target.out1, target.accumulate, target.gain);
    const int mask = frameMask;   // 0: every frame reads the first frame's values
    double position = memoryPosition;
    int i = 0;
    if (mask == 0 && position >= 0.0)
        i = renderSteadyFrames (frames, ch0, ch1, 0, plainEnd, position, count);

    while (i < count)
    {
        if (position >= 0.0)
        {
            i = renderPlainFrames (frames, mask, ch0, ch1, 0, plainEnd, position, i, count);
            if (i >= count)
                break;
        }

        const double q = position;
        const int t = floorToInt (q);
        int u = t + 1;
        const float w = (float) (q - (double) t);
        double m = q + (double) frames.inc[i & mask];
        bool ended = false;

        if (looping)
        {
            // The frame after the loop end is the loop start, and a step
            // over the end lands as far into the loop as it went past the
            // end: a loop keeps its length at any pitch.
            if (t == loopEnd)
                u = loopTarget;
            if (floorToInt (m) > loopEnd)
                m = (double) loopTarget + std::fmod (m - (double) (loopEnd + 1), (double) (loopEnd - loopTarget + 1));
        }
        else if (floorToInt (m) > last)
        {
            u = t;
            ended = true;
        }

        renderFrame (frames, mask, i, ch0, ch1, t, u, w, read);

        position = m;
        ++i;
        if (ended)
        {
            endsThisBlock = true;
            break;
        }
    }

    memoryPosition = position;
    samplesPlayed += i;
    if (! addedToRoute)
        clearWorkFrom (i, count);

    finishWorkBuffer (count, modulation);
}

forcedinline void OBWavePlayer::finishWorkBuffer (int count, const std::shared_ptr<OBModulationData>& modulation)
{
    // A chain without processors leaves the block as it is: most sounds have
    // none, and the chain's lock costs more than the rest of a small block's
    // set-up. (While another thread fills the chain, this block goes through
    // untouched, as it would when the chain's own try-lock failed.)
    if (! addedToRoute && chain.getNumPlaces() > 0)
    {
        chain.setNonRealtime (sampler.rendersOffline());
        chain.process (scratch().work, noMidi, modulation);
    }
    if (! amplitudeEqual)
    {
        auto& work = scratch().work;
        for (int ch = 0; ch < work.getNumChannels(); ++ch)
            juce::FloatVectorOperations::multiply (work.getWritePointer (ch), scratch().gains.getReadPointer (0), count);
    }
    rendered = true;

    // An envelope gone idle (a release of 0, or a release run down) ends the
    // sound once its gains have come down to it: a stop near the end of a
    // short block then fades over the rest of the ramp in the next block
    // instead of cutting the sound mid-way.
    if (envelopeEnabled && envelope.getStage() == OBADSREnvelope::idle
        && leftRamp.countdown <= 0 && rightRamp.countdown <= 0)
        endsThisBlock = true;
}

void OBWavePlayer::renderFromStream (int count, const std::shared_ptr<OBModulationData>& modulation)
{
    prepareWorkBuffers (2, count);
    renderSamples (count, samplesPlayed, modulation);

    const juce::int64 last = lastFrame();
    const auto* file = sound->getFile();
    const bool looping = sound->isLoopEnabled();
    const bool open = file != nullptr && file->isOpened();
    const juce::int64 c = (juce::int64) std::floor (streamPosition);

    // The frames this block interpolates between: from c up to the frame
    // after the last position it reads. (Looping is the loader's: through a
    // loop the stream runs on and the positions keep growing.)
    const auto& increments = scratch().increments;
    double lastPosition = streamPosition;
    for (int i = 0; i + 1 < count; ++i)
        lastPosition += (double) increments[(size_t) (i & frameMask)];
    juce::int64 needEnd = (juce::int64) std::floor (lastPosition) + 2;

    // Not looping, nothing past the last frame is asked for; a file that is
    // not open delivers nothing and plays silence to its end.
    if (! looping)
        needEnd = juce::jmin (needEnd, last + 1);
    if (! open)
        needEnd = c;

    auto& staging = scratch().staging;

    // Every copy stays inside the staging buffer, whatever the block length.
    const int capacity = staging.getNumSamples();
    needEnd = juce::jmin (needEnd, c + capacity);

    // Most blocks read frames the loader's current buffer holds already:
    // they are read where they are. (Those the block before fetched too are
    // the same frames there, so the carry is not needed.)
    const float* s0 = nullptr;
    const float* s1 = nullptr;
    juce::int64 readable = capacity;   // frames from c the block may read from s0 and s1
    const juce::int64 inPlaceEnd = juce::jmax (needEnd, streamFetchedEnd);
    const bool inPlace = needEnd > c && inPlaceEnd - c <= capacity
                      && loader.getFramesInPlace (c, (int) (inPlaceEnd - c), s0, s1);

    if (inPlace)
    {
        readable = inPlaceEnd - c;
        streamFetchedEnd = inPlaceEnd;
    }
    else
    {
        // The staging buffer is shared by every player, and this block reads
        // its frames c .. needEnd - 1 only: they come from the carry, then
        // from the loader (which writes every frame it is asked for, silence
        // where it has nothing ready), with silence for any frames between.

        // Frames fetched for the block before that this block still reads.
        const juce::int64 definedEnd = inPlaceEnd;   // what the carry below may keep
        int g = 0;
        if (carryCount > 0 && carryStart <= c && c < carryStart + carryCount)
        {
            g = (int) juce::jlimit ((juce::int64) 0, (juce::int64) capacity, carryStart + carryCount - c);
            for (int ch = 0; ch < 2; ++ch)
                staging.copyFrom (ch, 0, carry, ch, (int) (c - carryStart), g);
        }

        // The loader continues exactly where the previous request ended.
        const juce::int64 from = juce::jmax (streamFetchedEnd, c + g);
        const int gapEnd = (int) juce::jlimit ((juce::int64) 0, (juce::int64) capacity, juce::jmin (from, needEnd) - c);
        if (gapEnd > g)
            for (int ch = 0; ch < 2; ++ch)
                staging.clear (ch, g, gapEnd - g);

        if (needEnd > from)
        {
            const int wanted = (int) (needEnd - from);
            int settled = loader.readSamples (staging, (int) (from - c), wanted, from);
            // Rendering offline, the block waits for the read under way (up
            // to two seconds, then it plays what there is): a bounce must not
            // drop out because it runs faster than the disk. It asks again
            // only for the frames not settled yet: the loader has moved on
            // past those it delivered.
            // A read that ends between the ask and the look at the loader
            // still counts: the loader is asked once more whenever it is
            // idle, and the wait ends only when that brings nothing.
            for (int waited = 0; settled < wanted && waited < 2000 && sampler.rendersOffline(); ++waited)
            {
                const bool wasPending = loader.isReadPending();
                if (wasPending)
                    juce::Thread::sleep (1);
                const int more = loader.readSamples (staging, (int) (from - c) + settled, wanted - settled, from + settled);
                settled += more;
                if (more == 0 && ! wasPending && ! loader.isReadPending())
                    break;
            }
            if (settled < wanted)
                ++sampler.getEngineStatus().streamNotReadyBlocks;
            streamFetchedEnd = needEnd;
        }

        // Fetched before but neither carried nor read again: silence, as the
        // carry keeps it.
        const int tailFrom = (int) juce::jlimit ((juce::int64) 0, (juce::int64) capacity, juce::jmax (needEnd, c + g) - c);
        const int tailEnd = (int) juce::jlimit ((juce::int64) 0, (juce::int64) capacity, definedEnd - c);
        if (tailEnd > tailFrom)
            for (int ch = 0; ch < 2; ++ch)
                staging.clear (ch, tailFrom, tailEnd - tailFrom);

        s0 = staging.getReadPointer (0);
        s1 = staging.getReadPointer (1);
    }

    auto at = [&] (const float* data, juce::int64 frame)
    {
        const auto k = frame - c;
        return k >= 0 && k < readable && frame < needEnd ? data[k] : 0.0f;
    };

    // As from memory: frames whose two reads are inside the fetched frames
    // and whose next position does not end the sound run in a tight loop.
    juce::int64 plainLimit = juce::jmin (needEnd, c + readable) - 1;
    if (! looping)
        plainLimit = juce::jmin (plainLimit, last + 1);
    const bool plainInRange = c >= 0 && plainLimit <= (juce::int64) std::numeric_limits<int>::max();
    const double plainEnd = (double) plainLimit;
    const int first = plainInRange ? (int) c : 0;

    computeAmplitude (count, modulation.get());
    const auto target = frameTarget();
    const auto frames = framePointers (scratch(), target.out0, target.out1, target.accumulate, target.gain);
    const int mask = frameMask;   // 0: every frame reads the first frame's values
    double position = streamPosition;
    int i = 0;

    while (i < count)
    {
        if (plainInRange && position >= (double) c)
        {
            i = renderPlainFrames (frames, mask, s0, s1, first, plainEnd, position, i, count);
            if (i >= count)
                break;
        }

        const double p = position;
        const juce::int64 t = (juce::int64) std::floor (p);
        const float w = (float) (p - (double) t);
        const double m = p + (double) frames.inc[i & mask];
        juce::int64 o = t + 1;
        bool ended = false;
        if (! looping && (juce::int64) std::floor (m) > last)
        {
            o = t;
            ended = true;
        }

        renderFrame (frames, mask, i, s0, s1, t, o, w, at);

        position = m;
        ++i;
        if (ended)
        {
            endsThisBlock = true;
            break;
        }
    }

    streamPosition = position;
    samplesPlayed += i;
    if (! addedToRoute)
        clearWorkFrom (i, count);

    // Keep the fetched frames the next block may read again: those from its
    // first frame on, at most the carry's length.
    const juce::int64 next = (juce::int64) std::floor (streamPosition);
    const juce::int64 keepFrom = juce::jmax (next, streamFetchedEnd - carryFrames, c);
    const int keep = (int) juce::jlimit ((juce::int64) 0, (juce::int64) carryFrames, streamFetchedEnd - keepFrom);
    carry.clear();
    if (keep > 0 && keepFrom - c + keep <= (inPlace ? readable : (juce::int64) capacity))
    {
        carry.copyFrom (0, 0, s0 + (keepFrom - c), keep);
        carry.copyFrom (1, 0, s1 + (keepFrom - c), keep);
    }
    carryStart = keepFrom;
    carryCount = keep;

    finishWorkBuffer (count, modulation);
}

//==============================================================================
void OBWavePlayer::renderNextBlock (juce::AudioBuffer<float>& hostOutput, OBOutputBusRenderers& busRenderers,
                                    int startSample, int numSamples, const std::shared_ptr<OBModulationData>& modulation)
{
    if (sound == nullptr || numSamples <= 0)
        return;

    rendered = false;
    routeGain = 1.0f;
    amplitudeEqual = true;
    addedToRoute = false;
    endsThisBlock = false;

    // The outputs first: a block with one output may go straight into it.
    // (A sound that ends inside this block is stopped only after its
    // frames are routed.)
    findRoutes (hostOutput, busRenderers, startSample, numSamples);

    if (engineMode == memoryMode)
        renderFromMemory (numSamples, modulation);
    else
        renderFromStream (numSamples, modulation);

    if (rendered)
        addToRoutes (numSamples);

    if (endsThisBlock && sound != nullptr)
        stop (false);
}
