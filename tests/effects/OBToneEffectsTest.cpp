#include "OBEffectTestSupport.h"

#include "effects/OBEQProcessor.h"
#include "effects/OBEffectChain.h"
#include "effects/OBFilterProcessor.h"
#include "effects/OBGainProcessor.h"
#include "effects/OBLimiterProcessor.h"
#include "effects/OBOnePoleLowPassFilterProcessor.h"
#include "effects/OBShapingCurves.h"
#include "model/OBIdentifiers.h"

#include <gtest/gtest.h>

#include <complex>

using obfx::makeSetting;

namespace
{
    constexpr double rate = 48000.0;

    template <typename Processor>
    std::unique_ptr<Processor> prepared (const juce::String& xml, double sampleRate = rate)
    {
        auto p = std::make_unique<Processor> (makeSetting (xml));
        p->prepareToPlay (sampleRate, 512);
        return p;
    }

    // The state-variable filter's response (resonance is its Q) at f for a
    // cutoff fc: the analog prototype at the prewarped frequency ratio.
    double svfDb (int mode, double f, double fc, double q)
    {
        const double r = std::tan (juce::MathConstants<double>::pi * f / rate)
                       / std::tan (juce::MathConstants<double>::pi * fc / rate);
        const std::complex<double> d (1.0 - r * r, r / q);
        const std::complex<double> n = mode == OBFilterProcessor::lowPassMode ? std::complex<double> (1.0, 0.0)
                                     : mode == OBFilterProcessor::highPassMode ? std::complex<double> (-r * r, 0.0)
                                                                                : std::complex<double> (0.0, r);
        return 20.0 * std::log10 (std::abs (n / d));
    }

    // Gain in dB at a frequency through a fresh processor made from the XML.
    template <typename Processor>
    double gainAt (const juce::String& xml, double hz)
    {
        auto p = prepared<Processor> (xml);
        juce::MidiBuffer midi;
        return obfx::sineGainDb ([&] (juce::AudioBuffer<float>& b) { p->processBlock (b, midi); }, hz, rate);
    }
}

TEST (OBFilterProcessor, ResponsesAroundTheCutoff)
{
    constexpr int lp = OBFilterProcessor::lowPassMode, bp = OBFilterProcessor::bandPassMode,
                  hp = OBFilterProcessor::highPassMode;
    struct Case { const char* type; int mode; double resonance; double hz; };
    const Case cases[] = {
        { "lowpass", lp, 0.70710677, 100.0 },   { "lowpass", lp, 0.70710677, 700.0 },
        { "lowpass", lp, 0.70710677, 1000.0 },  { "lowpass", lp, 0.70710677, 1400.0 },
        { "lowpass", lp, 0.70710677, 8000.0 },  { "lowpass_4pl", lp, 0.70710677, 1000.0 },
        { "lowpass", lp, 5.0, 1000.0 },         { "highpass", hp, 0.70710677, 125.0 },
        { "highpass", hp, 0.70710677, 1000.0 }, { "highpass", hp, 0.70710677, 10000.0 },
        { "bandpass", bp, 2.0, 250.0 },         { "bandpass", bp, 2.0, 1000.0 },
        { "bandpass", bp, 2.0, 4000.0 },
    };
    for (const auto& c : cases)
    {
        const auto xml = juce::String ("<effect type=\"") + c.type + "\" frequency=\"1000\" resonance=\""
                       + juce::String (c.resonance, 8) + "\"/>";
        const double expected = svfDb (c.mode, c.hz, 1000.0, (float) c.resonance);
        EXPECT_NEAR (gainAt<OBFilterProcessor> (xml, c.hz), expected, 0.1) << xml << " at " << c.hz;
    }

    // The figures that matter, spelled out: -3 dB at the cutoff, 12 dB per
    // octave further on, the resonance's peak at the cutoff.
    EXPECT_NEAR (svfDb (lp, 1000.0, 1000.0, 0.70710677), -3.01, 0.01);
    EXPECT_NEAR (svfDb (lp, 4000.0, 1000.0, 0.70710677), -24.3, 0.5);
    EXPECT_NEAR (svfDb (bp, 1000.0, 1000.0, 2.0), 6.02, 0.01);
}

