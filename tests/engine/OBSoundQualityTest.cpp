#include <gtest/gtest.h>
#include "support/OBEngineTestSupport.h"
#include <cmath>
#include <vector>

// What a sound designer hears of the engine, measured on whole renders: the
// resampling is plain linear interpolation at every transposition and
// session rate (so its aliasing and imaging are exactly linear
// interpolation's), fades are smooth where a sound asks for them, and a
// render repeats to the bit and sounds the same from memory and from disk.
//
// Levels are kept below the output limiter's first threshold (-10 dBFS), where
// the limiter is one constant gain.

namespace
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    OBOfflineRender::Options optionsFor (double rate, int block, double tail, int engineMode = 1)
    {
        OBOfflineRender::Options o;
        o.sampleRate = rate;
        o.blockSize = block;
        o.tailSeconds = tail;
        o.engineMode = engineMode;
        return o;
    }

    juce::MidiMessageSequence notesFrom (const char* text)
    {
        std::vector<OBOfflineRender::Note> notes;
        EXPECT_EQ (OBOfflineRender::parseNotes (text, notes), juce::String());
        return OBOfflineRender::toSequence (notes);
    }

    // Loads the preset body with the sample folder of f and renders the events.
    juce::AudioBuffer<float> renderPreset (obtest::EngineFixture& f, const juce::String& body,
                                           const juce::MidiMessageSequence& events, const OBOfflineRender::Options& options)
    {
        auto file = f.folder.getChildFile ("quality.obpreset");
        file.replaceWithText ("<Ombrellophone>" + body + "</Ombrellophone>");
        OBOfflineRender renderer (*f.processor);
        const auto error = renderer.loadPreset (file, options, 20000);
        EXPECT_EQ (error, juce::String());
        if (error.isNotEmpty())
            return {};
        return renderer.render (events, options);
    }

    // The largest change from one frame to the next over [from, to).
    float largestStep (const juce::AudioBuffer<float>& audio, int channel, int from, int to, int* where = nullptr)
    {
        float worst = 0.0f;
        to = juce::jmin (to, audio.getNumSamples());
        for (int i = juce::jmax (1, from); i < to; ++i)
            if (const float d = std::abs (audio.getSample (channel, i) - audio.getSample (channel, i - 1)); d > worst)
            {
                worst = d;
                if (where != nullptr)
                    *where = i;
            }
        return worst;
    }
}

