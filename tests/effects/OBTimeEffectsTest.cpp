#include "OBEffectTestSupport.h"

#include "effects/OBChorusProcessor.h"
#include "effects/OBDelayProcessor.h"
#include "effects/OBEffectProcessorStock.h"
#include "effects/OBPhaserProcessor.h"
#include "effects/OBReverbProcessor.h"
#include "model/OBIdentifiers.h"
#include "processor/OBTempoManager.h"
#include "support/OBAllocationCounter.h"

#include <gtest/gtest.h>

#include <stk/Stk.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using obfx::makeList;
using obfx::makeSetting;

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    constexpr auto instrument = OBModulationTarget::instrumentLevel;

    // Renders the buffer through the processor block by block, as a chain would.
    void render (OBModulatableProcessorBase& p, juce::AudioBuffer<float>& buffer, int blockSize = block,
                 const std::shared_ptr<OBModulationData>& data = nullptr)
    {
        juce::MidiBuffer midi;
        for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
        {
            const int n = juce::jmin (blockSize, buffer.getNumSamples() - start);
            juce::AudioBuffer<float> part (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
            p.processWithModulation (part, midi, data, instrument, -1, 0, nullptr, 0);
        }
    }

    juce::AudioBuffer<float> impulse (double seconds, double sampleRate = rate)
    {
        juce::AudioBuffer<float> b (2, (int) std::ceil (seconds * sampleRate));
        b.clear();
        b.setSample (0, 0, 1.0f);
        b.setSample (1, 0, 1.0f);
        return b;
    }

    // Positions (after the first sample) where the channel holds more than
    // the floor, each with its value.
    std::vector<std::pair<int, float>> echoes (const juce::AudioBuffer<float>& b, int channel, float floor = 1.0e-4f)
    {
        std::vector<std::pair<int, float>> out;
        for (int i = 1; i < b.getNumSamples(); ++i)
            if (std::abs (b.getSample (channel, i)) > floor)
                out.emplace_back (i, b.getSample (channel, i));
        return out;
    }

    std::shared_ptr<OBModulationData> everyStep (int steps, std::initializer_list<OBModulationRecord> records)
    {
        auto data = std::make_shared<OBModulationData> (steps, (int) records.size());
        for (int s = 0; s < steps; ++s)
            for (const auto& r : records)
                data->add (s, r);
        return data;
    }

    juce::AudioBuffer<float> noise (int length, float amplitude, int seed = 3)
    {
        juce::Random random (seed);
        juce::AudioBuffer<float> b (2, length);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                b.setSample (c, i, amplitude * (random.nextFloat() * 2.0f - 1.0f));
        return b;
    }

    double maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        double d = 0.0;
        for (int c = 0; c < a.getNumChannels(); ++c)
            for (int i = 0; i < a.getNumSamples(); ++i)
                d = juce::jmax (d, (double) std::abs (a.getSample (c, i) - b.getSample (c, i)));
        return d;
    }
}

// ---- Delay

TEST (OBDelayProcessor, EchoPositionsFollowTimeOffsetAndTempo)
{
    struct Case { const char* attributes; float bpm; double left; double right; };
    const Case cases[] = {
        { R"(delayTime="0.25" stereoOffset="0.1")", 120.0f, 0.2, 0.3 },
        // The default offset: the left channel 0.02 s longer than the right
        // (half the offset either side of the time).
        { R"(delayTime="0.5")", 120.0f, 0.51, 0.49 },
        { R"(delayTime="0" stereoOffset="0")", 120.0f, 0.001, 0.001 },
        { R"(delayTime="15" stereoOffset="0")", 120.0f, 10.0, 10.0 },
        { R"(delayTime="1" stereoOffset="3")", 120.0f, 0.001, 2.5 },
        // Musical time: a division of the tempo's beat.
        { R"(delayTimeFormat="musical_time" delayTime="13" stereoOffset="0")", 120.0f, 0.5, 0.5 },
        { R"(delayTimeFormat="musical_time" delayTime="13" stereoOffset="0")", 90.0f, 2.0 / 3.0, 2.0 / 3.0 },
        { R"(delayTimeFormat="musical_time" delayTime="10.9" stereoOffset="0")", 120.0f, 0.25, 0.25 },
        { R"(delayTimeFormat="musical_time" delayTime="10" stereoOffset="0")", 90.0f, 1.0 / 3.0, 1.0 / 3.0 },
        { R"(delayTimeFormat="musical_time" delayTime="17" stereoOffset="0.1")", 120.0f, 1.0 / 0.75 - 0.05, 1.0 / 0.75 + 0.05 },
        { R"(delayTimeFormat="musical_time" delayTime="25" stereoOffset="0")", 120.0f, 3.0, 3.0 },
        { R"(delayTimeFormat="musical_time" delayTime="-3" stereoOffset="0")", 90.0f, 1.0 / 36.0, 1.0 / 36.0 },
    };

    for (const auto& c : cases)
    {
        const auto xml = juce::String ("<effects><effect type=\"delay\" feedback=\"0\" wetLevel=\"0.5\" ")
                       + c.attributes + "/></effects>";
        OBTempoManager tempo;
        tempo.setTempo (c.bpm);
        OBEffectChain chain (&tempo);
        chain.rebuild (makeList (xml));
        chain.prepare (rate, block, 2, false);
        ASSERT_EQ (chain.getNumActiveProcessors(), 1);

        auto buffer = impulse (juce::jmax (c.left, c.right) + 0.05);
        juce::MidiBuffer midi;
        for (int start = 0; start < buffer.getNumSamples(); start += block)
        {
            juce::AudioBuffer<float> part (buffer.getArrayOfWritePointers(), 2, start,
                                           juce::jmin (block, buffer.getNumSamples() - start));
            chain.process (part, midi, nullptr);
        }

        const double times[] = { c.left, c.right };
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto found = echoes (buffer, ch);
            ASSERT_EQ (found.size(), 1u) << xml << " at " << c.bpm << " bpm, channel " << ch;
            EXPECT_EQ (found[0].first, (int) std::round (times[ch] * rate)) << xml << " at " << c.bpm << " bpm, channel " << ch;
            // The echo is the line's input (tanh of the dry signal) at the wet level.
            EXPECT_NEAR (found[0].second, 0.5 * std::tanh (1.0), 1.0e-6) << xml;
            // The dry signal passes at unity.
            EXPECT_FLOAT_EQ (buffer.getSample (ch, 0), 1.0f);
        }
    }
}