TEST (OBFilterProcessor, ClampsFrequencyAndResonance)
{
    struct Case { const char* xml; double sampleRate; float cutoff; float resonance; };
    const Case cases[] = {
        { R"(<effect type="lowpass" frequency="30"/>)", 44100.0, 60.0f, 0.70710677f },
        { R"(<effect type="lowpass" frequency="30000"/>)", 44100.0, 22040.0f, 0.70710677f },
        { R"(<effect type="lowpass" frequency="30000"/>)", 96000.0, 30000.0f, 0.70710677f },
        { R"(<effect type="lowpass" frequency="30000"/>)", 22050.0, 11015.0f, 0.70710677f },
        { R"(<effect type="lowpass" resonance="10"/>)", 44100.0, 22000.0f, 5.0f },
        { R"(<effect type="lowpass" resonance="0"/>)", 44100.0, 22000.0f, 0.01f },
    };
    for (const auto& c : cases)
    {
        auto p = prepared<OBFilterProcessor> (c.xml, c.sampleRate);
        EXPECT_FLOAT_EQ (p->getCutoffInUse(), c.cutoff) << c.xml << " at " << c.sampleRate;
        EXPECT_FLOAT_EQ (p->getResonanceInUse(), c.resonance) << c.xml;
    }

    // A modulated resonance above 5 runs at 5; a frequency below 60 at 60.
    auto p = prepared<OBFilterProcessor> (R"(<effect type="lowpass" frequency="1000"/>)");
    OBModulationStep step (2);
    step.add (obfx::effectRecord (OBModulationTarget::fxFilterResonance, 9.0));
    step.add (obfx::effectRecord (OBModulationTarget::fxFilterFrequency, 0.01, 0, OBModulationTarget::multiplyMode));
    p->applyModulation (step, OBModulationTarget::instrumentLevel, -1, 0, nullptr, 0);
    EXPECT_FLOAT_EQ (p->getResonanceInUse(), 5.0f);
    EXPECT_FLOAT_EQ (p->getCutoffInUse(), 60.0f);
    EXPECT_FLOAT_EQ (p->frequency.load(), 1000.0f);

    // A setting change reaches the filter at its next block.
    p->setting->getTree().setProperty (OBIdentifiers::type, "highpass", nullptr);
    juce::AudioBuffer<float> b (2, 16);
    juce::MidiBuffer midi;
    b.clear();
    p->processBlock (b, midi);
    EXPECT_EQ (p->getModeInUse(), (int) OBFilterProcessor::highPassMode);
    EXPECT_FLOAT_EQ (p->getCutoffInUse(), 1000.0f);
}

// At its highest cutoff the filter stays bounded at every rate: the cutoff's
// distance from half the rate grows with the rate, so the filter never runs
// closer to it than it does at 44.1 kHz.
TEST (OBFilterProcessor, HighestCutoffStaysStableAtEveryRate)
{
    for (const double sampleRate : { 22050.0, 44100.0, 96000.0, 192000.0, 384000.0 })
        for (const char* type : { "lowpass", "bandpass", "highpass" })
            for (const char* resonance : { "0.01", "0.70710677", "5" })
            {
                const auto xml = juce::String ("<effect type=\"") + type + "\" frequency=\"1e9\" resonance=\""
                               + resonance + "\"/>";
                auto p = prepared<OBFilterProcessor> (xml, sampleRate);
                EXPECT_LT (p->getCutoffInUse(), sampleRate * 0.5) << xml;

                // An impulse, then a full-scale square wave, then silence.
                const int length = (int) sampleRate;
                juce::AudioBuffer<float> b (2, length);
                b.clear();
                b.setSample (0, 0, 1.0f);
                b.setSample (1, 0, 1.0f);
                for (int i = length / 4; i < length / 2; ++i)
                    for (int c = 0; c < 2; ++c)
                        b.setSample (c, i, (i / 200) % 2 == 0 ? 1.0f : -1.0f);
                juce::MidiBuffer midi;
                for (int start = 0; start < length; start += 512)
                {
                    juce::AudioBuffer<float> part (b.getArrayOfWritePointers(), 2, start, juce::jmin (512, length - start));
                    p->processBlock (part, midi);
                }
                EXPECT_TRUE (obfx::allFinite (b)) << xml << " at " << sampleRate;
                EXPECT_LT (b.getMagnitude (0, length), 20.0f) << xml << " at " << sampleRate;
            }
}