// A 5 kHz sine (a 44.1 kHz sample) played up and down to four octaves, under a
// bend and in 48, 96 and 192 kHz sessions: each render is the sample read
// through linear interpolation at the note's ratio, frame for frame, at one
// and the same level. (So what it aliases above and images below is what
// linear interpolation gives, neither more from a cruder read nor less.)
TEST (OBSoundQualityTest, TranspositionsAndSessionRatesResampleByLinearInterpolation)
{
    constexpr double fileRate = 44100.0, toneHz = 5000.0, amplitude = 0.4;
    constexpr int fileFrames = 88200;
    auto tone = [] (int i) { return i < fileFrames ? amplitude * std::sin (twoPi * toneHz * i / fileRate) : 0.0; };

    struct Case { const char* name; int note; int bend; double bendSemitones; double rate; };
    const Case cases[] = {
        { "at the root",       60, 8192, 0.0, 44100.0 },
        { "up an octave",      72, 8192, 0.0, 44100.0 },
        { "down an octave",    48, 8192, 0.0, 44100.0 },
        { "up two octaves",    84, 8192, 0.0, 44100.0 },
        { "down two octaves",  36, 8192, 0.0, 44100.0 },
        { "up four octaves",  108, 8192, 0.0, 44100.0 },
        { "down four octaves", 12, 8192, 0.0, 44100.0 },
        { "bent fully up (range 2)", 60, 16383, 2.0, 44100.0 },
        { "in a 48 kHz session",  60, 8192, 0.0, 48000.0 },
        { "in a 96 kHz session",  72, 8192, 0.0, 96000.0 },
        { "in a 192 kHz session", 60, 8192, 0.0, 192000.0 },
    };

    double firstGain = 0.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        obtest::EngineFixture f ("quality_resampling", c.rate, 512);
        OBTestSamples::Spec layout;
        layout.sampleRate = fileRate;
        layout.frames = fileFrames;
        layout.bits = 32;
        OBTestSamples::write (f.folder.getChildFile ("tone.wav"), OBTestSamples::Format::wav, layout,
                              [&] (int, int i) { return (float) tone (i); });

        juce::MidiMessageSequence events;
        events.addEvent (juce::MidiMessage::pitchWheel (1, c.bend).withTimeStamp (0.0));
        events.addEvent (juce::MidiMessage::noteOn (1, c.note, (juce::uint8) 127).withTimeStamp (0.0));
        events.addEvent (juce::MidiMessage::noteOff (1, c.note, (juce::uint8) 64).withTimeStamp (0.2));
        const auto out = renderPreset (f, "<groups><group><sample path=\"tone.wav\" rootNote=\"60\" attack=\"0\"/></group></groups>",
                                       events, optionsFor (c.rate, 512, 0.05));
        ASSERT_GT (out.getNumSamples(), (int) (0.2 * c.rate));

        // The reference read: positions advance by the single-precision
        // ratio, as the player's per-frame increments do.
        const double ratio = std::pow (2.0, ((c.note - 60) + c.bendSemitones) / 12.0) * fileRate / c.rate;
        const double increment = (double) (float) ratio;
        // Up to the note-off, and short of the sample's end.
        const int from = 256;
        const int to = juce::jmin ((int) (0.15 * c.rate), from + 20000, (int) ((fileFrames - 2) / ratio));
        std::vector<double> reference ((size_t) to);
        double position = 0.0;
        for (int i = 0; i < to; ++i)
        {
            const int t = (int) std::floor (position);
            const double w = position - t;
            reference[(size_t) i] = (1.0 - w) * tone (t) + w * tone (t + 1);
            position += increment;
        }

        double dot = 0.0, power = 0.0;
        for (int i = from; i < to; ++i)
        {
            dot += out.getSample (0, i) * reference[(size_t) i];
            power += reference[(size_t) i] * reference[(size_t) i];
        }
        ASSERT_GT (power, 0.0);
        const double gain = dot / power;
        double worst = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = from; i < to; ++i)
                worst = juce::jmax (worst, std::abs (out.getSample (ch, i) - gain * reference[(size_t) i]));

        // Float rounding of a 0.4 signal is near 1e-7; any other read (another
        // kernel, a dropped or doubled frame, a wrong ratio) is far above 1e-5.
        EXPECT_LT (worst / (gain * amplitude), 1.0e-5) << "ratio " << ratio;
        if (firstGain == 0.0)
            firstGain = gain;
        EXPECT_NEAR (gain / firstGain, 1.0, 1.0e-5) << "the level moved with the pitch or the rate";
    }
}

