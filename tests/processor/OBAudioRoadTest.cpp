#include <JuceHeader.h>
#include <set>
#include <gtest/gtest.h>
#include "instrument_ui/OBModWheelSlider.h"
#include "instrument_ui/OBPitchBendSlider.h"
#include "processor/OBAudioProcessor.h"
#include "support/OBProcessorTestSupport.h"

namespace
{
    constexpr int blockSize = 256;
    constexpr double sampleRate = 48000.0;

    // A processor whose sampler holds one voice of a known loudness.
    struct Rig
    {
        explicit Rig (float voiceLevel = 0.25f, std::initializer_list<std::pair<const char*, const char*>> settings = {})
        {
            obtest::writeGlobalSettings (settings);
            processor = std::make_unique<OBAudioProcessor>();
            voice = new obtest::ConstantVoice (voiceLevel);
            processor->getSampler().clearVoices(); // the test voice alone takes the notes
            processor->getSampler().addVoice (voice);
            processor->setPlayHead (&playHead);
            processor->prepareToPlay (sampleRate, blockSize);
        }
        ~Rig()
        {
            processor.reset();
            obtest::removeGlobalSettings();
        }

        juce::MidiBuffer run (juce::MidiBuffer in, int channels = 2, bool bypassed = false)
        {
            juce::AudioBuffer<float> buffer (channels, blockSize);
            buffer.clear();
            buffer.setSample (0, 0, 0.9f); // host garbage the road must clear
            if (bypassed)
                processor->processBlockBypassed (buffer, in);
            else
                processor->processBlock (buffer, in);
            output.makeCopyOf (buffer);
            return in;
        }

        float peak (int ch) const { return ch < output.getNumChannels() ? output.getMagnitude (ch, 0, blockSize) : 0.0f; }

        obtest::FakePlayHead playHead;
        std::unique_ptr<OBAudioProcessor> processor;
        obtest::ConstantVoice* voice = nullptr;
        juce::AudioBuffer<float> output;
    };

    juce::MidiBuffer noteOn (int channel = 1, int note = 60)
    {
        juce::MidiBuffer m;
        m.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100), 10);
        return m;
    }

    // A voice that sounds on every output bus at once: bus b at (b + 1) / 100,
    // aux 4 louder than full scale.
    struct EveryBusVoice : obtest::ConstantVoice
    {
        EveryBusVoice() : obtest::ConstantVoice (0.0f) {}
        void renderNextBlock (juce::AudioBuffer<float>& out, int start, int num) override
        {
            if (! isActive())
                return;
            for (int ch = 0; ch < out.getNumChannels(); ++ch)
                for (int i = start; i < start + num; ++i)
                    out.addSample (ch, i, levelOfBus (ch / 2));
        }
        static float levelOfBus (int bus) { return bus == 4 ? 3.0f : (float) (bus + 1) / 100.0f; }
    };

    // The processor's layout with the main output as given and the aux
    // outputs listed on (stereo), the others off.
    juce::AudioProcessor::BusesLayout layoutWithAux (const OBAudioProcessor& processor, std::initializer_list<int> auxOn,
                                                     juce::AudioChannelSet main = juce::AudioChannelSet::stereo())
    {
        auto layout = processor.getBusesLayout();
        layout.outputBuses.getReference (0) = main;
        for (int bus = 1; bus < layout.outputBuses.size(); ++bus)
            layout.outputBuses.getReference (bus) = juce::AudioChannelSet::disabled();
        for (const int bus : auxOn)
            layout.outputBuses.getReference (bus) = juce::AudioChannelSet::stereo();
        return layout;
    }
}