TEST (OBDelayProcessor, FeedbackDecaysThroughTanhAndStaysBounded)
{
    for (float fb : { 0.3f, 0.5f, 0.9f })
    {
        OBDelayProcessor delay (makeSetting ("<effect type=\"delay\" delayTime=\"0.1\" stereoOffset=\"0\" wetLevel=\"0.7\" feedback=\""
                                             + juce::String (fb) + "\"/>"), nullptr);
        delay.prepareToPlay (rate, block);
        auto buffer = impulse (0.65);
        render (delay, buffer);

        // Each echo is the last one's line sample fed back through tanh.
        const auto found = echoes (buffer, 0, 1.0e-6f);
        ASSERT_EQ (found.size(), 6u) << fb;
        double line = std::tanh (1.0);
        for (int k = 0; k < 6; ++k)
        {
            EXPECT_EQ (found[(size_t) k].first, 4800 * (k + 1)) << fb;
            EXPECT_NEAR (found[(size_t) k].second, 0.7 * line, 1.0e-5) << fb << " echo " << k + 1;
            line = std::tanh (fb * line);
        }
    }

    // Feedback 1 with a loud input: the echo never exceeds the wet level.
    OBDelayProcessor loud (makeSetting (R"(<effect type="delay" delayTime="0.01" stereoOffset="0" wetLevel="1" feedback="1"/>)"), nullptr);
    loud.prepareToPlay (rate, block);
    const auto dry = noise ((int) rate, 8.0f);
    auto wet = dry;
    render (loud, wet);
    EXPECT_TRUE (obfx::allFinite (wet));
    EXPECT_LE (maxDifference (wet, dry), 1.0 + 1.0e-5);
    EXPECT_GT (maxDifference (wet, dry), 0.9);
}

TEST (OBDelayProcessor, TempoChangeGlidesOverATimeOfPointTwoSeconds)
{
    OBTempoManager tempo;
    OBDelayProcessor delay (makeSetting (R"(<effect type="delay" delayTimeFormat="musical_time" delayTime="13" stereoOffset="0"/>)"),
                            &tempo);
    OBDelayProcessor fixed (makeSetting (R"(<effect type="delay" delayTime="0.3" stereoOffset="0"/>)"), &tempo);
    for (auto* d : { &delay, &fixed })
        d->prepareToPlay (rate, 480);

    juce::AudioBuffer<float> silence (2, 4800);
    silence.clear();
    render (delay, silence, 480);
    EXPECT_DOUBLE_EQ (delay.getDelaySamples (0), 24000.0);

    tempo.setTempo (90.0f);
    // Half way after 0.1 s, there after 0.2 s, still there later.
    render (delay, silence, 480);
    EXPECT_NEAR (delay.getDelaySamples (0), 28000.0, 1.0e-6);
    EXPECT_NEAR (delay.getDelaySamples (1), 28000.0, 1.0e-6);
    render (delay, silence, 480);
    EXPECT_NEAR (delay.getDelaySamples (0), 32000.0, 1.0e-6);
    render (delay, silence, 480);
    EXPECT_DOUBLE_EQ (delay.getDelaySamples (0), 32000.0);
    EXPECT_NEAR (delay.getDelayTimeInUse(), 2.0 / 3.0, 1.0e-9);

    // A delay in seconds does not follow the tempo.
    render (fixed, silence, 480);
    EXPECT_DOUBLE_EQ (fixed.getDelaySamples (0), 14400.0);

    // A delay time set in the element glides the same way.
    fixed.setting->getTree().setProperty (OBIdentifiers::delayTime, 0.4, nullptr);
    render (fixed, silence, 480);
    EXPECT_NEAR (fixed.getDelaySamples (0), 16800.0, 1.0e-6);
}

