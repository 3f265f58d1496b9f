// A drum kit spread over the plug-in's outputs, as a mixing engineer routes
// it: a group on the main output, one on an auxiliary output with its own
// effect, two through the preset's buses (one with a delay whose echoes ring
// on) and groups a hand-edited preset sends to outputs that do not exist.
// Each key is played alone and every output bus is measured.
#include "OBPluginHostSupport.h"
#include <pluginterfaces/vst/ivstcomponent.h>
#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>

namespace obhost
{
namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;

    // The keys of the kit and the bus each should sound on (0 main, n aux n;
    // -1 nowhere) with its level against the kick's on the main output
    // (limited: louder than full scale before the output limiter, which
    // holds it below).
    constexpr float limited = -1.0f;
    // The order counts: note 65 must stay last, because its echoes ring on past the end of its
    // take and would be heard on aux 16 while a following key is measured. A new key also needs a
    // group of its own in Kit::state(), and its level is a ratio to the first entry, the kick,
    // which checkRoutedOutputs plays for its reference.
    struct Key { int note; const char* name; int bus; float relativeLevel; };
    const Key keys[] = {
        { 48, "kick (main output)",                    0, 1.0f },
        { 50, "rim (aux 1)",                           1, 1.0f },
        { 52, "clap (bus 3 to the main output)",       0, 1.0f },
        { 62, "snare (aux 2, group gain 0.5)",         2, 0.5f },
        { 64, "hats (bus 1 to aux 3, 0.5 x 0.5)",      3, 0.25f },
        { 67, "aux 17 (no such output)",              -1, 0.0f },
        { 69, "aux 0 (no such output)",               -1, 0.0f },
        { 71, "bus 17 (no such bus)",                 -1, 0.0f },
        { 72, "crash (aux 4, group gain +18 dB)",      4, limited },
        { 74, "ride (group gain -inf dB)",            -1, 0.0f },
        { 65, "toms (bus 2 with a delay, to aux 16)", 16, 1.0f },
    };

    // Owns a temporary folder with the one sample the preset plays. The folder has a fixed name
    // and is emptied on construction and removed on destruction, so only one Kit may exist at a
    // time, and it must outlive the instances that load its state.
    struct Kit
    {
        juce::File folder;

        Kit()
        {
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ob-host-outputs");
            folder.deleteRecursively();
            // Two seconds of tone, far longer than the 40 blocks (about 0.21 s) a key is held, so
            // a note ends through its note-off and not because the sample ran out. The peak is
            // 0.5, which leaves room below full scale.
            juce::AudioBuffer<float> tone (1, (int) (2.0 * 44100.0));
            for (int i = 0; i < tone.getNumSamples(); ++i)
                tone.setSample (0, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 330.0 * i / 44100.0));
            check (writeWav (folder.getChildFile ("Samples").getChildFile ("tone.wav"), tone, 44100.0), "outputs: sample written");
        }

        ~Kit() { folder.deleteRecursively(); }