TEST (OBAudioRoad, MidiInAudioOutTable)
{
    struct Case
    {
        const char* name;
        float voiceLevel;
        bool reading;
        bool midiOut;
        bool expectSound;
    };
    const Case cases[] = {
        { "plays a note",                 0.25f, false, false, true },
        { "silent while a preset is read", 0.25f, true,  false, false },
        { "midi out kept when enabled",   0.25f, false, true,  true },
        { "silent and midi out enabled",  0.25f, true,  true,  false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (c.voiceLevel, { { "midiOutputEnabled", c.midiOut ? "1" : "0" } });
        EXPECT_EQ (rig.processor->isMidiOutputEnabled(), c.midiOut);
        rig.processor->getFileManager().getLoadState().reading = c.reading;

        const auto out = rig.run (noteOn());

        EXPECT_EQ (out.getNumEvents(), c.midiOut ? 1 : 0);
        if (c.expectSound)
        {
            // The limiter adds its make-up gain; it never takes the level down here.
            EXPECT_GE (rig.peak (0), c.voiceLevel);
            EXPECT_LE (rig.peak (0), 1.0f);
            EXPECT_FLOAT_EQ (rig.output.getSample (0, 0), 0.0f); // note starts at sample 10
            EXPECT_GT (rig.output.getSample (0, 10), 0.0f);
        }
        else
        {
            EXPECT_EQ (rig.peak (0), 0.0f);
            EXPECT_EQ (rig.peak (1), 0.0f);
        }
    }
}

TEST (OBAudioRoad, LevelsAreMeasuredAfterTheLimiterAndHeldWhileReading)
{
    Rig rig (2.0f); // +6 dB into the limiter
    auto& status = rig.processor->getEngineStatus();

    rig.run (noteOn());
    rig.run ({});
    EXPECT_LE (rig.peak (0), 1.0001f);
    EXPECT_FLOAT_EQ (status.leftLevel.load(), rig.peak (0));
    EXPECT_FLOAT_EQ (status.rightLevel.load(), rig.peak (1));
    EXPECT_GT (status.leftLevel.load(), 0.0f);
    EXPECT_LT (status.leftLevel.load(), 2.0f);

    const auto held = status.leftLevel.load();
    rig.processor->getFileManager().getLoadState().reading = true;
    rig.run ({});
    EXPECT_EQ (rig.peak (0), 0.0f);
    EXPECT_FLOAT_EQ (status.leftLevel.load(), held);

    rig.processor->getFileManager().getLoadState().reading = false;
    rig.run ({}, 1); // one channel: the right level is 0
    EXPECT_GT (status.leftLevel.load(), 0.0f);
    EXPECT_EQ (status.rightLevel.load(), 0.0f);
}

TEST (OBAudioRoad, OnScreenKeyboardNotesReachTheSamplerAndTheMidiOutput)
{
    for (bool midiOut : { false, true })
    {
        Rig rig (0.25f, { { "midiOutputEnabled", midiOut ? "1" : "0" } });
        rig.processor->getKeyboardState().noteOn (1, 64, 0.8f);
        const auto out = rig.run ({});
        EXPECT_EQ (rig.voice->starts, 1);
        EXPECT_GE (rig.peak (0), 0.25f);
        EXPECT_EQ (out.getNumEvents(), midiOut ? 1 : 0);
    }
}

TEST (OBAudioRoad, MidiOutputFollowsTheSettingAtOnce)
{
    Rig rig;
    EXPECT_EQ (rig.run (noteOn()).getNumEvents(), 0);
    rig.processor->setMidiOutputEnabled (true);
    EXPECT_EQ (rig.run (noteOn (1, 62)).getNumEvents(), 1);
    rig.processor->setMidiOutputEnabled (false);
    // Nothing of the new note; the host hears the held one end.
    const auto out = rig.run (noteOn (1, 63));
    ASSERT_EQ (out.getNumEvents(), 1);
    EXPECT_TRUE ((*out.begin()).getMessage().isNoteOff());
    EXPECT_EQ ((*out.begin()).getMessage().getNoteNumber(), 62);
    EXPECT_EQ (rig.run (noteOn (1, 64)).getNumEvents(), 0);
}

// A producer records the instrument's MIDI output and switches it off while
// keys are held: the host hears the end of every note it was sent (played
// into it, on the on-screen keyboard or by a sequence), once, and nothing
// of the notes that had ended.
TEST (OBAudioRoad, SwitchingMidiOutputOffEndsTheNotesTheHostHolds)
{
    Rig rig (0.25f, { { "midiOutputEnabled", "1" } });
    rig.playHead.set (120.0, true);
    auto preset = juce::ValueTree::fromXml ("<Ombrellophone><noteSequences><sequence rate=\"4\" length=\"8\">"
                                            "<note position=\"0\" note=\"72\" length=\"8\"/>"
                                            "</sequence></noteSequences></Ombrellophone>");
    rig.processor->getValueTreeState().replaceState (preset);
    rig.processor->getInstrument().refreshChildTrees();
    OBSequencePlayer::Settings run;
    run.loopMode = OBSequencePlayer::LoopMode::forward;
    ASSERT_TRUE (rig.processor->getSequenceManager().startSequence (0, true, "held", run));

    juce::MidiBuffer in;
    in.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 5);   // held
    in.addEvent (juce::MidiMessage::noteOn (3, 61, (juce::uint8) 100), 6);   // ended below
    in.addEvent (juce::MidiMessage::noteOn (2, 62, (juce::uint8) 100), 7);   // held, another channel
    rig.processor->getKeyboardState().noteOn (1, 64, 0.8f);                 // held on the on-screen keyboard
    EXPECT_EQ (rig.run (in).getNumEvents(), 5);
    juce::MidiBuffer off;
    off.addEvent (juce::MidiMessage::noteOn (3, 61, (juce::uint8) 0), 9);    // a note-off in disguise
    EXPECT_EQ (rig.run (off).getNumEvents(), 1);

    rig.processor->setMidiOutputEnabled (false);
    std::set<std::pair<int, int>> ended;
    for (const auto m : rig.run ({}))
    {
        const auto message = m.getMessage();
        EXPECT_TRUE (message.isNoteOff()) << message.getDescription();
        EXPECT_EQ (m.samplePosition, 0);
        EXPECT_TRUE (ended.emplace (message.getChannel(), message.getNoteNumber()).second) << message.getDescription();
    }
    const std::set<std::pair<int, int>> expected { { 1, 60 }, { 2, 62 }, { 1, 64 }, { 1, 72 } };
    EXPECT_EQ (ended, expected);

    // From then on the host hears nothing, the keys' own note-offs neither.
    rig.processor->getKeyboardState().noteOff (1, 64, 0.0f);
    juce::MidiBuffer release;
    release.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
    EXPECT_EQ (rig.run (release).getNumEvents(), 0);
    EXPECT_EQ (rig.run ({}).getNumEvents(), 0);
}

