// Switching presets in the middle of a phrase: notes sounding at the switch,
// a key or the sustain pedal held through it, notes struck while the new
// samples are read, the controllers the keyboard sent before it, and the new
// preset's first note straight after the load. Blocks are rendered on a
// thread of their own, the way a host's audio thread does.
#include <JuceHeader.h>
#include <gtest/gtest.h>
#include "files/OBFileManager.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBEngineStatusCounters.h"
#include "support/OBMessagePump.h"
#include "support/OBProcessorTestSupport.h"
#include "support/OBTestSamples.h"

#include <thread>
#include <vector>

namespace
{
    constexpr int blockSize = 256;
    constexpr double sampleRate = 48000.0;

    bool pump (int milliseconds, const std::function<bool()>& done = {}) { return obPumpMessages (milliseconds, done); }

    // What a run of blocks gave: the loudest sample of each block and the
    // voices sounding after the last one.
    struct Take
    {
        std::vector<float> peaks;
        int voices = 0;
        int players = 0;
        float peak() const { float m = 0.0f; for (auto p : peaks) m = juce::jmax (m, p); return m; }
        float tail (int from) const { float m = 0.0f; for (size_t i = (size_t) from; i < peaks.size(); ++i) m = juce::jmax (m, peaks[i]); return m; }
    };

    Take render (OBAudioProcessor& p, int blocks, const std::vector<juce::MidiMessage>& atStart = {})
    {
        Take take;
        std::thread t ([&]
        {
            juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), blockSize);
            for (int n = 0; n < blocks; ++n)
            {
                juce::MidiBuffer midi;
                if (n == 0)
                    for (auto& m : atStart)
                        midi.addEvent (m, 0);
                buffer.clear();
                p.processBlock (buffer, midi);
                float peak = 0.0f;
                for (int ch = 0; ch < juce::jmin (2, buffer.getNumChannels()); ++ch)
                    peak = juce::jmax (peak, buffer.getMagnitude (ch, 0, blockSize));
                take.peaks.push_back (peak);
            }
            take.voices = p.getEngineStatus().activeVoices.load();
            take.players = p.getEngineStatus().busyWavePlayers.load();
        });
        t.join();
        return take;
    }

    using juce::MidiMessage;

    struct OBPresetSwitchWhilePlayingTest : public ::testing::Test
    {
        void SetUp() override
        {
            obtest::removeGlobalSettings();
            folder = OBTestSamples::makeFolder ("preset_switch_while_playing");
            OBTestSamples::Spec looped;
            looped.frames = 48000;
            looped.loopStart = 100;
            looped.loopEnd = 47000;
            for (auto name : { "a", "b" })
                OBTestSamples::write (folder.getChildFile (juce::String ("Samples/") + name + ".wav"),
                                      OBTestSamples::Format::wav, looped);
            OBTestSamples::Spec once;
            once.frames = 12000;
            OBTestSamples::write (folder.getChildFile ("Samples/a_release.wav"), OBTestSamples::Format::wav, once);

            // The old preset sounds on key-down and again on let-go.
            oldPreset = write ("Old.obpreset", R"(<Ombrellophone>
  <groups attack="0" release="0.05">
    <group><sample path="Samples/a.wav" rootNote="60" loNote="0" hiNote="127" loopEnabled="true"/></group>
    <group trigger="release"><sample path="Samples/a_release.wav" rootNote="60" loNote="0" hiNote="127"/></group>
  </groups>
</Ombrellophone>)");
            newPreset = write ("New.obpreset", R"(<Ombrellophone>
  <groups attack="0" release="0.05">
    <group><sample path="Samples/b.wav" rootNote="60" loNote="0" hiNote="127" loopEnabled="true"/></group>
  </groups>
</Ombrellophone>)");

            processor = std::make_unique<OBAudioProcessor>();
            processor->prepareToPlay (sampleRate, blockSize);
            pump (20);
            load (oldPreset);
        }

        void TearDown() override
        {
            processor.reset();
            pump (20);
            obtest::removeGlobalSettings();
        }

        juce::File write (const juce::String& name, const juce::String& xml)
        {
            auto f = folder.getChildFile (name);
            f.replaceWithText (xml);
            return f;
        }

        bool ready()
        {
            auto& state = processor->getFileManager().getLoadState();
            return state.status.load() == OBLoadingProgress::complete && ! state.reading.load()
                   && processor->getFileManager().getNumWaitingSounds() == 0;
        }

        void load (const juce::File& f, bool wait = true)
        {
            processor->getFileManager().loadPresetFile (juce::URL (f), juce::URL (f), {}, false, OBLoadOrigin::user);
            if (wait)
                ASSERT_TRUE (pump (20000, [this] { return ready(); })) << f.getFileName() << " did not load";
        }

        // Renders until every voice has ended (generously), returning whether it did.
        bool fallsSilent()
        {
            for (int i = 0; i < 400; ++i)
                if (auto t = render (*processor, 4); t.voices == 0 && t.players == 0 && t.peaks.back() == 0.0f)
                    return true;
            return false;
        }

        juce::File folder, oldPreset, newPreset;
        std::unique_ptr<OBAudioProcessor> processor;
    };
}