TEST (OBOnePoleLowPassFilterProcessor, RespondsAndKeepsItsMemory)
{
    const auto xml = R"(<effect type="lowpass_1pl" frequency="1000"/>)";
    EXPECT_NEAR (gainAt<OBOnePoleLowPassFilterProcessor> (xml, 100.0), 0.0, 0.2);
    EXPECT_NEAR (gainAt<OBOnePoleLowPassFilterProcessor> (xml, 1000.0), -3.0, 0.5);
    EXPECT_NEAR (gainAt<OBOnePoleLowPassFilterProcessor> (xml, 10000.0), -20.0, 2.0);

    // Unset frequency runs at 60 Hz; reset leaves the memory alone.
    auto p = prepared<OBOnePoleLowPassFilterProcessor> (R"(<effect type="lowpass_1pl"/>)");
    EXPECT_DOUBLE_EQ (p->getCutoffInUse(), 60.0);
    juce::AudioBuffer<float> b (2, 64);
    juce::MidiBuffer midi;
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), 1.0f, 64);
    p->processBlock (b, midi);
    const double memory = p->getMemory (1);
    EXPECT_GT (memory, 0.0);
    p->reset();
    EXPECT_DOUBLE_EQ (p->getMemory (1), memory);
}

TEST (OBEQProcessor, BoostAndDeepCutStayFinite)
{
    // Gain 2 at the frequency: +6 dB there, flat far away.
    const auto boost = R"(<effect type="peak" frequency="1000" gain="2"/>)";
    EXPECT_NEAR (gainAt<OBEQProcessor> (boost, 1000.0), 6.02, 0.1);
    EXPECT_NEAR (gainAt<OBEQProcessor> (boost, 20.0), 0.0, 0.3);

    // No gain attribute: a gain factor of 0, a deep cut at the frequency.
    const double cut = gainAt<OBEQProcessor> (R"(<effect type="notch" frequency="1000"/>)", 1000.0);
    EXPECT_TRUE (std::isfinite (cut));
    EXPECT_LT (cut, -60.0);

    // The default equaliser (22040 Hz, gain 0) stays finite; it cuts the
    // whole band deeply.
    const double low = gainAt<OBEQProcessor> (R"(<effect type="peak"/>)", 100.0);
    EXPECT_TRUE (std::isfinite (low));
    EXPECT_LT (low, -30.0);

    // Ten seconds of loud noise through the deep cut stay finite and small.
    auto notch = prepared<OBEQProcessor> (R"(<effect type="peak" frequency="1000"/>)");
    juce::Random random (3);
    juce::MidiBuffer midi;
    float loudest = 0.0f;
    for (int block = 0; block < (int) (10.0 * rate) / 512; ++block)
    {
        juce::AudioBuffer<float> b (2, 512);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                b.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
        notch->processBlock (b, midi);
        ASSERT_TRUE (obfx::allFinite (b));
        loudest = juce::jmax (loudest, b.getMagnitude (0, 512));
    }
    EXPECT_LT (loudest, 0.1f);

    // Clamps: Q to [0.01, 18], gain to [0, 10].
    auto p = prepared<OBEQProcessor> (R"(<effect type="peak" q="40" gain="50" frequency="10"/>)");
    EXPECT_DOUBLE_EQ (p->q.load(), 18.0);
    EXPECT_DOUBLE_EQ (p->gain.load(), 10.0);
    EXPECT_DOUBLE_EQ (p->frequency.load(), 60.0);
}