TEST (OBDelayProcessor, ModulationOfTimeOffsetWetAndFeedback)
{
    const auto r = [] (int parameter, double value, int mode = OBModulationTarget::replaceMode)
    {
        return obfx::effectRecord (parameter, value, 0, mode);
    };

    // A modulated time is in seconds, in musical time as well, clamped to 1 ms .. 10 s.
    struct Case { const char* attributes; OBModulationRecord record; double left; double right; };
    const Case cases[] = {
        { R"(delayTime="0.5" stereoOffset="0")", r (OBModulationTarget::fxDelayTime, 0.1), 0.1, 0.1 },
        { R"(delayTime="0.5" stereoOffset="0")", r (OBModulationTarget::fxDelayTime, 0.25, OBModulationTarget::addMode), 0.75, 0.75 },
        { R"(delayTime="0.5" stereoOffset="0")", r (OBModulationTarget::fxDelayTime, 40.0), 10.0, 10.0 },
        { R"(delayTimeFormat="musical_time" delayTime="13" stereoOffset="0")", r (OBModulationTarget::fxDelayTime, 0.3), 0.3, 0.3 },
        { R"(delayTime="0.5" stereoOffset="0")", r (OBModulationTarget::fxStereoOffset, 0.2), 0.4, 0.6 },
        // A modulated offset runs from 0 to 5 s.
        { R"(delayTime="0.5" stereoOffset="0.1")", r (OBModulationTarget::fxStereoOffset, -0.2), 0.5, 0.5 },
        // A record that leaves the value as the setting has it: the setting's time.
        { R"(delayTimeFormat="musical_time" delayTime="13" stereoOffset="0")", r (OBModulationTarget::fxDelayTime, 0.0, OBModulationTarget::addMode), 0.5, 0.5 },
    };
    for (const auto& c : cases)
    {
        OBDelayProcessor delay (makeSetting (juce::String ("<effect type=\"delay\" ") + c.attributes + "/>"), nullptr);
        delay.prepareToPlay (rate, block);
        juce::AudioBuffer<float> b (2, 64);
        b.clear();
        render (delay, b, 64, everyStep (1, { c.record }));
        EXPECT_DOUBLE_EQ (delay.getTargetDelaySamples (0), std::round (c.left * rate)) << c.attributes;
        EXPECT_DOUBLE_EQ (delay.getTargetDelaySamples (1), std::round (c.right * rate)) << c.attributes;
    }

    // A tempo change leaves a modulated time where the modulation holds it,
    // in every step of the block; the time follows the tempo again once the
    // modulation gives the setting's value back.
    {
        OBTempoManager tempo;
        OBDelayProcessor musical (makeSetting (R"(<effect type="delay" delayTimeFormat="musical_time" delayTime="13" stereoOffset="0"/>)"),
                                  &tempo);
        musical.prepareToPlay (rate, block);
        juce::AudioBuffer<float> b (2, 256);
        b.clear();
        const auto held = everyStep (4, { r (OBModulationTarget::fxDelayTime, 0.3) });
        render (musical, b, 256, held);
        tempo.setTempo (90.0f);
        for (int blockLength : { 256, 64 })
        {
            juce::AudioBuffer<float> part (b.getArrayOfWritePointers(), 2, 0, blockLength);
            render (musical, part, blockLength, held);
            EXPECT_DOUBLE_EQ (musical.getTargetDelaySamples (0), 0.3 * rate) << blockLength;
            EXPECT_DOUBLE_EQ (musical.getDelaySamples (0), 0.3 * rate) << blockLength;
        }
        render (musical, b, 256, everyStep (4, { r (OBModulationTarget::fxDelayTime, 0.0, OBModulationTarget::addMode) }));
        EXPECT_DOUBLE_EQ (musical.getTargetDelaySamples (0), std::round (2.0 / 3.0 * rate));

        // Blocks without modulation keep the last modulated time until the tempo changes.
        render (musical, b, 256, held);
        render (musical, b, 256);
        EXPECT_DOUBLE_EQ (musical.getTargetDelaySamples (0), 0.3 * rate);
        tempo.setTempo (60.0f);
        render (musical, b, 256);
        EXPECT_DOUBLE_EQ (musical.getTargetDelaySamples (0), rate);
    }

    // Wet level modulated to 0: the echo is not heard; feedback is clamped to 1.
    OBDelayProcessor delay (makeSetting (R"(<effect type="delay" delayTime="0.01" stereoOffset="0"/>)"), nullptr);
    delay.prepareToPlay (rate, block);
    auto buffer = impulse (0.05);
    render (delay, buffer, 64, everyStep ((buffer.getNumSamples() + 63) / 64,
                                          { r (OBModulationTarget::fxWetLevel, 0.0), r (OBModulationTarget::fxFeedback, 3.0) }));
    EXPECT_TRUE (echoes (buffer, 0, 0.0f).empty());
    EXPECT_FLOAT_EQ (delay.getFeedbackInUse(), 1.0f);
    EXPECT_FLOAT_EQ (delay.getWetInUse(), 0.0f);
    EXPECT_FLOAT_EQ (delay.wetLevel.load(), 0.5f);
}

TEST (OBDelayProcessor, LinesComePreparedFromTheStockAndForgetTheirEchoes)
{
    const auto list = makeList (R"(<effects><effect type="delay" delayTime="0.01" stereoOffset="0"/></effects>)");
    OBTempoManager tempo;
    OBEffectProcessorStock stock (&tempo);
    stock.prepare (list, 1, rate, block);

    // The chain (as a voice's, rebuilt at note start) takes a delay whose
    // lines are already sized for 10 s.
    OBEffectChain chain (&tempo);
    chain.prepare (rate, block, 2, false);
    chain.rebuild (list, &stock);
    EXPECT_EQ (stock.getNumSpares (list[0].get()), 0);
    auto* delay = dynamic_cast<OBDelayProcessor*> (chain.getProcessor (0));
    ASSERT_NE (delay, nullptr);
    EXPECT_GE (delay->getLineLength(), (int) (10.0 * rate) + 2);

    // An echo is pending when the chain drops the delay...
    juce::MidiBuffer midi;
    auto first = impulse (0.005);
    chain.process (first, midi, nullptr);
    chain.rebuild ({}, &stock);
    ASSERT_EQ (stock.getNumSpares (list[0].get()), 1);

    // ... and the next chain that takes it hears none of it. A tempo change
    // while it waited in the stock is taken at once by its empty lines.
    delay->setting->getTree().setProperty (OBIdentifiers::delayTimeFormat, "musical_time", nullptr);
    delay->setting->getTree().setProperty (OBIdentifiers::delayTime, 13, nullptr);
    tempo.setTempo (100.0f);
    chain.rebuild (list, &stock);
    EXPECT_EQ (chain.getProcessor (0), delay);
    juce::AudioBuffer<float> silence (2, 960);
    silence.clear();
    chain.process (silence, midi, nullptr);
    EXPECT_EQ (silence.getMagnitude (0, silence.getNumSamples()), 0.0f);
    EXPECT_DOUBLE_EQ (delay->getDelaySamples (0), 0.6 * rate);

    // A reset clears the lines too.
    auto again = impulse (0.005);
    chain.process (again, midi, nullptr);
    chain.reset();
    silence.clear();
    chain.process (silence, midi, nullptr);
    EXPECT_EQ (silence.getMagnitude (0, silence.getNumSamples()), 0.0f);
}

