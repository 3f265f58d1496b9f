#include "OBEffectTestSupport.h"
#include "support/OBEngineTestSupport.h"

#include "effects/OBWaveFolderProcessor.h"
#include "effects/OBWaveShaperProcessor.h"
#include "model/OBIdentifiers.h"

#include <gtest/gtest.h>

#include <cmath>

using obfx::makeSetting;

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;

    // A buffer of one value on both channels.
    juce::AudioBuffer<float> constant (float value, int length)
    {
        juce::AudioBuffer<float> b (2, length);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (b.getWritePointer (c), value, length);
        return b;
    }

    void render (OBModulatableProcessorBase& p, juce::AudioBuffer<float>& buffer,
                 const std::shared_ptr<OBModulationData>& data = nullptr)
    {
        juce::MidiBuffer midi;
        for (int start = 0; start < buffer.getNumSamples(); start += block)
        {
            juce::AudioBuffer<float> part (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                           juce::jmin (block, buffer.getNumSamples() - start));
            p.processWithModulation (part, midi, data, OBModulationTarget::instrumentLevel, -1, 0, nullptr, 0);
        }
    }

    std::shared_ptr<OBModulationData> everyStep (int steps, std::initializer_list<OBModulationRecord> records)
    {
        auto data = std::make_shared<OBModulationData> (steps, (int) records.size());
        for (int s = 0; s < steps; ++s)
            for (const auto& r : records)
                data->add (s, r);
        return data;
    }

    // Amplitude of the h-th harmonic of f0 in channel 0, over the second half.
    double harmonic (const juce::AudioBuffer<float>& b, double f0, int h)
    {
        const int start = b.getNumSamples() / 2, n = b.getNumSamples() - start;
        const double w = juce::MathConstants<double>::twoPi * f0 * h / rate;
        double re = 0.0, im = 0.0;
        for (int i = 0; i < n; ++i)
        {
            re += b.getSample (0, start + i) * std::cos (w * (start + i));
            im += b.getSample (0, start + i) * std::sin (w * (start + i));
        }
        return 2.0 * std::hypot (re, im) / n;
    }
}

// ---- Wave shaper