// Where a sound asks for a fade there is no step larger than the signal's own
// steepest: a note started at a peak of its sample, note-offs with a release
// anywhere in the block, a controller jumping the volume or the pan (their
// 64-sample ramps), and the sustain pedal letting go of many notes at once.
// The cuts the sound asks for (a stolen player, "fast" silencing) do step:
// they show the measure hears a click.
TEST (OBSoundQualityTest, FadesAreSmoothWhereTheSoundAsksForThemAndCutsStep)
{
    constexpr double rate = 44100.0, hz = 100.0, amplitude = 0.4;
    constexpr int block = 512;
    // 100 Hz, so a 64-sample fade is far steeper than the tone itself, and
    // events 2.5 ms past a multiple of 10 ms meet the tone at a peak.
    auto sine = [] (int, int i) { return (float) (amplitude * std::sin (twoPi * hz * i / rate)); };
    const juce::String soundAt = "<groups><group %GROUP%><sample path=\"sine.wav\" rootNote=\"60\" attack=\"0\" %SAMPLE%/></group></groups>";
    auto body = [&] (const char* group, const char* sample, const char* before = "")
    {
        return juce::String (before) + soundAt.replace ("%GROUP%", group).replace ("%SAMPLE%", sample);
    };
    auto at = [] (double seconds, const juce::MidiMessage& m) { return m.withTimeStamp (seconds); };

    struct Case
    {
        const char* name;
        juce::String preset;
        std::function<juce::MidiMessageSequence()> events;
        double from, to;    // seconds measured
        bool cut;           // the sound asks for a cut here
        int maxVoices = 100;
    };

    auto noteOffAt = [&] (int offset)
    {
        return [=]
        {
            juce::MidiMessageSequence e;
            e.addEvent (at (0.0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127)));
            e.addEvent (at ((26 * block + offset) / rate, juce::MidiMessage::noteOff (1, 60)));
            return e;
        };
    };
    auto controllerJump = [&] (int from, int to)
    {
        return [=]
        {
            juce::MidiMessageSequence e;
            e.addEvent (at (0.0, juce::MidiMessage::controllerEvent (1, 20, from)));
            e.addEvent (at (0.0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127)));
            e.addEvent (at (0.3025, juce::MidiMessage::controllerEvent (1, 20, to)));
            e.addEvent (at (0.5, juce::MidiMessage::noteOff (1, 60)));
            return e;
        };
    };

    const Case cases[] = {
        { "note started at a peak of its sample", body ("", "start=\"110\" release=\"0.05\""),
          [&] { juce::MidiMessageSequence e; e.addEvent (at (0.0125, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127)));
                e.addEvent (at (0.3, juce::MidiMessage::noteOff (1, 60))); return e; }, 0.0, 0.1, false },
        { "released at a block's start", body ("", "release=\"0.02\""), noteOffAt (0), 0.25, 0.4, false },
        { "released mid-block", body ("", "release=\"0.02\""), noteOffAt (250), 0.25, 0.4, false },
        { "released on a block's last sample", body ("", "release=\"0.02\""), noteOffAt (511), 0.25, 0.4, false },
        { "volume jumped by a controller",
          body ("", "", "<midi><cc number=\"20\"><binding level=\"instrument\" type=\"amp\" parameter=\"AMP_VOLUME\"/></cc></midi>"),
          controllerJump (127, 0), 0.25, 0.4, false },
        { "group volume jumped by a controller",
          body ("", "", "<midi><cc number=\"20\"><binding level=\"group\" type=\"amp\" groupIndex=\"0\" parameter=\"AMP_VOLUME\"/></cc></midi>"),
          controllerJump (127, 0), 0.25, 0.4, false },
        { "pan jumped by a controller",
          body ("", "", "<midi><cc number=\"20\"><binding level=\"instrument\" type=\"amp\" parameter=\"PAN\"/></cc></midi>"),
          controllerJump (0, 127), 0.25, 0.4, false },
        { "sustain pedal lets go of twelve notes", body ("", "release=\"0.05\""),
          [&] { juce::MidiMessageSequence e; e.addEvent (at (0.0, juce::MidiMessage::controllerEvent (1, 64, 127)));
                for (int k = 0; k < 12; ++k)
                {
                    e.addEvent (at (0.001 * k, juce::MidiMessage::noteOn (1, 48 + k, (juce::uint8) 20)));
                    e.addEvent (at (0.05, juce::MidiMessage::noteOff (1, 48 + k)));
                }
                e.addEvent (at (0.3025, juce::MidiMessage::controllerEvent (1, 64, 0)));
                return e; }, 0.25, 0.5, false },
        { "a stolen player", body ("", "release=\"0.3\""),
          [&] { juce::MidiMessageSequence e; e.addEvent (at (0.0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127)));
                e.addEvent (at (0.3025, juce::MidiMessage::noteOn (1, 67, (juce::uint8) 1)));
                e.addEvent (at (0.5, juce::MidiMessage::noteOff (1, 60)));
                e.addEvent (at (0.5, juce::MidiMessage::noteOff (1, 67))); return e; }, 0.25, 0.4, true, 1 },
        { "\"fast\" silencing by a tag of polyphony 1",
          body ("tags=\"mono\"", "release=\"0.3\"", "<tags><tag name=\"mono\" polyphony=\"1\"/></tags>"),
          [&] { juce::MidiMessageSequence e; e.addEvent (at (0.0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127)));
                e.addEvent (at (0.3025, juce::MidiMessage::noteOn (1, 67, (juce::uint8) 1)));
                e.addEvent (at (0.5, juce::MidiMessage::noteOff (1, 60)));
                e.addEvent (at (0.5, juce::MidiMessage::noteOff (1, 67))); return e; }, 0.25, 0.4, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        obtest::EngineFixture f ("quality_fades", rate, block);
        f.writeSample ("sine.wav", (int) rate, sine);
        f.sampler().setMaxVoices (c.maxVoices);
        const auto out = renderPreset (f, c.preset, c.events(), optionsFor (rate, block, 0.3));
        ASSERT_EQ (f.sampler().getMaxVoices(), c.maxVoices);
        ASSERT_GT (out.getNumSamples(), (int) (c.to * rate));

        // The tone's own steepest step at the level it plays (measured over a
        // steady stretch before the event).
        float level = 0.0f;
        for (int i = (int) (0.15 * rate); i < (int) (0.25 * rate); ++i)
            level = juce::jmax (level, std::abs (out.getSample (0, i)), std::abs (out.getSample (1, i)));
        if (juce::String (c.name).startsWith ("note started"))
            level = out.getMagnitude (0, (int) (0.05 * rate), (int) (0.02 * rate));
        ASSERT_GT (level, 0.01f);
        const float ownStep = level * (float) (twoPi * hz / rate);

        float worst = 0.0f;
        int where = -1;
        for (int ch = 0; ch < 2; ++ch)
        {
            int w = -1;
            if (const float s = largestStep (out, ch, (int) (c.from * rate), (int) (c.to * rate), &w); s > worst)
            {
                worst = s;
                where = w;
            }
        }
        // A 64-sample fade of the whole level steps by level / 64, three times
        // the tone's own steepest here; a cut steps by most of the level.
        if (c.cut)
            EXPECT_GT (worst, 0.5f * level) << "at frame " << where;
        else
            EXPECT_LT (worst, 4.0f * ownStep) << "at frame " << where << ", level " << level;
    }
}