TEST (OBDelayProcessor, SkippedWhileNotInUse)
{
    OBDelayProcessor delay (makeSetting (R"(<effect type="delay" delayTime="0.001" wetLevel="0"/>)"), nullptr);
    delay.prepareToPlay (rate, block);
    delay.disableWhenNotInUse = true;
    auto buffer = noise (block, 0.5f);
    const auto dry = buffer;
    render (delay, buffer);
    EXPECT_EQ (maxDifference (buffer, dry), 0.0);
}

// A tail effect skipped while not in use and then used again starts clean:
// what it held is sound from before the pause, which an effect that had run
// on would have let fade (a delay's line replayed it as a burst of old echoes).
TEST (OBTimeEffects, UsedAgainAfterBeingSkippedTheyHoldNoSoundFromBeforeThePause)
{
    struct Case { const char* xml; const char* wetAttribute; double pauseSeconds; };
    const Case cases[] = {
        { R"(<effect type="delay" delayTime="0.25" stereoOffset="0" feedback="0.3" wetLevel="0.5"/>)", "wetLevel", 2.0 },
        { R"(<effect type="reverb" roomSize="0.5" wetLevel="0.5"/>)", "wetLevel", 3.0 },
        { R"(<effect type="chorus" mix="0.5"/>)", "mix", 0.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.xml);
        // The same sound through the effect skipped while not in use, and
        // through one that runs all along.
        float heard[2] {};
        for (bool skipping : { true, false })
        {
            auto setting = makeSetting (c.xml);
            std::unique_ptr<OBModulatableProcessorBase> effect;
            switch (setting->type.load())
            {
                case OBEffectSetting::delayEffect:  effect = std::make_unique<OBDelayProcessor> (setting, nullptr); break;
                case OBEffectSetting::reverbEffect: effect = std::make_unique<OBReverbProcessor> (setting); break;
                default:                            effect = std::make_unique<OBChorusProcessor> (setting); break;
            }
            effect->prepareToPlay (rate, block);
            effect->disableWhenNotInUse = skipping;
            const auto wet = setting->getTree().getProperty (c.wetAttribute);

            auto loud = noise ((int) rate, 0.5f);
            render (*effect, loud);
            setting->getTree().setProperty (c.wetAttribute, 0.0, nullptr);
            juce::AudioBuffer<float> pause (2, (int) (c.pauseSeconds * rate));
            pause.clear();
            render (*effect, pause);
            setting->getTree().setProperty (c.wetAttribute, wet, nullptr);
            juce::AudioBuffer<float> after (2, (int) (0.3 * rate));
            after.clear();
            render (*effect, after);
            EXPECT_TRUE (obfx::allFinite (after));
            heard[skipping ? 0 : 1] = after.getMagnitude (0, after.getNumSamples());
        }
        EXPECT_LE (heard[0], heard[1] + 1.0e-4f);
    }
}

// ---- Chorus

namespace
{
    // The modulation of a chorus channel's delay, in Hz, and its swing in
    // samples: with mix 1 a ramp comes out as the ramp delayed (the delay
    // lines interpolate linearly, which a ramp passes unchanged), so the
    // delay is the ramp minus the output.
    struct Sweep { double hz; double swing; };

    Sweep measureSweep (OBChorusProcessor& chorus, double sampleRate, int channel)
    {
        constexpr double slope = 1.0e-6;
        const int length = (int) (2.5 * sampleRate);
        juce::AudioBuffer<float> b (2, length);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                b.setSample (c, i, (float) (i * slope));
        render (chorus, b);

        const int skip = (int) (0.1 * sampleRate);
        std::vector<double> delay;
        for (int i = skip; i < length; ++i)
            delay.push_back (i - b.getSample (channel, i) / slope);
        double lo = delay[0], hi = delay[0];
        for (double d : delay)
        {
            lo = juce::jmin (lo, d);
            hi = juce::jmax (hi, d);
        }

        const double middle = (lo + hi) * 0.5, band = (hi - lo) * 0.1;
        std::vector<double> ups;
        bool below = delay[0] < middle;
        for (size_t i = 1; i < delay.size(); ++i)
        {
            if (below && delay[i] > middle + band)
            {
                // Where it crossed the middle, between the last two samples below and above it.
                size_t k = i;
                while (k > 0 && delay[k - 1] > middle)
                    --k;
                ups.push_back ((double) k + (middle - delay[k - 1]) / (delay[k] - delay[k - 1]));
                below = false;
            }
            else if (! below && delay[i] < middle - band)
            {
                below = true;
            }
        }
        if (ups.size() < 2)
            return { 0.0, hi - lo };
        return { (double) (ups.size() - 1) * sampleRate / (ups.back() - ups.front()), hi - lo };
    }
}