        // Builds the preset as XML and wraps it the way JUCE stores processor state. The block
        // stays empty if the text doesn't parse, so a typing error in the preset shows up later as
        // a kit that fails to load.
        juce::MemoryBlock state() const
        {
            // The root note is the group's lowest key, but at least 48, so every key of the table
            // plays the tone at its own pitch: the main group spans 0 to 49 and has root 48, the
            // kick's key. With attack and release at 0 a plain key is steady when measured and
            // silent soon after its note-off.
            auto group = [] (const juce::String& target, int lo, int hi, const juce::String& effects = {})
            {
                return "<group output1Target=\"" + target + "\">" + effects
                     + "<sample path=\"Samples/tone.wav\" rootNote=\"" + juce::String (juce::jmax (lo, 48)) + "\" loNote=\"" + juce::String (lo)
                     + "\" hiNote=\"" + juce::String (hi) + "\" attack=\"0\" release=\"0\"/></group>";
            };
            // Levels follow from the gains in the chain: -6.0206 dB is a factor of 0.5, so the
            // snare comes out at 0.5, and the hats at 0.5 (effect on bus 1) x 0.5 (its output
            // volume) = 0.25. The crash's +18 dB is a factor of about 7.9, enough to push it into
            // the limiter. The buses are numbered from 1 in the order they are listed, so BUS_3 is
            // the one that leads back to the main output.
            const auto text = "<Ombrellophone _presetName=\"Kit\" _samplePath=\"" + folder.getFullPathName() + "\">"
                              "<groups>"
                            + group ("MAIN_OUTPUT", 0, 49)
                            + group ("MAIN_OUTPUT", 60, 60)
                            + group ("AUX_STEREO_OUTPUT_1", 50, 50)
                            + group ("BUS_3", 52, 52)
                            + group ("AUX_STEREO_OUTPUT_2", 62, 62, "<effects><effect type=\"gain\" level=\"-6.0206\"/></effects>")
                            + group ("BUS_1", 64, 64)
                            + group ("BUS_2", 65, 65)
                            + group ("AUX_STEREO_OUTPUT_17", 67, 67)
                            + group ("AUX_STEREO_OUTPUT_0", 69, 69)
                            + group ("BUS_17", 71, 71)
                            + group ("AUX_STEREO_OUTPUT_4", 72, 72, "<effects><effect type=\"gain\" level=\"18\"/></effects>")
                            + group ("MAIN_OUTPUT", 74, 74, "<effects><effect type=\"gain\" level=\"-inf dB\"/></effects>")
                            + "</groups><buses>"
                              "<bus busVolume=\"1\" output1Target=\"AUX_STEREO_OUTPUT_3\" output1Volume=\"0.5\">"
                              "<effects><effect type=\"gain\" level=\"-6.0206\"/></effects></bus>"
                              "<bus busVolume=\"1\" output1Target=\"AUX_STEREO_OUTPUT_16\" output1Volume=\"1\">"
                              "<effects><effect type=\"delay\" delayTime=\"0.1\" stereoOffset=\"0\" feedback=\"0.5\" wetLevel=\"1\"/></effects></bus>"
                              "<bus busVolume=\"1\" output1Target=\"MAIN_OUTPUT\" output1Volume=\"1\"/>"
                              "</buses></Ombrellophone>";
            juce::MemoryBlock block;
            if (auto xml = juce::parseXML (text))
                juce::AudioProcessor::copyXmlToBinary (*xml, block);
            return block;
        }
    };

    // The peak of each output bus over a stretch of a take.
    std::vector<float> busPeaks (juce::AudioPluginInstance& p, const juce::AudioBuffer<float>& take, int from, int length)
    {
        // One entry for every output bus, with 0 for those that are off, so that an index is
        // always the bus number. The channel positions come from the layout p has at the time of
        // the call, so a take must be measured before the layout is changed.
        std::vector<float> peaks;
        for (int bus = 0; bus < p.getBusCount (false); ++bus)
        {
            float peak = 0.0f;
            const auto* b = p.getBus (false, bus);
            if (b != nullptr && b->isEnabled())
                for (int c = 0; c < b->getNumberOfChannels(); ++c)
                {
                    const int ch = b->getChannelIndexInProcessBlockBuffer (c);
                    if (ch < take.getNumChannels())
                        peak = juce::jmax (peak, take.getMagnitude (ch, from, length));
                }
            peaks.push_back (peak);
        }
        return peaks;
    }

    struct Take
    {
        juce::AudioBuffer<float> audio;
        // Kept apart from the peaks, because a NaN fails every comparison and can drop out of a
        // maximum unnoticed.
        bool finite = true;
    };

    // Plays one key for `held` blocks, then `after` blocks more.
    Take play (juce::AudioPluginInstance& p, int note, int held, int after)
    {
        Take take;
        const int channels = juce::jmax (2, p.getTotalNumOutputChannels());
        take.audio.setSize (channels, (held + after) * blockSize);
        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::MidiBuffer midi;
        // The note-off is sent at the start of block `held`, so `after` must be at least 1 or the
        // key is left sounding. The instance has to be prepared for blocks of blockSize in its
        // present layout.
        for (int block = 0; block < held + after; ++block)
        {
            midi.clear();
            if (block == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
            if (block == held)
                midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);
            // The buffer is reused for each block, so it is cleared to keep the last block's
            // output from being handed back in as input.
            buffer.clear();
            p.processBlock (buffer, midi);
            for (int ch = 0; ch < channels; ++ch)
            {
                for (int i = 0; i < blockSize; ++i)
                    take.finite = take.finite && std::isfinite (buffer.getSample (ch, i));
                take.audio.copyFrom (ch, block * blockSize, buffer, ch, 0, blockSize);
            }
        }
        return take;
    }

    juce::String describePeaks (const std::vector<float>& peaks)
    {
        juce::String s;
        for (size_t i = 0; i < peaks.size(); ++i)
            if (peaks[i] != 0.0f)
                s << " " << (i == 0 ? juce::String ("main") : "aux " + juce::String ((int) i)) << "=" << juce::String (peaks[i], 3);
        return s.isEmpty() ? " silent" : s;
    }

    // Gives null for an instance that is not a VST3, since only the VST3 visit sets the pointer.
    // The pointer is borrowed from the instance: it must not be released here nor used after p is
    // gone.
    Steinberg::Vst::IComponent* componentOf (juce::AudioPluginInstance& p)
    {
        struct Visitor : public juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
            Steinberg::Vst::IComponent* component = nullptr;
        } visitor;
        p.getExtensions (visitor);
        return visitor.component;
    }

    // Lets the delay's echoes die away.
    void renderSilence (juce::AudioPluginInstance& p, double seconds)
    {
        juce::AudioBuffer<float> buffer (juce::jmax (2, p.getTotalNumOutputChannels()), blockSize);
        juce::MidiBuffer midi;
        // Rounds up to whole blocks: 2.5 s is 120000 samples, hence 469 blocks. With a delay of
        // 0.1 s and feedback 0.5 that is some 25 echoes, each half the one before, which ends far
        // below `silent`.
        for (int done = 0; done < (int) (seconds * rate); done += blockSize)
        {
            buffer.clear();
            p.processBlock (buffer, midi);
        }
    }

    // A take is 70 blocks, 17920 samples, with the note-off at sample 10240. Both windows below
    // have to fit inside it.
    constexpr int heldBlocks = 40, afterBlocks = 30;
    // Before the delay's first echo (0.1 s), and after the key's release.
    constexpr int measureFrom = 2 * blockSize, measureLength = 15 * blockSize;
    // Samples 11264 to 16384, starting four blocks after the note-off. The echo of the toms' last
    // 0.1 s is still sounding until about sample 15040, so the window catches it.
    constexpr int tailFrom = (heldBlocks + 4) * blockSize, tailLength = 20 * blockSize;
    constexpr float silent = 1.0e-4f;

    // Every key alone in the layout the instance has now: the bus it belongs
    // to sounds at its level (when the host has it on), every other bus is
    // silent, and only the delay's echoes outlast their key. Returns the
    // levels heard (per key, per bus).
    std::vector<std::vector<float>> playKit (juce::AudioPluginInstance& p, const juce::String& what, float reference,
                                             std::function<bool (int)> busOn = {})
    {
        // The default asks the host's own view of the layout. A caller that switches buses behind
        // the host's back, straight on the component, must pass busOn, because isEnabled() would
        // still report the old state.
        if (! busOn)
            busOn = [&p] (int bus) { return p.getBus (false, bus)->isEnabled(); };
        std::vector<std::vector<float>> heard;
        juce::StringArray wrong;
        for (const auto& key : keys)
        {
            const auto take = play (p, key.note, heldBlocks, afterBlocks);
            const auto peaks = busPeaks (p, take.audio, measureFrom, measureLength);
            const auto tails = busPeaks (p, take.audio, tailFrom, tailLength);
            heard.push_back (peaks);
            // A key whose bus is off has no bus of its own, so it is expected to be silent
            // everywhere: its sound must not fall back to the main output or any other bus.
            const bool on = key.bus >= 0 && busOn (key.bus);
            bool right = take.finite;
            for (int bus = 0; bus < (int) peaks.size(); ++bus)
            {
                const bool mine = on && bus == key.bus;
                const auto level = peaks[(size_t) bus];
                if (! mine)
                    right = right && level < silent;
                else if (key.relativeLevel == limited)
                    right = right && level > 0.5f && level <= 1.0f;
                else
                    right = right && std::abs (level - reference * key.relativeLevel) <= 0.05f * reference;
                const bool echoes = mine && key.note == 65;
                right = right && (echoes ? tails[(size_t) bus] > 0.01f : tails[(size_t) bus] < silent);
            }
            if (! right)
                wrong.add (juce::String (key.name) + ":" + describePeaks (peaks) + "; after its release:" + describePeaks (tails)
                           + (take.finite ? "" : " NOT FINITE"));
        }
        // Empties the delay after the toms, so that the next call, perhaps in another layout,
        // starts from silence.
        renderSilence (p, 2.5);
        check (wrong.isEmpty(), what + "each key sounds on its own bus only, at its level"
                                + (wrong.isEmpty() ? juce::String() : ":\n    " + wrong.joinIntoString ("\n    ")));
        return heard;
    }

    juce::AudioProcessor::BusesLayout layoutOf (juce::AudioPluginInstance& p,
                                                std::initializer_list<std::pair<int, juce::AudioChannelSet>> on)
    {
        // Buses that are off keep their place in the list as disabled sets, so bus numbers mean
        // the same in every layout. The main output is stereo unless `on` names bus 0, since the
        // pairs are applied last. Each bus number must exist in the instance's layout.
        auto layout = p.getBusesLayout();
        for (int bus = 1; bus < layout.outputBuses.size(); ++bus)
            layout.outputBuses.getReference (bus) = juce::AudioChannelSet::disabled();
        layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
        for (const auto& [bus, set] : on)
            layout.outputBuses.getReference (bus) = set;
        return layout;
    }

    // What each format heard with every bus on, for the comparison of the
    // two formats.
    std::vector<std::vector<float>> heardByFirstFormat;
}