// The equaliser answers as the framework's peak filter does for the same
// frequency, Q and gain factor.
TEST (OBEQProcessor, RespondsAsTheFrameworksPeakFilter)
{
    struct Case { double hz, q, gain; };
    const Case cases[] = { { 1000.0, 0.70710677, 2.0 }, { 100.0, 18.0, 10.0 }, { 5000.0, 3.0, 0.2 }, { 15000.0, 0.3, 6.0 } };
    for (const auto& c : cases)
    {
        const auto xml = "<effect type=\"peak\" frequency=\"" + juce::String (c.hz) + "\" q=\"" + juce::String (c.q)
                       + "\" gain=\"" + juce::String (c.gain) + "\"/>";
        auto eq = prepared<OBEQProcessor> (xml);
        juce::IIRFilter reference;
        reference.setCoefficients (juce::IIRCoefficients::makePeakFilter (rate, c.hz, c.q, (float) c.gain));

        juce::Random random (5);
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> b (2, 512), expected (1, 512);
        double difference = 0.0;
        for (int block = 0; block < 40; ++block)
        {
            for (int i = 0; i < 512; ++i)
            {
                const float v = random.nextFloat() - 0.5f;
                b.setSample (0, i, v);
                b.setSample (1, i, v);
                expected.setSample (0, i, v);
            }
            eq->processBlock (b, midi);
            reference.processSamples (expected.getWritePointer (0), 512);
            for (int i = 0; i < 512; ++i)
                difference = juce::jmax (difference, (double) std::abs (b.getSample (1, i) - expected.getSample (0, i)));
        }
        EXPECT_LT (difference, 1.0e-3) << xml;
    }
}

// The frequency modulated between 60 Hz and 20 kHz every few steps, at the
// highest Q and gain: the equaliser follows without ringing up (the
// framework's direct-form filter, switched so, grew without end and went on
// at full scale after the sound), and rings out once the sound ends.
TEST (OBEQProcessor, FrequencySwitchedEveryFewStepsStaysStable)
{
    auto eq = prepared<OBEQProcessor> (R"(<effect type="peak" frequency="1000" q="18" gain="10"/>)");
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> b (2, 512);
    float loudest = 0.0f, last = 0.0f;
    for (int block = 0; block < 200; ++block)
    {
        auto data = std::make_shared<OBModulationData> (8, 1);
        for (int step = 0; step < 8; ++step)
            data->add (step, obfx::effectRecord (OBModulationTarget::fxFilterFrequency,
                                                 ((block * 8 + step) / 17) % 2 != 0 ? 20000.0 : 60.0));
        obfx::fillSine (b, 220.0, rate, block < 50 ? 0.5f : 0.0f);
        eq->processWithModulation (b, midi, data, OBModulationTarget::instrumentLevel, -1, 0, nullptr, 0);
        ASSERT_TRUE (obfx::allFinite (b)) << block;
        loudest = juce::jmax (loudest, b.getMagnitude (0, 0, 512));
        last = b.getMagnitude (0, 0, 512);
    }
    EXPECT_LT (loudest, 10.0f);
    EXPECT_LT (last, 1.0e-6f);
}