// The same render twice gives the same samples, bit for bit; and the same
// notes streamed from disk sound as they do from memory: a loop longer than
// the preload with its crossfade, a start inside the loop, transposed notes
// and a sound cut short by its end.
TEST (OBSoundQualityTest, RendersRepeatExactlyAndStreamingSoundsAsMemory)
{
    constexpr double rate = 44100.0;
    constexpr int frames = 3 * 44100;
    juce::Random random (7);
    std::vector<float> noise ((size_t) frames);
    for (auto& v : noise)
        v = (random.nextFloat() - 0.5f) * 0.3f;

    struct Case { const char* name; const char* sample; const char* notes; };
    const Case cases[] = {
        { "long loop, equal-power crossfade", "loopStart=\"30000\" loopEnd=\"100000\" loopCrossfade=\"2000\"",
          "60:127@0.0-4.0,67:100@0.5-3.0,55:90@1.0-1.5" },
        { "long loop, linear crossfade", "loopStart=\"30000\" loopEnd=\"100000\" loopCrossfade=\"3000\" loopCrossfadeMode=\"linear\"",
          "60:127@0.0-4.0,72:100@0.5-3.0" },
        { "start inside the loop", "start=\"50000\" loopStart=\"30000\" loopEnd=\"100000\" loopCrossfade=\"1000\"",
          "60:127@0.0-3.0,48:100@0.2-3.0" },
        { "short loop inside the preload", "loopStart=\"1000\" loopEnd=\"3000\" loopCrossfade=\"500\"",
          "60:127@0.0-2.0,79:100@0.3-1.0" },
        { "no loop, an end", "end=\"90000\"", "60:127@0.0-3.0,84:100@0.2-3.0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto renderIn = [&] (int engineMode)
        {
            obtest::EngineFixture f ("quality_repeat", rate, 512);
            OBTestSamples::Spec layout;
            layout.channels = 2;
            layout.frames = frames;
            layout.bits = 24;
            OBTestSamples::write (f.folder.getChildFile ("noise.wav"), OBTestSamples::Format::wav, layout,
                                  [&] (int ch, int i) { return ch == 0 ? noise[(size_t) i] : (float) (0.3 * std::sin (twoPi * 330.0 * i / rate)); });
            return renderPreset (f, juce::String ("<groups><group><sample path=\"noise.wav\" rootNote=\"60\" attack=\"0\" release=\"0.05\" ")
                                        + c.sample + "/></group></groups>",
                                 notesFrom (c.notes), optionsFor (rate, 512, 0.2, engineMode));
        };

        const auto memory = renderIn (1);
        const auto again = renderIn (1);
        const auto streamed = renderIn (2);
        ASSERT_GT (memory.getNumSamples(), (int) rate);
        ASSERT_EQ (again.getNumSamples(), memory.getNumSamples());
        ASSERT_EQ (streamed.getNumSamples(), memory.getNumSamples());
        ASSERT_GT (memory.getMagnitude (0, 0, memory.getNumSamples()), 0.05f);

        float differsAgain = 0.0f, differsStreamed = 0.0f;
        int where = -1;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < memory.getNumSamples(); ++i)
            {
                differsAgain = juce::jmax (differsAgain, std::abs (again.getSample (ch, i) - memory.getSample (ch, i)));
                if (const float d = std::abs (streamed.getSample (ch, i) - memory.getSample (ch, i)); d > differsStreamed)
                {
                    differsStreamed = d;
                    where = i;
                }
            }
        EXPECT_EQ (differsAgain, 0.0f);
        EXPECT_LT (differsStreamed, 1.0e-5f) << "at frame " << where;
    }
}