// Notes ended under a pedal the host was sent down would ring on there, and
// a bend left off its centre would keep them out of tune: switching the
// output off lifts what is down and centres what is bent, nothing more.
TEST (OBAudioRoad, SwitchingMidiOutputOffLiftsThePedalsAndCentresTheBendTheHostHolds)
{
    Rig rig (0.25f, { { "midiOutputEnabled", "1" } });
    juce::MidiBuffer in;
    in.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 0);   // sustain down
    in.addEvent (juce::MidiMessage::controllerEvent (2, 66, 100), 1);   // sostenuto down
    in.addEvent (juce::MidiMessage::pitchWheel (3, 10000), 2);          // bent
    in.addEvent (juce::MidiMessage::pitchWheel (4, 12000), 3);          // bent, then centred
    in.addEvent (juce::MidiMessage::pitchWheel (4, 8192), 4);
    in.addEvent (juce::MidiMessage::controllerEvent (5, 64, 127), 5);   // down, then up
    in.addEvent (juce::MidiMessage::controllerEvent (5, 64, 0), 6);
    in.addEvent (juce::MidiMessage::controllerEvent (6, 64, 127), 7);   // down, then all reset
    in.addEvent (juce::MidiMessage::controllerEvent (6, 121, 0), 8);
    in.addEvent (juce::MidiMessage::controllerEvent (7, 1, 90), 9);     // a mod wheel stays as it is
    EXPECT_EQ (rig.run (in).getNumEvents(), in.getNumEvents());

    rig.processor->setMidiOutputEnabled (false);
    std::set<juce::String> sent;
    for (const auto m : rig.run ({}))
        EXPECT_TRUE (sent.insert (m.getMessage().getDescription()).second) << m.getMessage().getDescription();
    const std::set<juce::String> expected {
        juce::MidiMessage::controllerEvent (1, 64, 0).getDescription(),
        juce::MidiMessage::controllerEvent (2, 66, 0).getDescription(),
        juce::MidiMessage::pitchWheel (3, 8192).getDescription() };
    EXPECT_EQ (sent, expected);
    EXPECT_EQ (rig.run ({}).getNumEvents(), 0);

    // Switched on again, nothing is held until it is sent anew.
    rig.processor->setMidiOutputEnabled (true);
    rig.run ({});
    rig.processor->setMidiOutputEnabled (false);
    EXPECT_EQ (rig.run ({}).getNumEvents(), 0);
}

