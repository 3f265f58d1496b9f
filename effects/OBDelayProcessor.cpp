/*
 * Renders a stereo echo from one ring buffer per channel, whose delay glides towards a target in
 * samples. updateFromSetting() stores the setting in atomics; applySettingChange() and
 * applyModulation() turn these into the values in use, from which updateChannelTimes() derives
 * each channel's delay. process() then reads the delayed sample, writes the new one with its
 * feedback and adds the echo to the input. prepareToPlay() has to come first: until it has sized
 * the rings, process() leaves the buffer untouched.
 */
#include "effects/OBDelayProcessor.h"

#include "engine/OBEngineConfig.h"
#include "engine/OBModulationData.h"
#include "engine/OBModulationTarget.h"
#include "model/OBSharedTables.h"

#include <cmath>

// ---- Line

void OBDelayProcessor::Line::allocate (int length)
{
    size = length;
    for (auto& d : data)
        d.resize ((size_t) length); // keeps the storage when the length is unchanged
    // The samples need no zeroing: with filled at 0, at() returns silence until they are
    // overwritten.
    clear();
}

void OBDelayProcessor::Line::clear() noexcept
{
    writeIndex.fill (0);
    filled.fill (0);
}

// Age 1 is the sample written last. As age is at most filled, and filled at most size, adding size
// once is enough to wrap: with size 5, a write index of 1 and age 3, i goes from -2 to 3.
float OBDelayProcessor::Line::at (int c, int age) const noexcept
{
    if (age < 1 || age > filled[(size_t) c])
        return 0.0f;
    int i = writeIndex[(size_t) c] - age;
    if (i < 0)
        i += size;
    return data[(size_t) c][(size_t) i];
}

float OBDelayProcessor::Line::read (int c, double delay) const noexcept
{
    const auto whole = (int) delay;
    const auto fraction = (float) (delay - whole);
    const float a = at (c, whole), b = at (c, whole + 1);
    return a + fraction * (b - a);
}

void OBDelayProcessor::Line::write (int c, float sample) noexcept
{
    auto& w = writeIndex[(size_t) c];
    data[(size_t) c][(size_t) w] = sample;
    if (++w == size)
        w = 0;
    if (filled[(size_t) c] < size)
        ++filled[(size_t) c];
}

// ---- Processor

OBDelayProcessor::OBDelayProcessor (std::shared_ptr<OBEffectSetting> s, OBTempoManager* tempo)
    : tempoManager (tempo)
{
    wetRamp.reset (OBEngineConfig::modulationStepSize);
    if (tempoManager != nullptr)
    {
        bpm = tempoManager->getTempo();
        tempoManager->addListener (this);
    }
    for (size_t c = 0; c < smoothers.size(); ++c)
        smoothers[c].setCurrentAndTargetValue (std::round (channelTimes[c] * sampleRate));
    setSetting (std::move (s));
    takeSettingChange();
}

OBDelayProcessor::~OBDelayProcessor()
{
    if (tempoManager != nullptr)
        tempoManager->removeListener (this);
    releaseSetting();
}

double OBDelayProcessor::timeFor (bool isMusical, float time, float tempo) noexcept
{
    if (! isMusical)
        return time;
    // The limits come before the conversion because turning an out-of-range float into an int is
    // undefined; NaN and infinity take division 0. At 120 bpm a beat is 60 / 120 = 0.5 s, so a
    // division of two beats lasts 1 s.
    const int division = std::isfinite (time) ? (int) juce::jlimit (-1.0f, (float) numTempoSyncDivisions, time) : 0;
    const double beatsPerMinute = tempo > 0.0f ? tempo : OBTempoManager::fallbackTempo;
    return 60.0 / beatsPerMinute * getTempoSyncDivisionBeats (division);
}

void OBDelayProcessor::updateFromSetting()
{
    if (setting == nullptr)
        return;
    enabled = setting->enabled.load();
    wetLevel = juce::jlimit (0.0f, 1.0f, setting->wetLevel.load());
    musical = setting->delayTimeIsMusical.load();
    delayTime = setting->delayTime.load();
    stereoOffset = setting->stereoOffset.load();
    feedback = juce::jlimit (0.0f, 1.0f, setting->feedback.load());
    markSettingChanged();
}