// One sample that is not a number or infinite in the input (a damaged
// file rendered through the effects) spoils the block it falls in, and no
// more: the blocks after it come through finite and at their level.
TEST (OBToneEffects, NonFiniteInputSampleSpoilsNoMoreThanItsBlock)
{
    const char* const effects[] = {
        R"(<effect type="lowpass" frequency="5000"/>)",
        R"(<effect type="lowpass_1pl" frequency="5000"/>)",
        R"(<effect type="peak" frequency="1000" gain="2"/>)",
    };
    for (const char* xml : effects)
        for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity() })
        {
            auto p = OBEffectChain::createProcessor (makeSetting (xml), nullptr);
            ASSERT_NE (p, nullptr) << xml;
            p->prepareToPlay (rate, 512);
            juce::MidiBuffer midi;
            juce::AudioBuffer<float> b (2, 512);
            obfx::fillSine (b, 220.0, rate);
            b.setSample (0, 100, bad);
            b.setSample (1, 300, bad);
            p->processBlock (b, midi);

            bool finite = true;
            for (int block = 0; block < 4; ++block)
            {
                obfx::fillSine (b, 220.0, rate);
                p->processBlock (b, midi);
                finite = finite && obfx::allFinite (b);
            }
            EXPECT_TRUE (finite) << xml << " with " << bad;
            EXPECT_GT (b.getMagnitude (0, 0, 512), 0.4f) << xml << " with " << bad;
            EXPECT_GT (b.getMagnitude (1, 0, 512), 0.4f) << xml << " with " << bad;
        }
}

TEST (OBGainProcessor, LevelIsClampedToZeroToEight)
{
    struct Case { const char* xml; float expected; };
    const Case cases[] = {
        { R"(<effect level="12" type="gain"/>)", 8.0f },
        { R"(<effect level="-2" type="gain"/>)", 0.0f },
        { R"(<effect level="-1" type="gain"/>)", 0.5f },
        { R"(<effect type="gain"/>)", 0.5f },
        { R"(<effect type="gain" level="-6.0206dB"/>)", 0.5f },
    };
    juce::MidiBuffer midi;
    for (const auto& c : cases)
    {
        auto p = prepared<OBGainProcessor> (c.xml);
        juce::AudioBuffer<float> b (2, 32);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (b.getWritePointer (ch), 1.0f, 32);
        p->processBlock (b, midi);
        EXPECT_NEAR (b.getSample (0, 0), c.expected, 1.0e-4f) << c.xml;
        EXPECT_NEAR (b.getSample (1, 31), c.expected, 1.0e-4f) << c.xml;
    }

    // A level that is unset (-1) after a change plays silent.
    {
        auto p = prepared<OBGainProcessor> (R"(<effect type="gain"/>)");
        p->setting->level = -1.0f;
        p->setSetting (p->setting);
        juce::AudioBuffer<float> b (2, 8);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (b.getWritePointer (ch), 1.0f, 8);
        p->processBlock (b, midi);
        EXPECT_FLOAT_EQ (b.getSample (1, 4), 0.0f);
    }

    // A disabled gain leaves the buffer alone.
    auto p = prepared<OBGainProcessor> (R"(<effect type="gain" level="0.1" enabled="false"/>)");
    juce::AudioBuffer<float> b (2, 8);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (b.getWritePointer (ch), 1.0f, 8);
    p->processBlock (b, midi);
    EXPECT_FLOAT_EQ (b.getSample (0, 4), 1.0f);
}

TEST (OBLimiterProcessor, KeepsOutputWithinUnity)
{
    OBLimiterProcessor limiter;
    EXPECT_EQ (limiter.getName(), "Limiter");
    EXPECT_FLOAT_EQ (limiter.getThreshold(), 0.0f);
    EXPECT_FLOAT_EQ (limiter.getRelease(), 0.0f);
    limiter.prepare (48000.0, 480);

    juce::Random random (7);
    juce::MidiBuffer midi;
    float loudest = 0.0f;
    for (int block = 0; block < 50; ++block)
    {
        juce::AudioBuffer<float> b (2, 480);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 480; ++i)
                b.setSample (c, i, (random.nextFloat() * 2.0f - 1.0f) * (block % 2 == 0 ? 8.0f : 0.2f));
        limiter.processBlock (b, midi);
        ASSERT_TRUE (obfx::allFinite (b));
        loudest = juce::jmax (loudest, b.getMagnitude (0, 0, 480), b.getMagnitude (1, 0, 480));
    }
    EXPECT_LE (loudest, 1.0f);
    EXPECT_GT (loudest, 0.5f);
}