// A key the host holds while the next preset, which makes that key a
// switch and swallows it, loads: its note-off still reaches the host.
TEST (OBAudioRoad, ANoteTheHostHoldsEndsThoughTheNextPresetSwallowsItsKey)
{
    Rig rig (0.25f, { { "midiOutputEnabled", "1" } });
    const auto load = [&rig] (const char* xml)
    {
        auto& model = rig.processor->getInstrument();
        model.clear();
        model.loadFromValueTree (rig.processor->getSampler(), juce::ValueTree::fromXml (xml));
        model.getMessageThreadQueue().drain();
    };
    const auto keyswitch = "<Ombrellophone><midi><note note=\"36\" swallowNotes=\"1\">"
                           "<binding level=\"ui\" parameter=\"VALUE\"/></note></midi></Ombrellophone>";
    const auto one = [] (juce::MidiMessage m) { juce::MidiBuffer b; b.addEvent (m, 3); return b; };

    load ("<Ombrellophone/>");
    EXPECT_EQ (rig.run (one (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100))).getNumEvents(), 1);
    load (keyswitch);
    EXPECT_EQ (rig.run (one (juce::MidiMessage::noteOff (1, 36))).getNumEvents(), 1);

    // The switch itself stays in, both halves.
    EXPECT_EQ (rig.run (one (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100))).getNumEvents(), 0);
    EXPECT_EQ (rig.run (one (juce::MidiMessage::noteOff (1, 36))).getNumEvents(), 0);
}

TEST (OBAudioRoad, TempoComesFromThePlayHeadWith120AsFallback)
{
    Rig rig;
    auto& tempo = rig.processor->getTempoManager();
    EXPECT_FLOAT_EQ (tempo.getSampleRate(), (float) sampleRate);
    EXPECT_FLOAT_EQ (tempo.getSamplesPerBeatAt120(), 24000.0f);

    rig.playHead.set (90.0, true);
    rig.run ({});
    EXPECT_FLOAT_EQ (tempo.getTempo(), 90.0f);
    EXPECT_FLOAT_EQ (tempo.getSamplesPerBeat(), 32000.0f);
    EXPECT_TRUE (tempo.isPlaying());

    rig.playHead.set (1000.0, true);
    rig.run ({});
    EXPECT_FLOAT_EQ (tempo.getTempo(), 120.0f);

    rig.playHead.set (75.0, false);
    rig.run ({});
    rig.playHead.set ({}, false);
    rig.run ({});
    EXPECT_FLOAT_EQ (tempo.getTempo(), 120.0f);

    rig.processor->setPlayHead (nullptr);
    rig.playHead.set (75.0, false);
    rig.run ({});
    EXPECT_FLOAT_EQ (tempo.getTempo(), 120.0f);
}

TEST (OBAudioRoad, MidiInputChannelDecidesWhichNotesPlay)
{
    struct Case { const char* channel; int noteChannel; bool plays; };
    const Case cases[] = { { "0", 16, true }, { "0", 1, true }, { "5", 5, true }, { "5", 1, false }, { "5", 16, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("input channel ") + c.channel + ", note on " + juce::String (c.noteChannel));
        Rig rig (0.25f, { { "midiInputChannel", c.channel } });
        rig.run (noteOn (c.noteChannel));
        EXPECT_EQ (rig.voice->starts, c.plays ? 1 : 0);
    }

    // A new channel applies at once, without a restart.
    Rig rig;
    rig.processor->setMidiInputChannel (5);
    rig.run (noteOn (1));
    EXPECT_EQ (rig.voice->starts, 0);
    rig.run (noteOn (5));
    EXPECT_EQ (rig.voice->starts, 1);
}