TEST (OBWaveShaperProcessor, ShapeFollowsTanhAndHoldsBeyondTheTable)
{
    struct Case { float x; double expected; double tolerance; };
    const Case cases[] = {
        { 0.0f, 0.0, 0.0 },      { 0.5f, std::tanh (0.5), 1.0e-6 }, { -1.0f, std::tanh (-1.0), 1.0e-6 },
        { 3.0f, std::tanh (3.0), 1.0e-4 }, { 5.0f, std::tanh (5.0), 2.0e-3 },
        // Beyond ±5: the table of tanh (i × 0.0390625 - 20), interpolated.
        { 5.5f, std::tanh (5.5), 1.0e-4 }, { -7.0f, std::tanh (-7.0), 1.0e-4 },
        { 19.9f, std::tanh (19.9), 1.0e-6 },
        // Past the table's ends: its first and last entries.
        { 25.0f, std::tanh (1023 * 0.0390625 - 20.0), 1.0e-7 }, { -25.0f, std::tanh (-20.0), 1.0e-7 },
        { 1.0e9f, 1.0, 1.0e-6 }, { -1.0e30f, -1.0, 1.0e-6 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (OBWaveShaperProcessor::shape (c.x), c.expected, c.tolerance) << c.x;

    // Odd and rising through the joint at 5.
    EXPECT_FLOAT_EQ (OBWaveShaperProcessor::shape (-2.0f), -OBWaveShaperProcessor::shape (2.0f));
    EXPECT_LT (OBWaveShaperProcessor::shape (4.99f), OBWaveShaperProcessor::shape (5.01f) + 2.0e-3f);
}

TEST (OBWaveShaperProcessor, DriveBoostAndOutputLevelShapeTheSignal)
{
    struct Case { const char* attributes; float in; double out; };
    const Case cases[] = {
        // The defaults (drive 1, output 0.1, boost 0): soft clipped at a tenth.
        { "", 0.5f, 0.1 * std::tanh (0.5) },
        // 0.5 × 4 × (1 + 1 × 0.25 × 4) = 4 before shaping.
        { R"(drive="4" driveBoost="1" outputLevel="1")", 0.5f, std::tanh (4.0) },
        { R"(drive="2" driveBoost="0.5" outputLevel="2")", -0.25f, -2.0 * std::tanh (0.625) },
        // Clamps: drive to 1000, output level to 10, boost to 0..1.
        { R"(drive="5000" outputLevel="1")", 0.001f, std::tanh (1.0) },
        { R"(drive="1" outputLevel="50")", 0.1f, 10.0 * std::tanh (0.1) },
        { R"(drive="2" driveBoost="7" outputLevel="1")", 0.1f, std::tanh (0.3) },
        { R"(drive="2" driveBoost="-1" outputLevel="1")", 0.1f, std::tanh (0.2) },
        { R"(drive="-3" outputLevel="1")", 0.4f, 0.0 },
    };
    for (const auto& c : cases)
    {
        OBWaveShaperProcessor shaper (makeSetting (juce::String (R"(<effect type="wave_shaper" highQuality="0" )")
                                                   + c.attributes + "/>"));
        shaper.prepareToPlay (rate, block);
        auto b = constant (c.in, 256);
        render (shaper, b);
        EXPECT_NEAR (b.getSample (0, 255), c.out, 2.0e-4) << c.attributes;
        EXPECT_NEAR (b.getSample (1, 0), c.out, 2.0e-4) << c.attributes;
    }
}

TEST (OBWaveShaperProcessor, OversampledSineKeepsItsHarmonics)
{
    const auto settings = [] (bool hq)
    {
        return makeSetting (juce::String (R"(<effect type="wave_shaper" drive="4" outputLevel="1" highQuality=")")
                            + (hq ? "1" : "0") + "\"/>");
    };
    OBWaveShaperProcessor hq (settings (true)), lq (settings (false));
    juce::AudioBuffer<float> a (2, (int) rate), b (2, (int) rate);
    obfx::fillSine (a, 1000.0, rate);
    b.makeCopyOf (a);
    for (auto* s : { &hq, &lq })
        s->prepareToPlay (rate, block);
    render (hq, a);
    render (lq, b);
    EXPECT_TRUE (obfx::allFinite (a));
    EXPECT_GT (hq.getOversamplingLatency(), 0);
    EXPECT_EQ (lq.getOversamplingLatency(), 0);

    // tanh (2 sin): the odd harmonics, no even ones, in both qualities.
    for (int h = 1; h <= 5; ++h)
    {
        const double x = harmonic (a, 1000.0, h), y = harmonic (b, 1000.0, h);
        if (h % 2 == 1)
            EXPECT_NEAR (20.0 * std::log10 (x / y), 0.0, 0.1) << "harmonic " << h;
        else
            EXPECT_LT (x, 1.0e-4) << "harmonic " << h;
    }
    EXPECT_NEAR (harmonic (b, 1000.0, 1), 1.1179, 1.0e-3);
    EXPECT_NEAR (harmonic (b, 1000.0, 3), 0.1887, 1.0e-3);
}

TEST (OBWaveShaperProcessor, NeutralShaperIsSkippedWhileNotInUse)
{
    OBWaveShaperProcessor shaper (makeSetting (R"(<effect type="wave_shaper" drive="1" outputLevel="1" driveBoost="0"/>)"));
    shaper.prepareToPlay (rate, block);
    shaper.disableWhenNotInUse = true;
    auto b = constant (0.8f, 1024);
    render (shaper, b);
    EXPECT_EQ (b.getSample (0, 700), 0.8f);

    // What was skipped was heard: a drive modulated away from neutral then
    // glides there from the neutral one (in the low quality, without delay).
    shaper.setting->getTree().setProperty (OBIdentifiers::highQuality, false, nullptr);
    auto m = constant (0.1f, 64);
    render (shaper, m, everyStep (1, { obfx::effectRecord (OBModulationTarget::fxDrive, 10.0) }));
    EXPECT_NEAR (m.getSample (0, 0), std::tanh (0.1 * (1.0 + 9.0 / 4800.0)), 1.0e-5);
    shaper.setting->getTree().setProperty (OBIdentifiers::highQuality, true, nullptr);
    shaper.reset(); // as for a new note: back at the setting's values at once

    // Otherwise it shapes (with the oversampler's delay).
    shaper.disableWhenNotInUse = false;
    render (shaper, b);
    EXPECT_NEAR (b.getSample (0, 1000), std::tanh (0.8), 1.0e-3);
}

TEST (OBWaveShaperProcessor, ModulatedDriveRampsOverATenthOfASecond)
{
    OBWaveShaperProcessor shaper (makeSetting (R"(<effect type="wave_shaper" drive="1" outputLevel="1" highQuality="0"/>)"));
    shaper.prepareToPlay (rate, block);
    auto first = constant (0.1f, 64);
    render (shaper, first);
    EXPECT_NEAR (first.getSample (0, 63), std::tanh (0.1), 1.0e-6);

    // Once it sounds, a modulated value glides there.
    const int length = 6400;
    auto b = constant (0.1f, length);
    render (shaper, b, everyStep (length / 64, { obfx::effectRecord (OBModulationTarget::fxDrive, 10.0) }));

    // Modulated values are not clamped; the ramp reaches them after 4800 samples.
    EXPECT_FLOAT_EQ (shaper.getDriveInUse(), 10.0f);
    EXPECT_FLOAT_EQ (shaper.drive.load(), 1.0f);
    EXPECT_NEAR (b.getSample (0, 0), std::tanh (0.1 * (1.0 + 9.0 / 4800.0)), 1.0e-5);
    EXPECT_NEAR (b.getSample (0, 2399), std::tanh (0.1 * 5.5), 1.0e-4);
    EXPECT_NEAR (b.getSample (0, 5000), std::tanh (1.0), 1.0e-5);

    // Output level and boost follow their records too, unclamped.
    juce::AudioBuffer<float> s (2, 64);
    s.clear();
    render (shaper, s, everyStep (1, { obfx::effectRecord (OBModulationTarget::fxOutputLevel, 20.0),
                                       obfx::effectRecord (OBModulationTarget::fxDriveBoost, 3.0) }));
    EXPECT_FLOAT_EQ (shaper.getOutputLevelInUse(), 20.0f);
    EXPECT_FLOAT_EQ (shaper.getDriveBoostInUse(), 3.0f);

    // Before its first sample since a reset (a note's start) nothing was
    // heard at the old values: the modulated ones hold from the first sample.
    shaper.reset();
    b = constant (0.1f, 64);
    render (shaper, b, everyStep (1, { obfx::effectRecord (OBModulationTarget::fxDrive, 10.0) }));
    EXPECT_NEAR (b.getSample (0, 0), std::tanh (1.0), 1.0e-5);
}

// ---- Wave folder

TEST (OBWaveFolderProcessor, FoldsOnceAtTheThreshold)
{
    struct Case { float x; float drive; float threshold; float expected; };
    const Case cases[] = {
        { 0.3f, 1.0f, 0.25f, 0.2f },   { -0.4f, 1.0f, 0.25f, -0.1f }, { 0.2f, 1.0f, 0.25f, 0.2f },
        { 0.25f, 1.0f, 0.25f, 0.25f },
        // One reflection only: beyond three thresholds it stays beyond the other side.
        { 0.9f, 1.0f, 0.25f, -0.4f },  { -1.0f, 1.0f, 0.25f, 0.5f },
        // Drive scales in and out again.
        { 0.1f, 4.0f, 0.25f, 0.025f }, { 0.05f, 4.0f, 0.25f, 0.05f }, { -0.08f, 4.0f, 0.25f, -0.045f },
        { 0.5f, 1.0f, 0.0f, -0.5f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (OBWaveFolderProcessor::fold (c.x, c.drive, c.threshold), c.expected)
            << c.x << " drive " << c.drive << " threshold " << c.threshold;
}

TEST (OBWaveFolderProcessor, ClampsItsSettingAndTakesModulationAsItComes)
{
    struct Case { const char* attributes; float drive; float threshold; };
    const Case cases[] = {
        { "", 1.0f, 0.25f },
        { R"(drive="0.5")", 1.0f, 0.25f },
        { R"(drive="500" threshold="2")", 100.0f, 1.0f },
        // -1 is "unset" and takes the default; other values below 0 run at 0.
        { R"(drive="3" threshold="-1")", 3.0f, 0.25f },
        { R"(drive="3" threshold="-0.5")", 3.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        OBWaveFolderProcessor folder (makeSetting (juce::String (R"(<effect type="wave_folder" )") + c.attributes + "/>"));
        EXPECT_FLOAT_EQ (folder.getDriveInUse(), c.drive) << c.attributes;
        EXPECT_FLOAT_EQ (folder.getThresholdInUse(), c.threshold) << c.attributes;
    }

    OBWaveFolderProcessor folder (makeSetting (R"(<effect type="wave_folder"/>)"));
    folder.prepareToPlay (rate, block);
    auto b = constant (0.3f, 128);
    render (folder, b);
    EXPECT_FLOAT_EQ (b.getSample (1, 100), 0.2f);

    // Threshold modulated to 0.1 in the first step, the setting's again in the second.
    auto data = everyStep (1, { obfx::effectRecord (OBModulationTarget::fxThreshold, 0.1) });
    data->add (1, obfx::effectRecord (OBModulationTarget::fxDrive, 1.0, 0, OBModulationTarget::multiplyMode));
    b = constant (0.3f, 128);
    render (folder, b, data);
    EXPECT_FLOAT_EQ (b.getSample (0, 10), -0.1f);
    EXPECT_FLOAT_EQ (b.getSample (0, 100), 0.2f);

    // A threshold modulated below 0 runs at 0: silence stays silent (it was
    // reflected to twice the threshold) and a signal is turned over.
    for (const double t : { -0.1, -1.0e300 })
    {
        b = constant (0.0f, 64);
        b.setSample (1, 50, 0.3f);
        render (folder, b, everyStep (1, { obfx::effectRecord (OBModulationTarget::fxThreshold, t) }));
        EXPECT_FLOAT_EQ (folder.getThresholdInUse(), 0.0f) << t;
        EXPECT_EQ (b.getMagnitude (0, 0, 64), 0.0f) << t;
        EXPECT_FLOAT_EQ (b.getSample (1, 50), -0.3f) << t;
    }

    // A change of the element reaches the folder.
    folder.setting->getTree().setProperty (OBIdentifiers::threshold, 0.5, nullptr);
    b = constant (0.3f, 64);
    render (folder, b);
    EXPECT_FLOAT_EQ (b.getSample (0, 10), 0.3f);
}

// A folder on the instrument's bus whose threshold an LFO moves below 0 (a
// sine added to a low threshold): with no note playing the output stays
// silent; it thumped at the LFO's rate, the silence reflected to twice the
// threshold.
TEST (OBWaveFolderProcessor, ThresholdModulatedBelowZeroLeavesASilentBusSilent)
{
    obtest::EngineFixture f ("folder_silence", rate, block);
    f.writeSample ("level.wav");
    ASSERT_TRUE (f.load (R"(
  <groups><group><sample path="level.wav"/></group></groups>
  <effects><effect type="wave_folder" threshold="0.1"/></effects>
  <modulators><lfo frequency="4">
    <binding level="instrument" type="effect" effectIndex="0" parameter="FX_THRESHOLD" modBehavior="add"
             translation="linear" translationOutputMin="-0.3" translationOutputMax="0.3"/>
  </lfo></modulators>)"));

    const auto out = f.render ((int) rate / 2 / block);
    EXPECT_EQ (out.getMagnitude (0, 0, out.getNumSamples()), 0.0f);
}

// Modulated values are taken beyond the setting's ranges, but one near the
// end of the double range (a binding's fixed value of 1e300) is held where
// the products stay finite: the folder and the shaper give finite samples,
// and the delay after them (whose line keeps a NaN for good) still echoes.
TEST (OBDistortionEffects, ModulationPastTheFloatRangeKeepsTheChainFinite)
{
    struct Case { const char* effect; int parameter; double value; };
    const Case cases[] = {
        { R"(<effect type="wave_folder"/>)", OBModulationTarget::fxDrive, 1.0e300 },
        { R"(<effect type="wave_folder"/>)", OBModulationTarget::fxThreshold, 1.0e300 },
        { R"(<effect type="wave_folder"/>)", OBModulationTarget::fxThreshold, -1.0e300 },
        { R"(<effect type="wave_shaper"/>)", OBModulationTarget::fxOutputLevel, 1.0e300 },
        { R"(<effect type="wave_shaper"/>)", OBModulationTarget::fxOutputLevel, -1.0e300 },
        { R"(<effect type="wave_shaper"/>)", OBModulationTarget::fxDriveBoost, 1.0e300 },
        { R"(<effect type="wave_shaper"/>)", OBModulationTarget::fxDrive, 1.0e300 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.effect) + " " + juce::String (c.parameter) + " " + juce::String (c.value));
        OBEffectChain chain;
        chain.rebuild (obfx::makeList (juce::String ("<effects>") + c.effect
                                       + R"(<effect type="delay" delayTime="0.1" feedback="0.5"/></effects>)"));
        chain.prepare (rate, block, 2, true);
        auto data = everyStep (block / 64, { obfx::effectRecord (c.parameter, c.value) });

        juce::MidiBuffer midi;
        juce::AudioBuffer<float> b (2, block);
        float echoes = 0.0f;
        for (int k = 0; k < 40; ++k)
        {
            obfx::fillSine (b, 200.0, rate, k < 10 ? 1.0f : 0.0f);
            chain.process (b, midi, k < 10 ? data : nullptr);
            ASSERT_TRUE (obfx::allFinite (b)) << k;
            if (k >= 10)
                echoes = juce::jmax (echoes, b.getMagnitude (0, 0, block));
        }
        EXPECT_GT (echoes, 0.0f);
    }
}