TEST (OBChorusProcessor, EveryChorusKeepsItsRateWhateverTheOthersRunAt)
{
    OBChorusProcessor a (makeSetting (R"(<effect type="chorus" mix="1" modDepth="0.5" modRate="2"/>)"));
    a.prepareToPlay (44100.0, block);
    OBChorusProcessor b (makeSetting (R"(<effect type="chorus" mix="1" modDepth="0.5" modRate="2"/>)"));
    b.prepareToPlay (96000.0, block);
    // Another user of the toolkit moving its process-wide rate changes nothing.
    stk::Stk::setSampleRate (22050.0);
    // A setting change after the other chorus was built.
    a.setting->getTree().setProperty (OBIdentifiers::modRate, 3.0, nullptr);

    struct Case { OBChorusProcessor* chorus; double sampleRate; int channel; double hz; };
    const Case cases[] = {
        { &a, 44100.0, 0, 3.0 }, { &a, 44100.0, 1, 3.0 * 1.1111 },
        { &b, 96000.0, 0, 2.0 }, { &b, 96000.0, 1, 2.0 * 1.1111 },
    };
    for (const auto& c : cases)
    {
        c.chorus->reset();
        const auto sweep = measureSweep (*c.chorus, c.sampleRate, c.channel);
        EXPECT_NEAR (sweep.hz, c.hz, c.hz * 0.005) << c.sampleRate << " Hz, channel " << c.channel;
        // Channel 0 swings ±depth around 0.707 of the 20 ms base delay,
        // channel 1 ±depth around half of it.
        const double expectedSwing = 2.0 * 0.5 * 0.02 * c.sampleRate * (c.channel == 0 ? 0.707 : 0.5);
        EXPECT_NEAR (sweep.swing, expectedSwing, expectedSwing * 0.01) << c.sampleRate << " Hz, channel " << c.channel;
    }

    // A chorus prepared at a new rate rebuilds its units for it.
    a.prepareToPlay (96000.0, block);
    EXPECT_EQ (a.getUnitSampleRate(), 96000.0);
    EXPECT_NEAR (measureSweep (a, 96000.0, 0).hz, 3.0, 0.015);
}

TEST (OBChorusProcessor, MixDepthAndRateClampAndModulate)
{
    OBChorusProcessor chorus (makeSetting (R"(<effect type="chorus" mix="2" modDepth="-0.5" modRate="50"/>)"));
    chorus.prepareToPlay (rate, block);
    EXPECT_FLOAT_EQ (chorus.getMixInUse(), 1.0f);
    EXPECT_FLOAT_EQ (chorus.getDepthInUse(), 0.0f);
    EXPECT_FLOAT_EQ (chorus.getRateInUse(), 10.0f);

    // Mix modulated to 0: the dry signal alone.
    OBChorusProcessor mixed (makeSetting (R"(<effect type="chorus"/>)"));
    mixed.prepareToPlay (rate, block);
    const auto dry = noise (4096, 0.5f);
    auto buffer = dry;
    render (mixed, buffer, block, everyStep (64, { obfx::effectRecord (OBModulationTarget::fxMix, -0.5) }));
    EXPECT_LT (maxDifference (buffer, dry), 1.0e-6);
    EXPECT_FLOAT_EQ (mixed.getMixInUse(), 0.0f);

    // The modulated mix stays until the next record or setting change; at
    // the setting's mix of 0.5 the signal changes.
    buffer = dry;
    render (mixed, buffer);
    EXPECT_FLOAT_EQ (mixed.getMixInUse(), 0.0f);
    mixed.setting->getTree().setProperty (OBIdentifiers::mix, 0.5, nullptr);
    buffer = dry;
    render (mixed, buffer);
    EXPECT_FLOAT_EQ (mixed.getMixInUse(), 0.5f);
    EXPECT_GT (maxDifference (buffer, dry), 0.05);

    // Rate and depth follow their records, clamped.
    juce::AudioBuffer<float> b (2, 64);
    b.clear();
    render (mixed, b, 64, everyStep (1, { obfx::effectRecord (OBModulationTarget::fxModRate, 30.0),
                                          obfx::effectRecord (OBModulationTarget::fxModDepth, 0.7) }));
    EXPECT_FLOAT_EQ (mixed.getRateInUse(), 10.0f);
    EXPECT_FLOAT_EQ (mixed.getDepthInUse(), 0.7f);

    // Skipped while not in use (mix 0).
    OBChorusProcessor off (makeSetting (R"(<effect type="chorus" mix="0"/>)"));
    off.prepareToPlay (rate, block);
    off.disableWhenNotInUse = true;
    buffer = dry;
    render (off, buffer);
    EXPECT_EQ (maxDifference (buffer, dry), 0.0);
}