void checkRoutedOutputs (juce::AudioPluginFormatManager& formats, const Loaded& loaded)
{
    const auto what = formatName (loaded.format) + ": outputs: ";
    const int failuresBefore = failures, passesBefore = passes;
    // Declared before the instances, so it is destroyed after them and the sample stays on disk as
    // long as any of them may read it.
    const Kit kit;
    auto p = createInstance (formats, loaded.description, rate, blockSize);
    if (p == nullptr)
        return;
    setProcessorState (loaded.format, *p, kit.state());
    check (waitForProgram (loaded.format, *p, "Kit") && waitUntilSounding (*p, rate, blockSize), what + "the kit loads");

    // The layout is changed only between releaseResources and prepareToPlay, here and in the cases
    // below, so that processing is set up again for the new channel count: 17 buses x 2 = 34.
    p->releaseResources();
    check (p->enableAllBuses() && p->getTotalNumOutputChannels() == 34, what + "all 17 stereo outputs on");
    p->prepareToPlay (rate, blockSize);
    const auto kick = play (*p, keys[0].note, heldBlocks, afterBlocks);
    // This level, taken in stereo with everything on, is the yardstick for all later layouts, so a
    // mono bus must show the same peak as a channel of a stereo one.
    const float reference = busPeaks (*p, kick.audio, measureFrom, measureLength)[0];
    check (reference > 0.1f, what + "the kick sounds on the main output (" + juce::String (reference, 3) + ")");
    const auto allOn = playKit (*p, what + "every output on: ", reference);
    p->releaseResources();

    // The first format to get this far leaves its levels for the next call to compare with. The
    // result thus depends on this function running once for each format in the same process.
    if (heardByFirstFormat.empty())
        heardByFirstFormat = allOn;
    else
    {
        bool same = heardByFirstFormat.size() == allOn.size();
        for (size_t k = 0; same && k < allOn.size(); ++k)
            for (size_t b = 0; same && b < allOn[k].size(); ++b)
                same = std::abs (allOn[k][b] - heardByFirstFormat[k][b]) <= 1.0e-4f;
        check (same, what + "every key sounds on the same bus at the same level in both formats");
    }

    // The state the host saved routes the kit the same in a new instance.
    {
        const auto saved = processorState (loaded.format, *p);
        auto again = createInstance (formats, loaded.description, rate, blockSize);
        if (again != nullptr)
        {
            setProcessorState (loaded.format, *again, saved);
            check (waitForProgram (loaded.format, *again, "Kit") && waitUntilSounding (*again, rate, blockSize),
                   what + "the saved state loads in a new instance");
            again->releaseResources();
            again->enableAllBuses();
            again->prepareToPlay (rate, blockSize);
            const auto restored = playKit (*again, what + "restored, every output on: ", reference);
            again->releaseResources();
            // Compared for exact equality, unlike the check between formats, which allows 1.0e-4:
            // the same plug-in with the same state has to render the same peaks.
            check (restored == allOn, what + "the restored instance routes every key as the saved one did");
        }
    }

    if (loaded.format == Format::vst2)
    {
        std::cout << what << passes - passesBefore << " passed, " << failures - failuresBefore << " failed" << std::endl;
        return;   // VST2 has all its outputs always
    }

    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();
    // An initializer_list only refers to its pairs. They live as long as the `cases` array they
    // are written in, so a Case must not be copied out of this function.
    struct Case { const char* name; std::initializer_list<std::pair<int, juce::AudioChannelSet>> on; };
    const Case cases[] = {
        { "the main output alone: ", {} },
        { "aux 2 and aux 16 on, aux 1 and aux 3 off: ", { { 2, stereo }, { 16, stereo } } },
        { "a mono main output, mono aux 2, stereo aux 3: ", { { 0, mono }, { 2, mono }, { 3, stereo } } },
        { "mono aux 1, aux 3 and aux 16: ", { { 1, mono }, { 3, stereo }, { 16, stereo } } },
    };
    for (const auto& c : cases)
    {
        p->releaseResources();
        const auto layout = layoutOf (*p, c.on);
        if (! p->setBusesLayout (layout))
        {
            check (false, what + c.name + "the layout is accepted");
            // Leaves p released but not prepared, which is fine because the next case and the
            // block after the loop both begin by releasing and preparing it anew.
            continue;
        }
        p->prepareToPlay (rate, blockSize);
        playKit (*p, what + c.name, reference);
    }

    // A host that changes the layout the proper way (release, set, prepare)
    // while the delay's echoes sound on: they go nowhere while aux 16 is off
    // (not onto the main output or another bus) and, back on, go on no
    // louder than they were.
    {
        p->releaseResources();
        p->setBusesLayout (layoutOf (*p, { { 1, stereo }, { 16, stereo } }));
        p->prepareToPlay (rate, blockSize);
        auto blocks = [&p] (int count, const juce::MidiBuffer& first)
        {
            const int channels = p->getTotalNumOutputChannels();
            Take take;
            take.audio.setSize (channels, count * blockSize);
            juce::AudioBuffer<float> buffer (channels, blockSize);
            for (int block = 0; block < count; ++block)
            {
                // A copy, because processBlock takes the MIDI buffer as non-const and may change
                // it, while `first` belongs to the caller.
                auto midi = block == 0 ? first : juce::MidiBuffer();
                buffer.clear();
                p->processBlock (buffer, midi);
                for (int ch = 0; ch < channels; ++ch)
                {
                    for (int i = 0; i < blockSize; ++i)
                        take.finite = take.finite && std::isfinite (buffer.getSample (ch, i));
                    take.audio.copyFrom (ch, block * blockSize, buffer, ch, 0, blockSize);
                }
            }
            return take;
        };
        auto change = [&p] (const juce::AudioProcessor::BusesLayout& layout)
        {
            p->releaseResources();
            const bool accepted = p->setBusesLayout (layout);
            p->prepareToPlay (rate, blockSize);
            return accepted;
        };
        juce::MidiBuffer notes, releaseToms;
        notes.addEvent (juce::MidiMessage::noteOn (1, 65, (juce::uint8) 100), 0);
        releaseToms.addEvent (juce::MidiMessage::noteOff (1, 65), 0);
        // The toms are held for 10 blocks and let go at the start of the next 20. The second half
        // of those covers samples 5120 to 7680 from the note-on, when the key is already released
        // and the first echo (from 4800 to about 7360) sounds alone.
        blocks (10, notes);
        const auto before = blocks (20, releaseToms);
        const auto echoesBefore = busPeaks (*p, before.audio, 10 * blockSize, 10 * blockSize)[16];

        // Aux 3 takes the place of aux 16 on purpose: enabled buses are packed one after another
        // in the buffer, so aux 3 now has channels 4 and 5, which aux 16 had before. Echoes still
        // written to the old channels would show up there.
        const bool offAccepted = change (layoutOf (*p, { { 1, stereo }, { 3, stereo } }));
        const auto off = blocks (20, {});
        const auto offPeaks = busPeaks (*p, off.audio, 0, 20 * blockSize);
        check (offAccepted && off.finite && *std::max_element (offPeaks.begin(), offPeaks.end()) < silent,
               what + "with aux 16 turned off the echoes sound nowhere else:" + describePeaks (offPeaks));

        const bool onAccepted = change (layoutOf (*p, { { 1, stereo }, { 16, stereo } }));
        const auto on = blocks (20, {});
        const auto onPeaks = busPeaks (*p, on.audio, 0, 20 * blockSize);
        // For aux 16 this sets a ceiling only; the main output and aux 1 have to be silent.
        check (onAccepted && on.finite && onPeaks[0] < silent && onPeaks[1] < silent && onPeaks[16] <= echoesBefore,
               what + "aux 16 back on: the echoes go on no louder than they were (" + juce::String (echoesBefore, 3) + "):"
                   + describePeaks (onPeaks));
        juce::MidiBuffer allOff;
        allOff.addEvent (juce::MidiMessage::allNotesOff (1), 0);
        blocks (1, allOff);
        renderSilence (*p, 2.5);
    }

    // Hosts that turn a bus off or on while the plug-in is active (the
    // framework's wrapper takes the new layout at once): aux 1 off and on
    // again between blocks, and aux 4 on after the plug-in was activated
    // without it. The host keeps its own buffers for all four buses.
    if (auto* component = componentOf (*p))
    {
        using namespace Steinberg::Vst;
        p->releaseResources();
        p->setBusesLayout (layoutOf (*p, { { 1, stereo }, { 3, stereo }, { 4, stereo } }));
        p->prepareToPlay (rate, blockSize);
        // The call goes to the component directly, so p's own layout and channel count stay as
        // they were and still list aux 1 as on. That is why playKit is told here which buses to
        // expect.
        component->activateBus (kAudio, kOutput, 1, 0);
        playKit (*p, what + "aux 1 turned off while active: ", reference, [] (int bus) { return bus == 0 || bus == 3 || bus == 4; });
        component->activateBus (kAudio, kOutput, 1, 1);
        playKit (*p, what + "aux 1 turned on again while active: ", reference, [] (int bus) { return bus <= 1 || bus == 3 || bus == 4; });

        // Aux 4 is turned off while the plug-in is inactive, so the activation that follows
        // happens without it. Only then does turning it on test a bus that was absent at
        // activation, unlike aux 1 above, which was there from the start.
        component->setActive (false);
        component->activateBus (kAudio, kOutput, 4, 0);
        component->setActive (true);
        component->activateBus (kAudio, kOutput, 4, 1);
        playKit (*p, what + "aux 4 turned on while active: ", reference, [] (int bus) { return bus <= 1 || bus == 3 || bus == 4; });
        p->releaseResources();
    }

    std::cout << what << passes - passesBefore << " passed, " << failures - failuresBefore << " failed" << std::endl;
}
}