// The on-screen keyboard and the wheels are the player's own input: they
// sound on whatever channel the instrument listens to (the zone's master
// channel in MPE), and a key held while the channel changes ends.
TEST (OBAudioRoad, OnScreenKeyboardAndWheelsPlayOnTheInputChannel)
{
    struct Case { const char* name; const char* mpe; const char* members; const char* channel; int heardOn; };
    const Case cases[] = {
        { "all channels", "0", "15", "0",  1 },
        { "channel 1",    "0", "15", "1",  1 },
        { "channel 2",    "0", "15", "2",  2 },
        { "channel 10",   "0", "15", "10", 10 },
        { "channel 16",   "0", "15", "16", 16 },
        { "mpe",          "1", "15", "2",  1 },
        { "mpe, no members, channel 5", "1", "0", "5", 5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (0.25f, { { "mpeEnabled", c.mpe }, { "numMPEChannels", c.members }, { "midiInputChannel", c.channel },
                          { "midiOutputEnabled", "1" } });
        auto& keys = rig.processor->getKeyboardState();
        OBPitchBendSlider bend { rig.processor->getPitchBendState() };
        OBModWheelSlider mod { rig.processor->getPitchBendState() };
        bend.setSize (20, 100);

        keys.noteOn (1, 60, 0.8f);
        rig.run ({});
        ASSERT_EQ (rig.voice->starts, 1);
        EXPECT_GT (rig.peak (0), 0.2f);
        EXPECT_EQ (rig.voice->getCurrentlyPlayingNote().midiChannel, c.heardOn);

        bend.setValue (1.0f, true);
        mod.setValue (1.0, juce::sendNotificationSync);
        const auto out = rig.run ({});
        EXPECT_GT (rig.voice->getCurrentlyPlayingNote().totalPitchbendInSemitones, 1.0);
        int wheelMessages = 0;
        for (const auto m : out)
            if (m.getMessage().isPitchWheel() || m.getMessage().isControllerOfType (1))
                wheelMessages += m.getMessage().getChannel() == c.heardOn ? 1 : 100;
        EXPECT_EQ (wheelMessages, 2);

        keys.noteOff (1, 60, 0.0f);
        rig.run ({});
        EXPECT_FALSE (rig.voice->isActive());
    }

    // A key held while the channel changes ends with the change; its
    // release on the new channel starts nothing.
    Rig rig (0.25f, { { "midiInputChannel", "2" } });
    auto& keys = rig.processor->getKeyboardState();
    keys.noteOn (1, 64, 0.8f);
    rig.run ({});
    ASSERT_TRUE (rig.voice->isActive());
    rig.processor->setMidiInputChannel (3);
    keys.noteOff (1, 64, 0.0f);
    rig.run ({});
    EXPECT_FALSE (rig.voice->isActive());
    keys.noteOn (1, 65, 0.8f);
    rig.run ({});
    EXPECT_EQ (rig.voice->getCurrentlyPlayingNote().midiChannel, 3);
    EXPECT_EQ (rig.voice->starts, 2);
}

TEST (OBAudioRoad, PrepareInitialisesEngineBuffersUnlessAPresetIsRead)
{
    Rig rig;
    auto& sampler = rig.processor->getSampler();
    const int before = sampler.resizeCount;

    sampler.buffersNeedInitialising = true;
    rig.processor->getFileManager().getLoadState().reading = true;
    rig.processor->prepareToPlay (44100.0, 512);
    EXPECT_TRUE (sampler.buffersNeedInitialising);
    EXPECT_EQ (sampler.resizeCount, before);

    rig.processor->getFileManager().getLoadState().reading = false;
    rig.processor->prepareToPlay (44100.0, 512);
    EXPECT_FALSE (sampler.buffersNeedInitialising);
    EXPECT_EQ (sampler.resizeCount, before + 1);
    EXPECT_FLOAT_EQ (rig.processor->getTempoManager().getSamplesPerBeatAt120(), 22050.0f);
}

TEST (OBAudioRoad, LevelsAreTheMainOutputsWhateverOtherOutputsAreOn)
{
    // The meter shows the main output: with a mono main output the host's
    // second channel is aux 1's left, which is not the main output's right.
    struct Case { const char* name; juce::AudioChannelSet main; std::initializer_list<int> auxOn; bool mainHasRight; };
    const Case cases[] = {
        { "stereo main, aux 1 and 3", juce::AudioChannelSet::stereo(), { 1, 3 }, true },
        { "mono main alone",          juce::AudioChannelSet::mono(),   {},       false },
        { "mono main, aux 1",         juce::AudioChannelSet::mono(),   { 1 },    false },
        { "mono main, aux 2 and 16",  juce::AudioChannelSet::mono(),   { 2, 16 }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        rig.processor->getSampler().clearVoices();
        rig.processor->getSampler().addVoice (new EveryBusVoice());
        ASSERT_TRUE (rig.processor->setBusesLayout (layoutWithAux (*rig.processor, c.auxOn, c.main)));
        rig.processor->prepareToPlay (sampleRate, blockSize);
        rig.run (noteOn(), rig.processor->getTotalNumOutputChannels());
        rig.run ({}, rig.processor->getTotalNumOutputChannels());

        const auto& status = rig.processor->getEngineStatus();
        EXPECT_GT (rig.peak (0), 0.0f);
        EXPECT_FLOAT_EQ (status.leftLevel.load(), rig.peak (0));
        EXPECT_FLOAT_EQ (status.rightLevel.load(), c.mainHasRight ? rig.peak (1) : 0.0f);
    }
}

TEST (OBAudioRoad, AllBusChannelsSurviveTheLimiter)
{
    Rig rig;
    // Every bus on: 34 channels through the road without a fault.
    auto layout = rig.processor->getBusesLayout();
    for (auto& bus : layout.outputBuses)
        bus = juce::AudioChannelSet::stereo();
    ASSERT_TRUE (rig.processor->setBusesLayout (layout));
    rig.processor->prepareToPlay (sampleRate, blockSize);
    rig.run (noteOn(), rig.processor->getTotalNumOutputChannels());
    EXPECT_EQ (rig.output.getNumChannels(), 34);
    EXPECT_GE (rig.peak (0), 0.25f);
    EXPECT_FLOAT_EQ (rig.processor->getEngineStatus().leftLevel.load(), rig.peak (0));
    EXPECT_EQ (rig.output.getMagnitude (2, 0, blockSize), 0.0f);
}

TEST (OBAudioRoad, BusesTheHostTurnsOnAndOffBetweenBlocksKeepTheirOwnChannels)
{
    Rig rig;
    rig.processor->getSampler().clearVoices();
    rig.processor->getSampler().addVoice (new EveryBusVoice());

    auto layoutWith = [&] (std::initializer_list<int> auxOn) { return layoutWithAux (*rig.processor, auxOn); };
    ASSERT_TRUE (rig.processor->setBusesLayout (layoutWith ({ 1, 3 })));
    rig.processor->prepareToPlay (sampleRate, blockSize);
    rig.run (noteOn(), 6);

    // Each layout as a host sets it while we play (no prepareToPlay in
    // between), with the buses its channels belong to.
    struct Case { const char* name; std::initializer_list<int> auxOn; std::vector<int> busOfChannelPair; };
    const Case cases[] = {
        { "aux 1 off",                  { 3 },          { 0, 3 } },
        { "aux 1 on again",             { 1, 3 },       { 0, 1, 3 } },
        { "aux 4 on",                   { 1, 3, 4 },    { 0, 1, 3, 4 } },
        { "aux 1 to 4 on: consecutive", { 1, 2, 3, 4 }, { 0, 1, 2, 3, 4 } },
        { "aux 2 alone",                { 2 },          { 0, 2 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (rig.processor->setBusesLayout (layoutWith (c.auxOn)));
        const int channels = rig.processor->getTotalNumOutputChannels();
        ASSERT_EQ (channels, 2 * (int) c.busOfChannelPair.size());
        rig.run ({}, channels);
        // The limiter's own make-up gain, as the main output shows it.
        const float makeUp = rig.peak (0) / EveryBusVoice::levelOfBus (0);
        EXPECT_GE (makeUp, 1.0f);
        for (int ch = 0; ch < channels; ++ch)
        {
            const int bus = c.busOfChannelPair[(size_t) ch / 2];
            if (bus == 4)
            {
                // The output limiter holds it, though aux 4 was off when we
                // were prepared; and a bus that takes its channels later is
                // not held down by what it left in the limiter.
                EXPECT_GT (rig.peak (ch), 0.5f) << "channel " << ch;
                EXPECT_LE (rig.peak (ch), 1.0f) << "channel " << ch;
            }
            else
                EXPECT_NEAR (rig.peak (ch), EveryBusVoice::levelOfBus (bus) * makeUp, 1.0e-5f) << "channel " << ch;
        }
    }
}

TEST (OBAudioRoad, NoteFilterKeepsEveryEventItDoesNotSwallow)
{
    Rig rig (0.25f, { { "midiOutputEnabled", "1" } });
    juce::MidiBuffer in;
    in.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 0);
    in.addEvent (juce::MidiMessage::controllerEvent (1, 1, 64), 3);
    in.addEvent (juce::MidiMessage::noteOn (2, 61, (juce::uint8) 0), 7); // a note-off in disguise
    in.addEvent (juce::MidiMessage::pitchWheel (1, 9000), 7);
    in.addEvent (juce::MidiMessage::noteOff (1, 60), 200);

    std::vector<std::pair<int, juce::String>> expected;
    for (const auto m : in)
        expected.emplace_back (m.samplePosition, juce::String::toHexString (m.data, m.numBytes));

    const auto out = rig.run (in);
    std::vector<std::pair<int, juce::String>> actual;
    for (const auto m : out)
        actual.emplace_back (m.samplePosition, juce::String::toHexString (m.data, m.numBytes));
    EXPECT_EQ (actual, expected);
}

TEST (OBAudioRoad, HostBypassFadesTheOutputAndTheKeysStillCount)
{
    // The largest jump between neighbouring samples of a block, counting
    // from the last sample of the block before.
    const auto largestStep = [] (const juce::AudioBuffer<float>& out, float before)
    {
        float step = 0.0f;
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            step = juce::jmax (step, std::abs (out.getSample (0, i) - before));
            before = out.getSample (0, i);
        }
        return step;
    };

    struct Case { const char* name; bool keyUpWhileBypassed; bool soundsAfter; };
    const Case cases[] = {
        { "a key released while bypassed has ended its note", true, false },
        { "a key held through the bypass sounds again", false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        rig.run (noteOn());
        rig.run ({});
        const auto level = rig.output.getSample (0, blockSize - 1);
        ASSERT_GE (level, 0.25f);

        // The first bypassed block fades out (5 ms at 48 kHz: within the
        // block), the next is silent.
        rig.run ({}, 2, true);
        EXPECT_LT (largestStep (rig.output, level), 0.01f);
        EXPECT_EQ (rig.output.getSample (0, blockSize - 1), 0.0f);
        juce::MidiBuffer keyUp;
        if (c.keyUpWhileBypassed)
            keyUp.addEvent (juce::MidiMessage::noteOff (1, 60), 10);
        rig.run (keyUp, 2, true);
        EXPECT_EQ (rig.output.getMagnitude (0, 0, blockSize), 0.0f);
        EXPECT_EQ (rig.output.getMagnitude (1, 0, blockSize), 0.0f);

        // Back from the bypass: a fade in, then the note's level or nothing.
        rig.run ({});
        EXPECT_LT (largestStep (rig.output, 0.0f), 0.01f);
        rig.run ({});
        EXPECT_FLOAT_EQ (rig.output.getMagnitude (0, 0, blockSize), c.soundsAfter ? level : 0.0f);
    }

    // After prepareToPlay nothing sounded: a note started in the first
    // bypassed block stays silent from its first sample.
    Rig rig;
    rig.processor->prepareToPlay (sampleRate, blockSize);
    rig.run (noteOn(), 2, true);
    EXPECT_EQ (rig.output.getMagnitude (0, 0, blockSize), 0.0f);
}