// A chorus depth or mix, or a delay's wet level, that moves from step to step
// (a modulator, a controller) glides between the steps' values: each jump of
// a chorus depth moved the delay lines' read points and clicked, a buzz at
// the step rate under a slow LFO, and the mix and wet level stepped audibly.
TEST (OBTimeEffects, ModulatedMixDepthAndWetLevelGlideBetweenSteps)
{
    constexpr int steps = 256, length = steps * 64;
    const auto sine = [] (int from, int count)
    {
        juce::AudioBuffer<float> b (2, count);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < count; ++i)
                b.setSample (c, i, (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * 220.0 * (from + i) / rate)));
        return b;
    };
    // The largest second difference, past where the delayed sine sets in: a
    // click stands far above a smooth signal's.
    const auto roughness = [] (const juce::AudioBuffer<float>& b, int from = 4096)
    {
        double most = 0.0;
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = from; i + 1 < b.getNumSamples(); ++i)
                most = juce::jmax (most, (double) std::abs (b.getSample (c, i + 1) - 2.0f * b.getSample (c, i) + b.getSample (c, i - 1)));
        return most;
    };
    using Make = std::function<std::unique_ptr<OBModulatableProcessorBase>()>;
    const Make chorus = [] { return std::make_unique<OBChorusProcessor> (makeSetting (R"(<effect type="chorus" mix="0.5" modDepth="0.5" modRate="0.5"/>)")); };
    const Make delay = [] { return std::make_unique<OBDelayProcessor> (makeSetting (R"(<effect type="delay" delayTime="0.01" feedback="0.3" wetLevel="0.5"/>)"), nullptr); };
    struct Case { const char* name; Make make; int parameter; juce::Identifier attribute; };
    const Case cases[] = {
        { "chorus depth", chorus, OBModulationTarget::fxModDepth, OBIdentifiers::modDepth },
        { "chorus mix", chorus, OBModulationTarget::fxMix, OBIdentifiers::mix },
        { "delay wet level", delay, OBModulationTarget::fxWetLevel, OBIdentifiers::wetLevel },
    };
    for (const auto& c : cases)
    {
        auto still = c.make();
        still->prepareToPlay (rate, block);
        auto steady = sine (0, length);
        render (*still, steady);
        const double smooth = roughness (steady);

        auto p = c.make();
        p->prepareToPlay (rate, block);
        // A 3 Hz sweep from 0.1 to 0.9, one value a step.
        auto data = std::make_shared<OBModulationData> (steps, 1);
        for (int s = 0; s < steps; ++s)
            data->add (s, obfx::effectRecord (c.parameter, 0.5 + 0.4 * std::sin (juce::MathConstants<double>::twoPi * 3.0 * s * 64 / rate)));
        auto buffer = sine (0, length);
        render (*p, buffer, length, data);
        EXPECT_LT (roughness (buffer), 3.0 * smooth) << c.name;

        // A setting moved by a small step while it plays glides too.
        p->setting->getTree().setProperty (c.attribute, 0.55, nullptr);
        buffer = sine (length, length);
        render (*p, buffer);
        EXPECT_LT (roughness (buffer, 1), 3.0 * smooth) << c.name;
    }
}

// ---- Phaser

TEST (OBPhaserProcessor, StaysFiniteAndIsDryAtMixZero)
{
    const char* settings[] = {
        R"(<effect type="phaser"/>)",
        R"(<effect type="phaser" feedback="1" modDepth="1" modRate="10" centerFrequency="22000"/>)",
        R"(<effect type="phaser" feedback="5" modDepth="3" modRate="-2" centerFrequency="0"/>)",
        R"(<effect type="phaser" centerFrequency="100000"/>)",
    };
    for (const char* xml : settings)
        for (double sampleRate : { 22050.0, 48000.0 })
        {
            OBPhaserProcessor phaser (makeSetting (xml));
            phaser.prepareToPlay (sampleRate, block);
            const int second = (int) sampleRate;
            auto buffer = noise (second * 6, 0.5f);
            // Stretches longer than the prepared block, too.
            render (phaser, buffer, 2048);
            EXPECT_TRUE (obfx::allFinite (buffer)) << xml << " at " << sampleRate;
            // Even at full feedback the level settles instead of ringing up.
            const float early = buffer.getRMSLevel (0, second, second), late = buffer.getRMSLevel (0, 5 * second, second);
            EXPECT_LT (late, early * 1.25f) << xml << " at " << sampleRate;
            EXPECT_LT (buffer.getMagnitude (0, 0, buffer.getNumSamples()), 50.0f) << xml << " at " << sampleRate;
        }

    OBPhaserProcessor dryPhaser (makeSetting (R"(<effect type="phaser" mix="0"/>)"));
    dryPhaser.prepareToPlay (rate, block);
    const auto dry = noise (8192, 0.5f);
    auto buffer = dry;
    render (dryPhaser, buffer);
    EXPECT_LT (maxDifference (buffer, dry), 1.0e-6);

    // The default mix of 0.8 changes the signal.
    OBPhaserProcessor wet (makeSetting (R"(<effect type="phaser"/>)"));
    wet.prepareToPlay (rate, block);
    buffer = dry;
    render (wet, buffer);
    EXPECT_GT (maxDifference (buffer, dry), 0.1);
}

TEST (OBPhaserProcessor, ModulationOfEveryParameterClamps)
{
    OBPhaserProcessor phaser (makeSetting (R"(<effect type="phaser"/>)"));
    phaser.prepareToPlay (rate, block);
    const auto r = [] (int p, double v) { return obfx::effectRecord (p, v); };
    juce::AudioBuffer<float> b (2, 64);
    b.clear();
    render (phaser, b, 64, everyStep (1, { r (OBModulationTarget::fxMix, 3.0), r (OBModulationTarget::fxModDepth, -1.0),
                                           r (OBModulationTarget::fxModRate, 12.0),
                                           r (OBModulationTarget::fxCenterFrequency, 30000.0),
                                           r (OBModulationTarget::fxFeedback, 0.25) }));
    const auto& v = phaser.getValuesInUse();
    EXPECT_FLOAT_EQ (v.mix, 1.0f);
    EXPECT_FLOAT_EQ (v.depth, 0.0f);
    EXPECT_FLOAT_EQ (v.rate, 10.0f);
    EXPECT_FLOAT_EQ (v.centre, 22000.0f);
    EXPECT_FLOAT_EQ (v.feedback, 0.25f);

    // The mix modulated to 0 leaves the signal dry, once the phaser's own
    // 50 ms mix glide is over.
    const auto dry = noise (8192, 0.5f);
    auto buffer = dry;
    render (phaser, buffer, block, everyStep (128, { r (OBModulationTarget::fxMix, 0.0) }));
    float gliding = 0.0f;
    for (int i = 0; i < 256; ++i)
        gliding = juce::jmax (gliding, std::abs (buffer.getSample (1, i) - dry.getSample (1, i)));
    EXPECT_GT (gliding, 0.01f);
    for (int i = 2400; i < buffer.getNumSamples(); i += 7)
        ASSERT_NEAR (buffer.getSample (1, i), dry.getSample (1, i), 1.0e-6) << i;

    // Before its first stretch since a reset (a note's start) nothing was
    // heard at the setting's mix: the modulated one holds from the first
    // sample.
    phaser.setting->getTree().setProperty (OBIdentifiers::mix, 0.7, nullptr);
    buffer = dry;
    render (phaser, buffer);
    phaser.reset();
    buffer = dry;
    render (phaser, buffer, block, everyStep (128, { r (OBModulationTarget::fxMix, 0.0) }));
    for (int i = 0; i < buffer.getNumSamples(); i += 7)
        ASSERT_NEAR (buffer.getSample (1, i), dry.getSample (1, i), 1.0e-6) << i;
}