TEST (OBLimiterProcessor, NonFiniteSamplesNeitherPassNorStayInItsEnvelope)
{
    // An effect pushed past what a float holds hands the limiter an infinite
    // or not-a-number sample: none reaches the output, and the silence after
    // it is silence (not a level held at full scale).
    for (const float bad : { std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN() })
    {
        OBLimiterProcessor limiter;
        limiter.prepare (48000.0, 480);
        juce::MidiBuffer midi;

        juce::AudioBuffer<float> b (2, 480);
        obfx::fillSine (b, 440.0, 48000.0);
        b.setSample (0, 100, bad);
        b.setSample (1, 200, bad);
        limiter.processBlock (b, midi);
        ASSERT_TRUE (obfx::allFinite (b)) << bad;
        EXPECT_LE (juce::jmax (b.getMagnitude (0, 0, 480), b.getMagnitude (1, 0, 480)), 1.0f) << bad;

        float after = 0.0f;
        for (int block = 0; block < 20; ++block)
        {
            b.clear();
            limiter.processBlock (b, midi);
            ASSERT_TRUE (obfx::allFinite (b)) << bad;
            after = juce::jmax (after, b.getMagnitude (0, 0, 480), b.getMagnitude (1, 0, 480));
        }
        EXPECT_EQ (after, 0.0f) << bad;

        // A sine after it comes through at its level.
        obfx::fillSine (b, 440.0, 48000.0);
        limiter.processBlock (b, midi);
        EXPECT_GT (b.getMagnitude (0, 240, 240), 0.4f) << bad;
    }
}

TEST (OBToneEffects, UnpreparedProcessorsPassTheSignal)
{
    juce::MidiBuffer midi;
    std::unique_ptr<OBModulatableProcessorBase> processors[] = {
        std::make_unique<OBFilterProcessor> (makeSetting (R"(<effect type="lowpass" frequency="100"/>)")),
        std::make_unique<OBEQProcessor> (makeSetting (R"(<effect type="peak" frequency="100"/>)")),
    };
    for (auto& p : processors)
    {
        juce::AudioBuffer<float> b (4, 32);
        for (int c = 0; c < 4; ++c)
            juce::FloatVectorOperations::fill (b.getWritePointer (c), 2.0f, 32);
        p->processBlock (b, midi);
        EXPECT_FLOAT_EQ (b.getSample (1, 31), 2.0f) << p->getName();
    }

    // Prepared, a four-channel buffer: only the first two channels are touched.
    OBLimiterProcessor limiter;
    limiter.prepare (48000.0, 32);
    juce::AudioBuffer<float> b (4, 32);
    for (int c = 0; c < 4; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), 2.0f, 32);
    limiter.processBlock (b, midi);
    EXPECT_LE (b.getMagnitude (0, 0, 32), 1.0f);
    EXPECT_FLOAT_EQ (b.getSample (3, 31), 2.0f);

    // Asked to, it limits every channel of the output.
    limiter.prepare (48000.0, 32, 4);
    EXPECT_EQ (limiter.getPreparedChannels(), 4);
    limiter.processBlock (b, midi);
    EXPECT_LE (b.getMagnitude (3, 0, 32), 1.0f);
}

TEST (OBShapingCurves, CurvesMatchTheirFunctions)
{
    for (float x : { -20.0f, -3.0f, -0.5f, 0.0f, 0.25f, 1.0f, 4.0f, 20.0f })
    {
        EXPECT_FLOAT_EQ (OBShapingCurves::tanhCurve (x), std::tanh (x));
        EXPECT_NEAR (OBShapingCurves::fastTanhCurve (x), std::tanh (x), 0.02f) << x;
        EXPECT_EQ (OBShapingCurves::fastTanh (-x), -OBShapingCurves::fastTanh (x));
    }
    for (float x : { 0.001f, 0.3f, 0.5f, 0.9f, 0.999f, -0.5f })
        EXPECT_NEAR (OBShapingCurves::atanhCurve (x), std::atanh (x), 1.0e-5f) << x;
}