void OBDelayProcessor::applySettingChange() noexcept
{
    setWet (wetLevel.load());
    feedbackInUse = feedback.load();

    const float time = delayTime.load(), offset = stereoOffset.load();
    const bool isMusical = musical.load();
    bool update = false;

    // Compared with the setting's last applied values, not with those in use, which modulation may
    // have moved. With a setting of 0.5 s modulated to 0.7 s, a change of feedback alone so leaves
    // 0.7 s running.
    if (time != appliedTime || isMusical != appliedMusical)
    {
        appliedTime = time;
        appliedMusical = isMusical;
        const double t = settingTime();
        if (t != timeInUse)
        {
            timeInUse = t;
            update = true;
        }
    }
    if (offset != appliedOffset)
    {
        appliedOffset = offset;
        if ((double) offset != offsetInUse)
        {
            offsetInUse = offset;
            update = true;
        }
    }
    if (update)
        updateChannelTimes();
}

void OBDelayProcessor::tempoChanged (float newBpm, float)
{
    if (newBpm != bpm.load())
    {
        // Stored before the flag is raised, so process() finds the new tempo once it sees the
        // flag.
        bpm = newBpm;
        tempoPending = true;
    }
}

void OBDelayProcessor::setWet (float w) noexcept
{
    wetInUse = w;
    // Lines that hold nothing yet have no echo to fade.
    if (line.isEmpty())
        wetRamp.setCurrentAndTargetValue (w);
    else
        wetRamp.setTargetValue (w);
}

void OBDelayProcessor::setTime (double t) noexcept
{
    if (t != timeInUse)
    {
        timeInUse = t;
        updateChannelTimes();
    }
}

void OBDelayProcessor::setOffset (double o) noexcept
{
    if (o != offsetInUse)
    {
        offsetInUse = o;
        updateChannelTimes();
    }
}

void OBDelayProcessor::updateChannelTimes() noexcept
{
    // With 0.5 s and an offset of -0.02 s, half is -0.01 s: left gets 0.51 s and right 0.49 s, or
    // 24480 and 23520 samples at 48 kHz. The targets are whole samples, so read() has a fraction
    // to interpolate only during a glide.
    const double half = offsetInUse * 0.5;
    channelTimes[0] = juce::jlimit (minimumDelay, maximumDelay, timeInUse - half);
    channelTimes[1] = juce::jlimit (minimumDelay, maximumDelay, timeInUse + half);
    // Lines that hold nothing yet (a new note's) have nothing to glide: they
    // take the new delay at once.
    const bool jump = line.isEmpty();
    for (size_t c = 0; c < smoothers.size(); ++c)
    {
        const double samples = std::round (channelTimes[c] * sampleRate);
        if (jump)
            smoothers[c].setCurrentAndTargetValue (samples);
        else
            smoothers[c].setTargetValue (samples);
    }
}

void OBDelayProcessor::prepareToPlay (double rate, int)
{
    if (rate <= 0.0)
        return;
    sampleRate = rate;
    // At 48 kHz this is 480002 samples: the longest delay of 480000 plus room for the older
    // neighbour that read() interpolates with.
    line.allocate ((int) std::ceil (maximumDelay * rate) + 2);
    wetRamp.setCurrentAndTargetValue (wetInUse);
    prepared = true;
    takeSettingChange();
    // Needed even when no setting changed: the same seconds are another number of samples at a new
    // rate. The lines were just emptied, so the smoothers jump.
    updateChannelTimes();
    for (auto& s : smoothers)
    {
        s.reset (rate, glideSeconds);
        s.setCurrentAndTargetValue (s.getTargetValue());
    }
}

void OBDelayProcessor::reset()
{
    line.clear();
    wetRamp.setCurrentAndTargetValue (wetInUse);
}