// ---- Reverb

TEST (OBReverbProcessor, DryAtWetZeroAndATailWhenWet)
{
    // Wet level 0 (the default): the reverb's doubled dry signal through the
    // -6 dB gain, so the signal leaves as it came.
    OBReverbProcessor dryReverb (makeSetting (R"(<effect type="reverb"/>)"));
    dryReverb.prepareToPlay (rate, block);
    const auto dry = noise (4800, 0.5f);
    auto buffer = dry;
    render (dryReverb, buffer);
    for (int i = 1000; i < buffer.getNumSamples(); i += 97)
        EXPECT_NEAR (buffer.getSample (0, i), dry.getSample (0, i) * 2.0f * OBReverbProcessor::outputGain, 1.0e-6);

    // Skipped while not in use: the buffer untouched, the gain not applied.
    dryReverb.disableWhenNotInUse = true;
    buffer = dry;
    render (dryReverb, buffer);
    EXPECT_EQ (maxDifference (buffer, dry), 0.0);

    // Wet: a tail after the input stops.
    OBReverbProcessor wet (makeSetting (R"(<effect type="reverb" wetLevel="0.5"/>)"));
    wet.prepareToPlay (rate, block);
    auto tail = impulse (1.0);
    render (wet, tail);
    EXPECT_GT (tail.getMagnitude (0, 24000, 4800), 1.0e-3f);
    EXPECT_TRUE (obfx::allFinite (tail));
}

TEST (OBReverbProcessor, OutOfRangeRoomAndDampingStayFinite)
{
    const char* settings[] = {
        R"(<effect type="reverb" roomSize="1" damping="0" wetLevel="1"/>)",
        R"(<effect type="reverb" roomSize="5" damping="-3" wetLevel="1"/>)",
        R"(<effect type="reverb" roomSize="-2" damping="9" wetLevel="2"/>)",
    };
    for (const char* xml : settings)
    {
        OBReverbProcessor reverb (makeSetting (xml));
        reverb.prepareToPlay (rate, block);
        auto buffer = noise ((int) rate * 3, 1.0f);
        render (reverb, buffer);
        EXPECT_TRUE (obfx::allFinite (buffer)) << xml;
        EXPECT_LT (buffer.getMagnitude (0, (int) rate * 2, (int) rate), 50.0f) << xml;
    }
}

// Numbers too large for a float, as a broken preset may write them, are held
// at the largest float: an infinite delay time less an infinite offset, or an
// infinite wet level in the reverb, would make every later sample NaN (the
// delay's feedback keeps it for good).
TEST (OBTimeEffects, NumbersBeyondTheFloatRangeStayFinite)
{
    const char* settings[] = {
        R"(<effect type="delay" delayTime="1e39" stereoOffset="1e39" feedback="1" wetLevel="1"/>)",
        R"(<effect type="delay" delayTime="-1e39" stereoOffset="-1e39" feedback="1" wetLevel="1"/>)",
        R"(<effect type="reverb" wetLevel="1e39"/>)",
        R"(<effect type="reverb" wetLevel="-1e39"/>)",
    };
    for (const char* xml : settings)
    {
        auto setting = makeSetting (xml);
        std::unique_ptr<OBModulatableProcessorBase> effect;
        if (setting->type.load() == OBEffectSetting::delayEffect)
            effect = std::make_unique<OBDelayProcessor> (setting, nullptr);
        else
            effect = std::make_unique<OBReverbProcessor> (setting);
        effect->prepareToPlay (rate, block);
        auto buffer = noise ((int) rate / 2, 1.0e-30f);
        render (*effect, buffer);
        EXPECT_TRUE (obfx::allFinite (buffer)) << xml;
    }
    EXPECT_EQ (makeSetting (R"(<effect type="delay" delayTime="1e39"/>)")->delayTime.load(), std::numeric_limits<float>::max());
}