// A sound designer moving one session from rate to rate and block size to
// block size: after each change the instrument (every effect in a group and
// on the bus, voice modulators sweeping filters past half the rate, a
// key-started sequence, a sample recorded at 48 kHz and a 48 kHz impulse
// response) renders exactly what a freshly made processor renders there,
// and the sample keeps its pitch at every rate.
TEST (OBSoundQualityTest, ARateChangeRendersWhatAFreshProcessorRendersAtTheNewRate)
{
    constexpr double fileRate = 48000.0;
    const juce::String body = R"(
  <groups attack="0.01" decay="0.1" sustain="0.6" release="0.2">
    <group>
      <sample path="a440.wav" rootNote="69" loopEnabled="true" loopStart="1000" loopEnd="40000" loopCrossfade="500"/>
      <effects>
        <effect type="lowpass" frequency="3000" resonance="4"/>
        <effect type="peak" frequency="2000" q="2" gain="2"/>
        <effect type="lowpass_1pl" frequency="8000"/>
        <effect type="wave_shaper" drive="2" driveBoost="0.2" outputLevel="0.5"/>
        <effect type="wave_folder" drive="2" threshold="0.5"/>
      </effects>
    </group>
  </groups>
  <effects>
    <effect type="chorus" mix="0.3"/>
    <effect type="phaser" mix="0.3"/>
    <effect type="delay" wetLevel="0.3" delayTime="10" delayTimeIsMusical="true" feedback="0.4"/>
    <effect type="reverb" wetLevel="0.2"/>
    <effect type="convolution" irFile="ir.wav" mix="0.3"/>
    <effect type="lowpass" frequency="5000" resonance="5"/>
  </effects>
  <modulators>
    <lfo shape="sine" frequency="5" scope="voice"><binding level="group" type="effect" effectIndex="0" parameter="FX_FILTER_FREQUENCY" translation="linear" translationOutputMin="100" translationOutputMax="400000"/></lfo>
    <envelope attack="0.2" decay="0.3" sustain="0.5" release="0.3" scope="voice"><binding level="group" type="effect" effectIndex="1" parameter="FX_FILTER_FREQUENCY" translation="linear" translationOutputMin="100" translationOutputMax="90000"/></envelope>
  </modulators>
  <noteSequences><sequence rate="16" length="4"><note position="0" note="76" length="1"/><note position="2" note="79" length="1"/></sequence></noteSequences>
  <midi><note number="60"><binding level="instrument" type="sequence" position="0" parameter="SEQUENCE_PLAY"/></note></midi>)";
    const auto events = notesFrom ("69:100@0.0-0.6,72:90@0.3-0.7,60:100@0.1-0.8");

    auto writeFiles = [&] (const juce::File& folder)
    {
        OBTestSamples::Spec tone;
        tone.sampleRate = fileRate;
        tone.frames = 48000;
        tone.bits = 24;
        OBTestSamples::write (folder.getChildFile ("a440.wav"), OBTestSamples::Format::wav, tone,
                              [] (int, int i) { return (float) (0.3 * std::sin (twoPi * 440.0 * i / 48000.0)); });
        OBTestSamples::Spec ir = tone;
        ir.frames = 14400;
        OBTestSamples::write (folder.getChildFile ("ir.wav"), OBTestSamples::Format::wav, ir,
                              [] (int, int i) { return i == 0 ? 0.6f : i == 4800 ? 0.3f : 0.0f; });
    };

    // Offline, as a bounce renders: the convolution's tail is waited for, so
    // every render is exact.
    obtest::EngineFixture moved ("quality_rate_moved", 44100.0, 64);
    moved.processor->setNonRealtime (true);
    writeFiles (moved.folder);
    const auto movedOut = [&] (double rate, int block)
    {
        auto& p = *moved.processor;
        p.releaseResources();
        p.setRateAndBufferSizeDetails (rate, block);
        p.prepareToPlay (rate, block);
        OBOfflineRender renderer (p);
        return renderer.render (events, optionsFor (rate, block, 0.3));
    };
    const auto firstOut = renderPreset (moved, body, events, optionsFor (44100.0, 64, 0.3));
    ASSERT_GT (firstOut.getNumSamples(), 0);

    const std::pair<double, int> sessions[] = { { 8000.0, 7 }, { 384000.0, 4096 }, { 11025.0, 1 }, { 192000.0, 512 }, { 44100.0, 64 } };
    for (const auto& [rate, block] : sessions)
    {
        SCOPED_TRACE (juce::String (rate) + " Hz, blocks of " + juce::String (block));
        const auto after = movedOut (rate, block);

        obtest::EngineFixture fresh ("quality_rate_fresh", rate, block);
        fresh.processor->setNonRealtime (true);
        writeFiles (fresh.folder);
        const auto expected = renderPreset (fresh, body, events, optionsFor (rate, block, 0.3));
        ASSERT_EQ (after.getNumSamples(), expected.getNumSamples());
        ASSERT_GT (expected.getMagnitude (0, 0, expected.getNumSamples()), 0.05f);

        float worst = 0.0f;
        int where = -1;
        bool finite = true;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < after.getNumSamples(); ++i)
            {
                finite = finite && std::isfinite (after.getSample (ch, i));
                if (const float d = std::abs (after.getSample (ch, i) - expected.getSample (ch, i)); d > worst)
                {
                    worst = d;
                    where = i;
                }
            }
        EXPECT_TRUE (finite);
        EXPECT_EQ (worst, 0.0f) << "at frame " << where;
        // Before the sequence's first note (at 0.1 s) only the 440 Hz key sounds.
        const int from = (int) (0.03 * rate), length = (int) (0.06 * rate);
        EXPECT_NEAR (obtest::measureFundamental (after.getReadPointer (0, from), length, rate), 440.0, 1.0);
    }
}