// Unlike reset(), this also ends a delay glide, so that the next use starts at the target delay.
void OBDelayProcessor::clearForReuse() noexcept
{
    reset();
    for (auto& s : smoothers)
        s.setCurrentAndTargetValue (s.getTargetValue());
}

size_t OBDelayProcessor::getPreparedBytes() const noexcept
{
    size_t bytes = 0;
    for (const auto& d : line.data)
        bytes += d.capacity() * sizeof (float);
    return bytes;
}

bool OBDelayProcessor::isModulated (const std::shared_ptr<OBModulationData>& data, int level, int index,
                                    int position, const int* tags, int numTags)
{
    return data != nullptr
        && anyRouted (*data, { OBModulationTarget::fxWetLevel, OBModulationTarget::fxDelayTime,
                               OBModulationTarget::fxStereoOffset, OBModulationTarget::fxFeedback },
                      level, index, position, tags, numTags);
}

void OBDelayProcessor::applyModulation (const OBModulationStep& step, int level, int index,
                                        int position, const int* tags, int numTags)
{
    auto mod = [&] (int parameter, double base)
    {
        return modulate (step, parameter, base, level, index, position, tags, numTags);
    };

    // A modulated value equal to the setting's gives the setting's value
    // back, so the delay returns to it when the modulation does.
    setWet ((float) juce::jlimit (0.0, 1.0, mod (OBModulationTarget::fxWetLevel, wetLevel.load())));
    feedbackInUse = (float) juce::jlimit (0.0, 1.0, mod (OBModulationTarget::fxFeedback, feedback.load()));

    // A modulated time is in seconds, in musical time too.
    const double baseTime = delayTime.load();
    const double time = mod (OBModulationTarget::fxDelayTime, baseTime);
    const double baseOffset = stereoOffset.load();
    const double offset = mod (OBModulationTarget::fxStereoOffset, baseOffset);

    // The setting's own time goes through settingTime(), which turns a division into seconds; a
    // modulated one is only limited. The offset is treated alike: the setting's may be negative,
    // while a modulated one is held within 0 to 5 s.
    timeModulated = time != baseTime;
    const double t = timeModulated ? juce::jlimit (minimumDelay, maximumDelay, time) : settingTime();
    const double o = offset == baseOffset ? baseOffset : juce::jlimit (0.0, maximumModulatedOffset, offset);
    if (t != timeInUse || o != offsetInUse)
    {
        timeInUse = t;
        offsetInUse = o;
        updateChannelTimes();
    }
}

void OBDelayProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    timeModulated = false;
    OBModulatableProcessorBase::processBlock (buffer, midi);
}

void OBDelayProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
{
    if (! prepared)
        return;

    // A modulated time is in seconds: the tempo reaches it when the
    // modulation gives the setting's time back.
    if (tempoPending.exchange (false) && musical.load() && ! timeModulated)
        setTime (settingTime());

    if (skipsWhileNotInUse (wetInUse < inUseThreshold))
        return;

    const int channels = juce::jmin (OBEffectsConfig::numChannels, buffer.getNumChannels());
    const double longest = line.size - 2;
    const float fb = feedbackInUse;
    // Every channel takes the same stretch of the wet level's glide.
    const auto wetFrom = wetRamp;

    for (int c = 0; c < channels; ++c)
    {
        auto* samples = buffer.getWritePointer (c, startSample);
        auto& smoother = smoothers[(size_t) c];
        wetRamp = wetFrom;
        for (int i = 0; i < numSamples; ++i)
        {
            const double d = juce::jlimit (1.0, longest, smoother.getNextValue());
            const float x = samples[i];
            // Read before write, so a delay of 1 gives the previous sample. tanh keeps what is
            // stored within ±1 even at full feedback. With feedback 0.5, wet 0.5, y 0.8 and x 0.2,
            // tanh (0.6), about 0.54, is stored and 0.6 comes out.
            const float y = line.read (c, d);
            line.write (c, std::tanh (fb * y + x));
            samples[i] = wetRamp.getNextValue() * y + x;
        }
    }
}