// A wet level far past any a sound asks for, on a full-scale signal: the
// reverb's output stays finite, so the phaser after it (whose feedback would
// keep a NaN for good) rings out with the reverb's tail. A large wet level still plays
// as written.
TEST (OBReverbProcessor, HugeWetLevelsKeepTheEffectsAfterItFinite)
{
    for (const char* wet : { "1e39", "-1e39", "3e38" })
    {
        const auto xml = juce::String (R"(<effects><effect type="reverb" roomSize="0.3" wetLevel=")") + wet
                       + R"("/><effect type="phaser"/></effects>)";
        OBEffectChain chain;
        chain.rebuild (makeList (xml));
        chain.prepare (rate, block, 2, true);

        auto buffer = noise ((int) rate * 3, 0.0f);
        for (int i = 0; i < (int) rate; ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, (i / 120) % 2 == 0 ? 1.0f : -1.0f);

        juce::MidiBuffer midi;
        for (int start = 0; start < buffer.getNumSamples(); start += block)
        {
            juce::AudioBuffer<float> part (buffer.getArrayOfWritePointers(), 2, start,
                                           juce::jmin (block, buffer.getNumSamples() - start));
            chain.process (part, midi, nullptr);
        }
        EXPECT_TRUE (obfx::allFinite (buffer)) << wet;
        const int lastTenth = buffer.getNumSamples() / 10;
        EXPECT_LT (buffer.getMagnitude (0, buffer.getNumSamples() - lastTenth, lastTenth),
                   1.0e-4f * buffer.getMagnitude (0, 0, (int) rate)) << wet;
    }

    OBReverbProcessor loud (makeSetting (R"(<effect type="reverb" wetLevel="40"/>)"));
    EXPECT_FLOAT_EQ (loud.getParametersInUse().wetLevel, 40.0f);
}

TEST (OBReverbProcessor, ModulatedWetLevelOpensTheTail)
{
    OBReverbProcessor reverb (makeSetting (R"(<effect type="reverb"/>)"));
    reverb.prepareToPlay (rate, block);
    reverb.disableWhenNotInUse = true;
    auto buffer = impulse (0.5);
    const int steps = (buffer.getNumSamples() + 63) / 64;
    render (reverb, buffer, block, everyStep (steps, { obfx::effectRecord (OBModulationTarget::fxReverbWetLevel, 0.5),
                                                       obfx::effectRecord (OBModulationTarget::fxReverbRoomSize, 0.9) }));
    EXPECT_FLOAT_EQ (reverb.getParametersInUse().wetLevel, 0.5f);
    EXPECT_FLOAT_EQ (reverb.getParametersInUse().roomSize, 0.9f);
    EXPECT_FLOAT_EQ (reverb.getParametersInUse().damping, 0.3f);
    EXPECT_GT (buffer.getMagnitude (0, 12000, 4800), 1.0e-3f);
}

// ---- Chains

TEST (OBEffectChain, BuildsAndKeepsTheTimeAndDistortionEffects)
{
    const auto xml = R"(<effects><effect type="delay"/><effect type="chorus"/><effect type="phaser"/>)"
                     R"(<effect type="reverb"/><effect type="wave_shaper"/><effect type="wave_folder"/></effects>)";
    OBEffectChain chain;
    chain.prepare (rate, block, 2, false);
    chain.rebuild (makeList (xml));
    const char* expected[] = { "Delay", "Chorus", "Phaser", "Reverb", "WaveShaper", "WaveFolder" };
    std::vector<OBModulatableProcessorBase*> before;
    for (int i = 0; i < 6; ++i)
    {
        ASSERT_NE (chain.getProcessor (i), nullptr);
        EXPECT_EQ (chain.getProcessor (i)->getName(), expected[i]);
        EXPECT_EQ (chain.getProcessor (i)->getSampleRate(), rate);
        before.push_back (chain.getProcessor (i));
    }

    // New settings of the same kinds keep the processors and their tails.
    chain.rebuild (makeList (xml));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (chain.getProcessor (i), before[(size_t) i]);

    auto buffer = noise (4096, 0.5f);
    juce::MidiBuffer midi;
    chain.process (buffer, midi, nullptr);
    EXPECT_TRUE (obfx::allFinite (buffer));
}

TEST (OBEffectChain, TimeAndDistortionEffectsRenderWithoutAllocating)
{
    const auto list = makeList (R"(<effects><effect type="delay" delayTimeFormat="musical_time" delayTime="10"/>)"
                                R"(<effect type="chorus"/><effect type="phaser"/><effect type="reverb" wetLevel="0.3"/>)"
                                R"(<effect type="wave_shaper" drive="3"/><effect type="wave_shaper" highQuality="0"/>)"
                                R"(<effect type="wave_folder"/></effects>)");
    OBTempoManager tempo;
    OBEffectChain chain (&tempo);
    chain.rebuild (list);
    chain.prepare (rate, block, 2, false);

    // Records for one parameter of each effect, every step.
    const auto r = [] (int parameter, double value, int position)
    {
        return obfx::effectRecord (parameter, value, position, OBModulationTarget::multiplyMode);
    };
    const auto data = everyStep (block / 64, { r (OBModulationTarget::fxDelayTime, 0.9, 0), r (OBModulationTarget::fxModRate, 2.0, 1),
                                               r (OBModulationTarget::fxCenterFrequency, 1.5, 2),
                                               r (OBModulationTarget::fxReverbRoomSize, 0.5, 3), r (OBModulationTarget::fxDrive, 2.0, 4),
                                               r (OBModulationTarget::fxOutputLevel, 0.5, 5), r (OBModulationTarget::fxThreshold, 0.5, 6) });
    auto buffer = noise (2 * block, 0.5f);
    juce::MidiBuffer midi;

    obtest::AllocationCounter counter;
    for (int b = 0; b < 40; ++b)
    {
        if (b == 10)
            tempo.setTempo (90.0f);
        // Longer blocks than prepared go through in parts.
        juce::AudioBuffer<float> part (buffer.getArrayOfWritePointers(), 2, 0, b == 20 ? 2 * block : block / 2);
        chain.process (part, midi, b % 2 == 0 ? data : nullptr);
    }
    chain.reset();
    EXPECT_EQ (counter.count(), 0);
    EXPECT_TRUE (obfx::allFinite (buffer));
}