TEST_F (OBPresetSwitchWhilePlayingTest, AKeyHeldThroughTheSwitchEndsWithTheOldPresetAndLeavesNothingBehind)
{
    // In the old preset a let-go sounds its release sample.
    render (*processor, 4, { MidiMessage::noteOn (1, 62, (juce::uint8) 100) });
    ASSERT_GT (render (*processor, 8, { MidiMessage::noteOff (1, 62) }).tail (4), 1.0e-3f);
    ASSERT_TRUE (fallsSilent());

    ASSERT_GT (render (*processor, 8, { MidiMessage::noteOn (1, 60, (juce::uint8) 100) }).peak(), 1.0e-3f);

    load (newPreset);
    auto during = render (*processor, 8);
    EXPECT_EQ (during.voices, 0) << "the old note still has a voice in the new preset";
    EXPECT_EQ (during.tail (1), 0.0f) << "the old note is heard after the switch";

    // Letting go of the key now plays nothing: the old preset's release
    // sample is gone, and the new preset never heard the key go down.
    auto letGo = render (*processor, 8, { MidiMessage::noteOff (1, 60) });
    EXPECT_EQ (letGo.peak(), 0.0f);
    EXPECT_EQ (letGo.voices, 0);

    // The new preset's first note sounds at once and ends when let go.
    auto first = render (*processor, 4, { MidiMessage::noteOn (1, 60, (juce::uint8) 100) });
    EXPECT_GT (first.peaks.front(), 1.0e-3f);
    render (*processor, 1, { MidiMessage::noteOff (1, 60) });
    EXPECT_TRUE (fallsSilent()) << "the new preset's note hangs";
}

TEST_F (OBPresetSwitchWhilePlayingTest, ThePedalHeldThroughTheSwitchStillHoldsAndReleasesTheNewPresetsNotes)
{
    render (*processor, 4, { MidiMessage::noteOn (1, 60, (juce::uint8) 100), MidiMessage::controllerEvent (1, 64, 127) });
    render (*processor, 4, { MidiMessage::noteOff (1, 60) });

    load (newPreset);
    EXPECT_EQ (render (*processor, 4).voices, 0) << "a note the pedal held goes on in the new preset";

    // The foot is still down: a note struck and let go in the new preset
    // sounds on until the pedal comes up, and then ends.
    render (*processor, 2, { MidiMessage::noteOn (1, 64, (juce::uint8) 100) });
    auto held = render (*processor, 8, { MidiMessage::noteOff (1, 64) });
    EXPECT_GT (held.tail (4), 1.0e-3f) << "the pedal no longer holds after the switch";

    render (*processor, 1, { MidiMessage::controllerEvent (1, 64, 0) });
    EXPECT_TRUE (fallsSilent()) << "a note sustained across the switch hangs";
}

TEST_F (OBPresetSwitchWhilePlayingTest, NotesStruckWhileTheNewPresetLoadsNeverHang)
{
    load (newPreset, false);
    // Keys go down and up while the samples are read; some may find no
    // sound yet, none may stay on. One is held past the end of the load.
    render (*processor, 1, { MidiMessage::noteOn (1, 40, (juce::uint8) 90) });
    for (int i = 0; i < 12; ++i)
    {
        render (*processor, 1, { MidiMessage::noteOn (1, 48 + i, (juce::uint8) 90) });
        render (*processor, 1, { MidiMessage::noteOff (1, 48 + i) });
    }
    ASSERT_TRUE (pump (20000, [this] { return ready(); }));
    render (*processor, 4);
    render (*processor, 1, { MidiMessage::noteOff (1, 40) });
    EXPECT_TRUE (fallsSilent());

    render (*processor, 1, { MidiMessage::noteOn (1, 60, (juce::uint8) 100) });
    EXPECT_GT (render (*processor, 2).peak(), 1.0e-3f) << "the first note after the load is silent";
    render (*processor, 1, { MidiMessage::noteOff (1, 60) });
    EXPECT_TRUE (fallsSilent());
}

TEST_F (OBPresetSwitchWhilePlayingTest, ControllersSentBeforeTheSwitchStillCountAfterIt)
{
    render (*processor, 1, { MidiMessage::controllerEvent (1, 1, 90), MidiMessage::controllerEvent (1, 11, 40) });
    load (newPreset);
    EXPECT_EQ (processor->getSampler().getControllerValue (1), 90);
    EXPECT_EQ (processor->getSampler().getControllerValue (11), 40);
}

TEST_F (OBPresetSwitchWhilePlayingTest, AStreamStillCatchingUpAtTheSwitchIsNeverHeardInTheNewPreset)
{
    // Long samples streamed from disk with the smallest buffers: the old one
    // positive, the new one negative, so any old frame shows in the sign.
    OBTestSamples::Spec longSample;
    longSample.frames = 200000;
    OBTestSamples::write (folder.getChildFile ("Samples/a.wav"), OBTestSamples::Format::wav, longSample,
                          [] (int, int) { return 0.5f; });
    OBTestSamples::write (folder.getChildFile ("Samples/b.wav"), OBTestSamples::Format::wav, longSample,
                          [] (int, int) { return -0.25f; });
    processor->setEngineSettings (64, false, 2, 0, 0);
    load (oldPreset);

    render (*processor, 40, { MidiMessage::noteOn (1, 60, (juce::uint8) 127), MidiMessage::noteOn (1, 67, (juce::uint8) 127) });
    load (newPreset);

    float highest = 0.0f, lowest = 0.0f;
    std::thread t ([&]
    {
        juce::AudioBuffer<float> buffer (processor->getTotalNumOutputChannels(), blockSize);
        for (int n = 0; n < 200; ++n)
        {
            juce::MidiBuffer midi;
            if (n == 0)
                midi.addEvent (MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);
            buffer.clear();
            processor->processBlock (buffer, midi);
            for (int i = 0; i < blockSize; ++i)
            {
                highest = juce::jmax (highest, buffer.getSample (0, i));
                lowest = juce::jmin (lowest, buffer.getSample (0, i));
            }
        }
    });
    t.join();
    EXPECT_LT (lowest, -1.0e-3f) << "the new preset's note is silent";
    EXPECT_LE (highest, 1.0e-4f) << "the old preset's stream is heard in the new one";
}

TEST_F (OBPresetSwitchWhilePlayingTest, AHostRestoringAnotherStateWhileAKeyIsHeldLeavesNoNoteOfTheOldOne)
{
    juce::MemoryBlock newState;
    load (newPreset);
    processor->getStateInformation (newState);
    load (oldPreset);

    render (*processor, 4, { MidiMessage::noteOn (1, 60, (juce::uint8) 100) });
    auto& fm = processor->getFileManager();
    processor->setStateInformation (newState.getData(), (int) newState.getSize());
    ASSERT_TRUE (pump (20000, [&] { return fm.getLoadState().loadOrigin.load() == OBLoadOrigin::startUp && ready(); }));
    ASSERT_EQ (processor->getSampler().getNumSounds(), 1) << "the restored state is not the one loaded";
    EXPECT_EQ (render (*processor, 4).voices, 0);

    auto letGo = render (*processor, 8, { MidiMessage::noteOff (1, 60) });
    EXPECT_EQ (letGo.peak(), 0.0f) << "the old preset's release sample sounds after the restore";
    render (*processor, 1, { MidiMessage::noteOn (1, 60, (juce::uint8) 100) });
    EXPECT_GT (render (*processor, 2).peak(), 1.0e-3f);
    render (*processor, 1, { MidiMessage::noteOff (1, 60) });
    EXPECT_TRUE (fallsSilent());
}

TEST_F (OBPresetSwitchWhilePlayingTest, LettingGoAfterTheSwitchPlaysNoReleaseForTheOldNotes)
{
    // The preset chosen again (or another with release samples): the notes
    // of the old one are gone, so neither the key nor the pedal let up
    // after the switch sounds a release sample.
    struct Case { const char* what; bool pedal; };
    for (auto c : { Case { "key let go", false }, Case { "pedal let up", true } })
    {
        SCOPED_TRACE (c.what);
        std::vector<MidiMessage> down { MidiMessage::noteOn (1, 60, (juce::uint8) 100) };
        if (c.pedal)
            down.push_back (MidiMessage::controllerEvent (1, 64, 127));
        render (*processor, 4, down);
        if (c.pedal)
            render (*processor, 4, { MidiMessage::noteOff (1, 60) });
        load (oldPreset);
        auto up = render (*processor, 8, { c.pedal ? MidiMessage::controllerEvent (1, 64, 0) : MidiMessage::noteOff (1, 60) });
        EXPECT_EQ (up.peak(), 0.0f);
        EXPECT_EQ (up.voices, 0);
        ASSERT_TRUE (fallsSilent());
    }
}
