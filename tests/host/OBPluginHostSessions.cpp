// The plug-in over a host session: what hosts do between loading it and
// closing the project, each checked by its sound (pitch, level, gaps) and
// by the state the plug-in hands back.
//
// The instrument is built here: a folder with two generated tones and two
// host states that name it (no preset file is involved: a host restores the
// state alone).
#include "OBPluginHostSupport.h"
#include "../support/OBAddressSpaceLimit.h"
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace obhost
{
namespace
{
    constexpr double toneRate = 44100.0;
    constexpr double alphaHz = 440.0, betaHz = 220.0;
    constexpr double pitchTolerance = 0.005;   // relative
    constexpr float audible = 0.05f;

    // A folder with two 2-second sine tones, both mapped from note 60.
    struct Instrument
    {
        juce::File folder;

        Instrument()
        {
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ob-host-sessions");
            folder.deleteRecursively();
            for (auto [name, hz] : { std::pair { "alpha.wav", alphaHz }, std::pair { "beta.wav", betaHz } })
            {
                juce::AudioBuffer<float> tone (1, (int) (2.0 * toneRate));
                for (int i = 0; i < tone.getNumSamples(); ++i)
                    tone.setSample (0, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / toneRate));
                check (writeWav (folder.getChildFile ("Samples").getChildFile (name), tone, toneRate), "sessions: sample " + juce::String (name) + " written");
            }
        }

        ~Instrument() { folder.deleteRecursively(); }

        // A host state naming the folder: Alpha has a knob (0..10) and the
        // per-instance settings a user edits; Beta plays the lower tone.
        juce::MemoryBlock state (const juce::String& name, const juce::String& extraRootAttributes = {},
                                 const juce::String& sampleAttributes = {}, const juce::String& extraChildren = {}) const
        {
            const auto sample = name == "Alpha" ? "alpha.wav" : "beta.wav";
            const auto text = "<Ombrellophone _presetName=\"" + name + "\" _samplePath=\"" + folder.getFullPathName() + "\" "
                            + extraRootAttributes + ">"
                              "<ui><tab><labeled-knob label=\"Cutoff\" minValue=\"0\" maxValue=\"10\" value=\"0\"/></tab></ui>"
                              "<groups><group><sample path=\"Samples/" + sample + "\" rootNote=\"60\" loNote=\"0\" hiNote=\"127\" " + sampleAttributes + "/>"
                              "</group></groups>" + extraChildren + "</Ombrellophone>";
            juce::MemoryBlock block;
            if (auto xml = juce::parseXML (text))
                juce::AudioProcessor::copyXmlToBinary (*xml, block);
            return block;
        }
    };

    int outputChannels (juce::AudioPluginInstance& p) { return juce::jmax (2, p.getTotalNumOutputChannels()); }

    void prepare (juce::AudioPluginInstance& p, double sampleRate, int blockSize)
    {
        p.setPlayConfigDetails (0, p.getTotalNumOutputChannels(), sampleRate, blockSize);
        p.prepareToPlay (sampleRate, blockSize);
    }

    struct Take
    {
        juce::AudioBuffer<float> audio;   // every output channel
        bool finite = true;
    };

    // A MIDI message at its time, in seconds from the take's start.
    struct ScriptEvent { double time; juce::MidiMessage message; };

    // Prepares the instance, plays the script's messages at their times in
    // blocks of `blockSize` for `seconds`, and releases it again.
    Take playScript (juce::AudioPluginInstance& p, double rate, int blockSize,
                     const std::vector<ScriptEvent>& script, double seconds)
    {
        const auto at = [rate] (double time) { return (int) (time * rate); };
        prepare (p, rate, blockSize);
        Take take;
        take.audio.setSize (outputChannels (p), at (seconds));
        juce::AudioBuffer<float> buffer (outputChannels (p), blockSize);
        juce::MidiBuffer midi;
        for (int done = 0; done < take.audio.getNumSamples(); done += blockSize)
        {
            const int n = juce::jmin (blockSize, take.audio.getNumSamples() - done);
            midi.clear();
            for (const auto& e : script)
                if (juce::isPositiveAndBelow (at (e.time) - done, n))
                    midi.addEvent (e.message, at (e.time) - done);
            buffer.clear();
            p.processBlock (buffer, midi);
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            {
                for (int i = 0; i < n; ++i)
                    take.finite = take.finite && std::isfinite (buffer.getSample (ch, i));
                take.audio.copyFrom (ch, done, buffer, ch, 0, n);
            }
        }
        p.releaseResources();
        return take;
    }

    // Plays note 60 from the first sample for `seconds`, in blocks of
    // `blockSize` (announced to prepareToPlay as `announced`), then lets it
    // go and renders a short tail, which is not kept.
    Take playNote (juce::AudioPluginInstance& p, double sampleRate, int announced, int blockSize, double seconds,
                   bool prepareFirst = true, bool releaseAfter = true)
    {
        if (prepareFirst)
            prepare (p, sampleRate, announced);

        Take take;
        const int total = (int) (seconds * sampleRate);
        take.audio.setSize (outputChannels (p), total);
        juce::AudioBuffer<float> buffer (outputChannels (p), blockSize);
        juce::MidiBuffer midi;
        for (int done = 0; done < total + (int) (0.3 * sampleRate); done += blockSize)
        {
            midi.clear();
            if (done == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
            if (done < total && done + blockSize >= total)
                midi.addEvent (juce::MidiMessage::noteOff (1, 60), total - done - 1);
            buffer.clear();
            p.processBlock (buffer, midi);
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            {
                for (int i = 0; i < blockSize; ++i)
                    take.finite = take.finite && std::isfinite (buffer.getSample (ch, i));
                const int n = juce::jmin (blockSize, total - done);
                if (n > 0)
                    take.audio.copyFrom (ch, done, buffer, ch, 0, n);
            }
        }
        if (releaseAfter)
            p.releaseResources();
        return take;
    }

    // The fundamental from the rising zero crossings between two times.
    double frequencyOf (const juce::AudioBuffer<float>& audio, int channel, double sampleRate, double from, double to)
    {
        const auto* x = audio.getReadPointer (channel);
        const int a = (int) (from * sampleRate), b = juce::jmin (audio.getNumSamples(), (int) (to * sampleRate));
        double first = -1.0, last = -1.0;
        int crossings = 0;
        for (int i = a + 1; i < b; ++i)
            if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            {
                const double t = (i - 1) + (double) x[i - 1] / ((double) x[i - 1] - (double) x[i]);
                if (first < 0.0)
                    first = t;
                last = t;
                ++crossings;
            }
        return crossings > 1 ? (crossings - 1) * sampleRate / (last - first) : 0.0;
    }

    float levelOf (const juce::AudioBuffer<float>& audio, int channel, double sampleRate, double from, double to)
    {
        const int a = (int) (from * sampleRate), b = juce::jmin (audio.getNumSamples(), (int) (to * sampleRate));
        return b > a ? audio.getMagnitude (channel, a, b - a) : 0.0f;
    }

    // The longest run of exact zeros between two times: a tone that stops
    // and starts again has one.
    int longestSilence (const juce::AudioBuffer<float>& audio, int channel, double sampleRate, double from, double to)
    {
        const int a = (int) (from * sampleRate), b = juce::jmin (audio.getNumSamples(), (int) (to * sampleRate));
        int longest = 0, run = 0;
        for (int i = a; i < b; ++i)
        {
            run = audio.getSample (channel, i) == 0.0f ? run + 1 : 0;
            longest = juce::jmax (longest, run);
        }
        return longest;
    }

    bool pitchIs (double measured, double wanted) { return std::abs (measured - wanted) <= wanted * pitchTolerance; }

    juce::String describe (const Take& take, double sampleRate)
    {
        return "level " + juce::String (levelOf (take.audio, 0, sampleRate, 0.05, 0.25), 3)
             + ", " + juce::String (frequencyOf (take.audio, 0, sampleRate, 0.05, 0.25), 1) + " Hz"
             + (take.finite ? "" : ", NOT FINITE");
    }

    bool soundsAt (const Take& take, double sampleRate, double hz)
    {
        return take.finite && levelOf (take.audio, 0, sampleRate, 0.05, 0.25) > audible
            && pitchIs (frequencyOf (take.audio, 0, sampleRate, 0.05, 0.25), hz);
    }
}

// A host's user-interface thread runs its message loop all the time:
// lets it run for a while (JUCE's VST3 host hands the plug-in's own
// parameter edits back to it from there).
void runHostMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
}

namespace
{
    // Restores a host state and waits until its preset has loaded and plays.
    bool restore (Format format, juce::AudioPluginInstance& p, const juce::MemoryBlock& state, const juce::String& program)
    {
        setProcessorState (format, p, state);
        const bool ok = waitForProgram (format, p, program) && waitUntilSounding (p, 48000.0, 256);
        runHostMessages (200);
        return ok;
    }

    juce::XmlElement* knobOf (juce::XmlElement& state)
    {
        if (auto* ui = state.getChildByName ("ui"))
            if (auto* tab = ui->getChildByName ("tab"))
                return tab->getChildByName ("labeled-knob");
        return nullptr;
    }

    //==========================================================================
    // Every sample rate with every block size, each time after releaseResources
    // and prepareToPlay again, and blocks longer than prepareToPlay announced.
    void checkRatesAndBlocks (Format format, juce::AudioPluginInstance& p, const Instrument& instrument)
    {
        const auto what = formatName (format) + ": sessions: ";
        check (restore (format, p, instrument.state ("Alpha"), "Alpha"), what + "Alpha loads for the rate checks");

        juce::StringArray wrong;
        for (const double sampleRate : { 44100.0, 48000.0, 96000.0 })
            for (const auto [announced, block] : { std::pair { 1, 1 }, std::pair { 13, 13 }, std::pair { 64, 64 },
                                                   std::pair { 512, 512 }, std::pair { 2048, 2048 },
                                                   std::pair { 64, 512 }, std::pair { 512, 2048 } })
            {
                // VST3 forbids a block longer than the maximum the host set
                // up, and the framework's VST3 wrapper relies on it: the
                // channels it lends for buses the host leaves out hold the
                // announced length only, so such a block writes past them.
                // VST2 hands over the host's own buffers.
                if (block > announced && format != Format::vst2)
                    continue;
                const auto take = playNote (p, sampleRate, announced, block, 0.3);
                if (! soundsAt (take, sampleRate, alphaHz))
                    wrong.add (juce::String (sampleRate) + " Hz, block " + juce::String (block)
                               + (announced != block ? " (announced " + juce::String (announced) + ")" : juce::String())
                               + ": " + describe (take, sampleRate));
            }
        // The ends of what hosts offer: telephone rate, 384 kHz, one-sample
        // and 8192-sample blocks.
        for (const auto [sampleRate, block] : { std::pair { 8000.0, 1 }, std::pair { 8000.0, 8192 },
                                                std::pair { 384000.0, 64 }, std::pair { 384000.0, 8192 } })
        {
            const auto take = playNote (p, sampleRate, block, block, 0.3);
            if (! soundsAt (take, sampleRate, alphaHz))
                wrong.add (juce::String (sampleRate) + " Hz, block " + juce::String (block) + ": " + describe (take, sampleRate));
        }
        check (wrong.isEmpty(), what + "every rate and block size plays the tone at its pitch"
                                + (wrong.isEmpty() ? juce::String() : ":\n    " + wrong.joinIntoString ("\n    ")));

        // The audio device changes its rate while a note sounds: the host
        // stops, releases and prepares again, and the note goes on.
        prepare (p, 44100.0, 256);
        auto before = playNote (p, 44100.0, 256, 256, 0.2, false, false);
        p.releaseResources();
        prepare (p, 96000.0, 256);
        const auto after = playNote (p, 96000.0, 256, 256, 0.3, false, true);
        check (before.finite && soundsAt (after, 96000.0, alphaHz),
               what + "a note played after the rate changed mid-session sounds at its pitch (" + describe (after, 96000.0) + ")");
    }

    // A state handed in before prepareToPlay (hosts restore the project
    // first) comes back whole: the preset, the value the user gave the knob,
    // the tuning and the per-instance velocity and MPE settings.
    void checkRestoreBeforePrepare (juce::AudioPluginFormatManager& formats, const Loaded& loaded, const Instrument& instrument)
    {
        const auto what = formatName (loaded.format) + ": sessions: ";
        auto p = createInstance (formats, loaded.description, 48000.0, 512);
        if (p == nullptr)
            return;

        auto state = instrument.state ("Alpha", "_tuningA69Frequency=\"432.0\" _mpePressureSensitivity=\"35.0\" "
                                                "_mpeTimbreSensitivity=\"-12.0\" _velocityPreprocessorOutLow=\"20\"");
        {
            auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
            knobOf (*xml)->setAttribute ("value", 7.0);
            juce::AudioProcessor::copyXmlToBinary (*xml, state);
        }
        setProcessorState (loaded.format, *p, state);
        check (waitForProgram (loaded.format, *p, "Alpha"), what + "a state restored before prepareToPlay loads its preset");
        check (waitUntilSounding (*p, 48000.0, 512), what + "and the preset sounds");

        auto doc = stateDocument (loaded.format, *p);
        auto* knob = doc != nullptr ? knobOf (*doc) : nullptr;
        check (knob != nullptr && std::abs (knob->getDoubleAttribute ("value") - 7.0) < 1.0e-6,
               what + "the knob's value comes back (" + (knob != nullptr ? knob->getStringAttribute ("value") : "none") + ")");
        for (const auto [name, want] : { std::pair { "_tuningA69Frequency", 432.0 }, std::pair { "_mpePressureSensitivity", 35.0 },
                                         std::pair { "_mpeTimbreSensitivity", -12.0 }, std::pair { "_velocityPreprocessorOutLow", 20.0 } })
            check (doc != nullptr && std::abs (doc->getDoubleAttribute (name) - want) < 1.0e-6,
                   what + name + " comes back (" + (doc != nullptr ? doc->getStringAttribute (name) : "no state") + ")");

        // The reference frequency retunes every note: 432/440 of the tone.
        const auto take = playNote (*p, 48000.0, 512, 512, 0.3);
        check (soundsAt (take, 48000.0, alphaHz * 432.0 / 440.0),
               what + "the restored reference frequency of 432 Hz tunes the note (" + describe (take, 48000.0) + ")");

        // The host reads the knob's parameter to draw its automation lane
        // (and some send it back): it holds the knob's value.
        const auto& params = p->getParameters();
        check (std::abs (params[2]->getValue() - 0.7f) < 1.0e-3f,
               what + "after the restore the knob's parameter holds the knob's value 7 of 0..10 (reads "
                   + juce::String (params[2]->getValue()) + ")");
    }

    // Values a user edits through the host (automation of the knob and of the
    // main volume) are in the state a fresh instance restores.
    void checkEditedValuesComeBack (juce::AudioPluginFormatManager& formats, const Loaded& loaded, const Instrument& instrument)
    {
        const auto what = formatName (loaded.format) + ": sessions: ";
        juce::MemoryBlock saved;
        float unityLevel = 0.0f;
        {
            auto a = createInstance (formats, loaded.description, 48000.0, 256);
            if (a == nullptr || ! restore (loaded.format, *a, instrument.state ("Alpha"), "Alpha"))
            {
                check (false, what + "Alpha loads for the edited values");
                return;
            }
            unityLevel = levelOf (playNote (*a, 48000.0, 256, 256, 0.3).audio, 0, 48000.0, 0.05, 0.25);

            const auto& params = a->getParameters();
            params[2]->setValueNotifyingHost (0.3f);     // Cutoff 3 of 0..10
            params[0]->setValueNotifyingHost (0.125f);   // gain 0.5 of 0..4
            auto edited = waitForState (loaded.format, *a, [] (const juce::XmlElement& x)
            {
                auto* groups = x.getChildByName ("groups");
                auto* knob = knobOf (const_cast<juce::XmlElement&> (x));
                return groups != nullptr && knob != nullptr && std::abs (knob->getDoubleAttribute ("value") - 3.0) < 1.0e-3
                    && std::abs (groups->getDoubleAttribute ("volume", 1.0) - 0.5) < 1.0e-3;
            });
            auto* groups = edited != nullptr ? edited->getChildByName ("groups") : nullptr;
            check (groups != nullptr && std::abs (knobOf (*edited)->getDoubleAttribute ("value") - 3.0) < 1.0e-3
                       && std::abs (groups->getDoubleAttribute ("volume", 1.0) - 0.5) < 1.0e-3,
                   what + "the host's edits reach the preset (knob " + (edited != nullptr ? knobOf (*edited)->getStringAttribute ("value") : "?")
                       + ", volume " + (groups != nullptr ? groups->getStringAttribute ("volume") : "?") + ")");
            saved = processorState (loaded.format, *a);
        }

        auto b = createInstance (formats, loaded.description, 48000.0, 256);
        if (b == nullptr)
            return;
        setProcessorState (loaded.format, *b, saved);
        check (waitForProgram (loaded.format, *b, "Alpha") && waitUntilSounding (*b, 48000.0, 256),
               what + "the edited state restores in a fresh instance");
        auto doc = stateDocument (loaded.format, *b);
        auto* knob = doc != nullptr ? knobOf (*doc) : nullptr;
        check (knob != nullptr && std::abs (knob->getDoubleAttribute ("value") - 3.0) < 1.0e-3,
               what + "the edited knob value comes back (" + (knob != nullptr ? knob->getStringAttribute ("value") : "none") + ")");
        const auto& params = b->getParameters();
        check (std::abs (params[0]->getValue() - 0.125f) < 1.0e-3,
               what + "the main volume parameter comes back (" + juce::String (params[0]->getValue()) + ")");
        const auto level = levelOf (playNote (*b, 48000.0, 256, 256, 0.3).audio, 0, 48000.0, 0.05, 0.25);
        check (std::abs (level - 0.5f * unityLevel) < 0.05f * unityLevel,
               what + "and halves the level (" + juce::String (level, 3) + " of " + juce::String (unityLevel, 3) + ")");
    }

    // A render thread that plays a note every 100 ms while the test thread
    // does what a host's other threads do.
    struct RenderThread
    {
        // withNotes false: the host sends no notes (only what the plug-in's
        // own keyboard plays sounds).
        RenderThread (juce::AudioPluginInstance& plugin, double rate, int block, bool paced = true, bool withNotes = true)
            : p (plugin), sampleRate (rate), blockSize (block)
        {
            prepare (p, sampleRate, blockSize);
            thread = std::thread ([this, paced, withNotes]
            {
                juce::AudioBuffer<float> buffer (outputChannels (p), blockSize);
                juce::MidiBuffer midi;
                // A note every 100 ms, held for 50 ms.
                const juce::int64 period = (juce::int64) (0.1 * sampleRate);
                for (juce::int64 done = 0; ! stop.load(); done += blockSize)
                {
                    midi.clear();
                    for (juce::int64 t = done; withNotes && t < done + blockSize; ++t)
                    {
                        if (t % period == 0)
                            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), (int) (t - done));
                        else if (t % period == period / 2)
                            midi.addEvent (juce::MidiMessage::noteOff (1, 60), (int) (t - done));
                    }
                    buffer.clear();
                    p.processBlock (buffer, midi);
                    float peak = 0.0f;
                    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                        for (int i = 0; i < blockSize; ++i)
                        {
                            const auto v = buffer.getSample (ch, i);
                            if (! std::isfinite (v))
                                finite = false;
                            else
                                peak = juce::jmax (peak, std::abs (v));
                        }
                    for (auto seen = windowPeak.load(); peak > seen && ! windowPeak.compare_exchange_weak (seen, peak);)
                    {
                    }
                    ++blocks;
                    if (paced)
                        std::this_thread::sleep_for (std::chrono::microseconds ((int) (1.0e6 * blockSize / sampleRate / 4)));
                }
            });
        }

        ~RenderThread() { finish(); }

        void finish()
        {
            stop = true;
            if (thread.joinable())
                thread.join();
        }

        // Waits (up to 5 s) until the peak of the blocks rendered over 150 ms
        // of audio (a note and its release) satisfies the condition.
        bool waitForPeak (const std::function<bool (float)>& ok)
        {
            const auto end = juce::Time::getMillisecondCounter() + 5000;
            const auto window = (juce::int64) (0.15 * sampleRate / blockSize) + 1;
            while (juce::Time::getMillisecondCounter() < end)
            {
                windowPeak = 0.0f;
                const auto seen = blocks.load();
                while (blocks.load() < seen + window && juce::Time::getMillisecondCounter() < end)
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                if (ok (windowPeak.load()))
                    return true;
            }
            return false;
        }

        juce::AudioPluginInstance& p;
        double sampleRate;
        int blockSize;
        std::atomic<bool> stop { false }, finite { true };
        std::atomic<float> windowPeak { 0.0f };
        std::atomic<juce::int64> blocks { 0 };
        std::thread thread;
    };

    // A host thread moving parameters (index, top of the normalised range
    // used) through eleven steps, over and over, until finished.
    struct AutomationThread
    {
        AutomationThread (juce::AudioPluginInstance& p, std::vector<std::pair<int, float>> moved)
            : thread ([this, &p, moved]
              {
                  const auto& params = p.getParameters();
                  for (int i = 0; ! stop.load(); ++i)
                  {
                      for (const auto& [index, top] : moved)
                          params[index]->setValueNotifyingHost (top * (float) (i % 11) / 10.0f);
                      std::this_thread::sleep_for (std::chrono::microseconds (150));
                  }
              })
        {
        }

        ~AutomationThread() { finish(); }

        void finish()
        {
            stop = true;
            if (thread.joinable())
                thread.join();
        }

        std::atomic<bool> stop { false };
        std::thread thread;
    };

    // Presets changed by state while the audio thread plays (a host loading
    // another project snapshot, undoing a preset change): nothing crashes or
    // goes non-finite, and the last preset is the one that plays.
    void checkRestoreWhilePlaying (Format format, juce::AudioPluginInstance& p, const Instrument& instrument)
    {
        const auto what = formatName (format) + ": sessions: ";
        bool allLoaded = true;
        {
            RenderThread render (p, 48000.0, 256);
            for (int round = 0; round < 6; ++round)
            {
                const auto name = round % 2 == 0 ? "Alpha" : "Beta";
                setProcessorState (format, p, instrument.state (name));
                allLoaded = waitForProgram (format, p, name) && allLoaded;
            }
            check (render.waitForPeak ([] (float peak) { return peak > audible; }), what + "the last restored preset plays while the host renders");
            render.finish();
            check (render.finite.load(), what + "restoring while the host renders gives finite audio");
        }
        check (allLoaded, what + "every state restored while playing loads its preset");
        // A note right after the last restore may start while its sample's
        // buffers are still being built: it then streams from disk from its
        // first frame, and this render runs many times faster than the disk
        // reads on a busy machine (silent blocks, a pitch measured low). The
        // note is taken again then, at most three times; Alpha's tone would
        // stay wrong however often.
        Take take;
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            take = playNote (p, 48000.0, 256, 256, 0.3);
            if (soundsAt (take, 48000.0, betaHz))
                break;
            runHostMessages (300);
        }
        check (soundsAt (take, 48000.0, betaHz), what + "the preset restored last (Beta) is the one heard (" + describe (take, 48000.0) + ")");
    }

    // Parameter changes from a host's other threads while the audio runs,
    // and the main volume then moved to 0 and back.
    void checkAutomationWhileRendering (Format format, juce::AudioPluginInstance& p)
    {
        const auto what = formatName (format) + ": sessions: ";
        const auto& params = p.getParameters();
        RenderThread render (p, 48000.0, 64);
        AutomationThread automation (p, { { 0, 0.25f }, { 2, 1.0f } });
        std::this_thread::sleep_for (std::chrono::milliseconds (800));
        automation.finish();
        // JUCE's VST3 host hands values set on other threads to the plug-in's
        // controller from its message loop: let those arrive first.
        runHostMessages (200);

        params[0]->setValueNotifyingHost (0.0f);
        check (render.waitForPeak ([] (float peak) { return peak == 0.0f; }), what + "main volume automated to 0 silences the plug-in");
        params[0]->setValueNotifyingHost (0.25f);
        check (render.waitForPeak ([] (float peak) { return peak > audible; }), what + "main volume automated back to unity is heard again");
        render.finish();
        check (render.finite.load(), what + "automation from another thread while rendering gives finite audio");
    }

    // A host with a bug in its automation sends values outside 0..1 and NaN
    // to every parameter while the song plays: the plug-in plays on at a
    // volume and pitch it can hold, and neither the engine, the preset nor
    // the saved session takes a value that is no number.
    void checkValuesFromABuggyHost (Format format, juce::AudioPluginInstance& p)
    {
        const auto what = formatName (format) + ": sessions: ";
        const auto& params = p.getParameters();
        RenderThread render (p, 48000.0, 64);
        const float nan = std::numeric_limits<float>::quiet_NaN();
        for (const float v : { 1.5f, -0.5f, nan, 4.0f, nan })
        {
            for (int i = 0; i < 3; ++i)
                params[i]->setValueNotifyingHost (v);
            runHostMessages (50);
        }
        runHostMessages (200);
        const bool sounding = render.waitForPeak ([] (float peak) { return peak > audible; });

        auto doc = waitForState (format, p, [] (const juce::XmlElement&) { return true; });
        auto* knob = doc != nullptr ? knobOf (*doc) : nullptr;
        auto* groups = doc != nullptr ? doc->getChildByName ("groups") : nullptr;
        const auto finiteNumber = [] (const juce::XmlElement* e, const char* name)
        {
            return e != nullptr && (! e->hasAttribute (name) || std::isfinite (e->getDoubleAttribute (name)))
                   && ! e->getStringAttribute (name).containsIgnoreCase ("nan");
        };
        bool parametersFinite = true;
        juce::StringArray readBack;
        for (int i = 0; i < 3; ++i)
        {
            parametersFinite = parametersFinite && std::isfinite (params[i]->getValue());
            readBack.add (juce::String (params[i]->getValue()));
        }

        params[0]->setValueNotifyingHost (0.25f);
        params[1]->setValueNotifyingHost (0.5f);
        params[2]->setValueNotifyingHost (0.0f);
        runHostMessages (200);
        render.finish();

        check (render.finite.load(), what + "values outside 0..1 and NaN from the host give finite audio");
        check (sounding, what + "and the plug-in plays on after them");
        check (finiteNumber (knob, "value") && finiteNumber (groups, "volume") && finiteNumber (groups, "globalTuning"),
               what + "no NaN from the host reaches the saved preset (knob "
                   + (knob != nullptr ? knob->getStringAttribute ("value") : "none") + ", volume "
                   + (groups != nullptr ? groups->getStringAttribute ("volume") : "none") + ", tuning "
                   + (groups != nullptr ? groups->getStringAttribute ("globalTuning") : "none") + ")");
        check (parametersFinite, what + "and the parameters the host reads back hold numbers (" + readBack.joinIntoString (", ") + ")");
    }

    // A host saving its project (autosave) on its user-interface thread,
    // which under Linux is not the plug-in's own message thread, while the
    // audio runs and automation writes the preset there: every state it gets
    // is a whole document of the loaded preset.
    void checkStateSavedWhileEdited (Format format, juce::AudioPluginInstance& p)
    {
        const auto what = formatName (format) + ": sessions: ";
        RenderThread render (p, 48000.0, 128);
        AutomationThread automation (p, { { 2, 1.0f } });
        int bad = 0, saved = 0;
        for (const auto end = juce::Time::getMillisecondCounter() + 1500; juce::Time::getMillisecondCounter() < end; ++saved)
        {
            auto doc = stateDocument (format, p);
            if (doc == nullptr || doc->getStringAttribute ("_presetName") != "Beta" || knobOf (*doc) == nullptr)
                ++bad;
        }
        automation.finish();
        runHostMessages (200);
        render.finish();
        check (bad == 0 && saved > 10 && render.finite.load(),
               what + "states saved while automation edits the preset are whole ("
                   + juce::String (bad) + " of " + juce::String (saved) + " not)");
    }

    // Several instances rendering at once on their own threads, one of them
    // created and destroyed meanwhile.
    void checkSeveralInstances (juce::AudioPluginFormatManager& formats, const Loaded& loaded, const Instrument& instrument)
    {
        const auto what = formatName (loaded.format) + ": sessions: ";
        std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
        for (int i = 0; i < 3; ++i)
            if (auto p = createInstance (formats, loaded.description, 48000.0, 128))
                if (restore (loaded.format, *p, instrument.state (i % 2 == 0 ? "Alpha" : "Beta"), i % 2 == 0 ? "Alpha" : "Beta"))
                    instances.push_back (std::move (p));
        check (instances.size() == 3, what + "three instances load");

        std::vector<std::unique_ptr<RenderThread>> renders;
        for (auto& p : instances)
            renders.push_back (std::make_unique<RenderThread> (*p, 48000.0, 128));
        for (int i = 0; i < 2; ++i)
        {
            auto extra = createInstance (formats, loaded.description, 48000.0, 128);
            if (extra != nullptr)
            {
                RenderThread r (*extra, 48000.0, 128);
                std::this_thread::sleep_for (std::chrono::milliseconds (300));
            }
        }
        bool allSound = true, allFinite = true;
        for (auto& r : renders)
        {
            allSound = r->waitForPeak ([] (float peak) { return peak > audible; }) && allSound;
            r->finish();
            allFinite = allFinite && r->finite.load();
        }
        check (allSound && allFinite, what + "instances rendering at once all sound, finite, while another comes and goes");
    }

    // The largest change from one sample to the next between two times: a
    // tone cut off or let in mid-cycle jumps by about its level.
    float largestStep (const juce::AudioBuffer<float>& audio, int channel, double sampleRate, double from, double to)
    {
        const int a = juce::jmax (1, (int) (from * sampleRate)), b = juce::jmin (audio.getNumSamples(), (int) (to * sampleRate));
        float largest = 0.0f;
        for (int i = a; i < b; ++i)
            largest = juce::jmax (largest, std::abs (audio.getSample (channel, i) - audio.getSample (channel, i - 1)));
        return largest;
    }

    // A host's bypass button, in both formats: a note played while bypassed
    // sounds nothing and the instrument plays again after; the bypass
    // switched on and off while a note sounds fades it out and in without a
    // click, and a key released while bypassed has ended its note when the
    // bypass ends. Bypassing leaves the state untouched.
    void checkBypass (Format format, juce::AudioPluginInstance& p)
    {
        const auto what = formatName (format) + ": sessions: ";
        auto* bypass = p.getBypassParameter();
        check (bypass != nullptr, what + "the host finds the bypass parameter");
        if (bypass == nullptr)
            return;
        const auto before = processorState (format, p);
        bypass->setValueNotifyingHost (1.0f);
        const auto bypassed = playNote (p, 48000.0, 256, 256, 0.3);
        // What still sounded from the checks before fades out over the
        // first few milliseconds.
        check (bypassed.finite && levelOf (bypassed.audio, 0, 48000.0, 0.01, 0.3) == 0.0f,
               what + "bypassed, a note sounds nothing (" + describe (bypassed, 48000.0) + ")");
        bypass->setValueNotifyingHost (0.0f);
        const auto back = playNote (p, 48000.0, 256, 256, 0.3);
        check (soundsAt (back, 48000.0, betaHz), what + "bypass off, the instrument plays again (" + describe (back, 48000.0) + ")");

        struct Case { const char* name; double bypassOn, keyUp, bypassOff; };
        const Case cases[] = {
            { "the key released while bypassed", 0.3, 0.45, 0.6 },
            { "the key held through the bypass", 0.3, 0.9, 0.6 },
        };
        for (const auto& c : cases)
        {
            const double rate = 48000.0;
            const int blockSize = 256;
            // Rendered far faster than real time: as an offline bounce, so
            // that no block plays silence while the disk stream catches up.
            p.setNonRealtime (true);
            prepare (p, rate, blockSize);
            Take take;
            take.audio.setSize (outputChannels (p), (int) (1.0 * rate));
            juce::AudioBuffer<float> buffer (outputChannels (p), blockSize);
            juce::MidiBuffer midi;
            for (int done = 0; done < take.audio.getNumSamples(); done += blockSize)
            {
                // The host's switch takes effect at the next block.
                if (done == (int) (c.bypassOn * rate) / blockSize * blockSize)
                    bypass->setValueNotifyingHost (1.0f);
                if (done == (int) (c.bypassOff * rate) / blockSize * blockSize)
                    bypass->setValueNotifyingHost (0.0f);
                midi.clear();
                if (done == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
                if (juce::isPositiveAndBelow ((int) (c.keyUp * rate) - done, blockSize))
                    midi.addEvent (juce::MidiMessage::noteOff (1, 60), (int) (c.keyUp * rate) - done);
                buffer.clear();
                p.processBlock (buffer, midi);
                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                {
                    for (int i = 0; i < blockSize; ++i)
                        take.finite = take.finite && std::isfinite (buffer.getSample (ch, i));
                    take.audio.copyFrom (ch, done, buffer, ch, 0, juce::jmin (blockSize, take.audio.getNumSamples() - done));
                }
            }
            p.releaseResources();
            p.setNonRealtime (false);
            bypass->setValueNotifyingHost (0.0f);

            // The tone itself moves by 2 pi f / rate times its level from
            // sample to sample; a cut jumps by up to its level.
            const auto level = levelOf (take.audio, 0, rate, 0.1, 0.25);
            const auto toneStep = level * (float) (juce::MathConstants<double>::twoPi * betaHz / rate);
            const auto step = largestStep (take.audio, 0, rate, 0.1, 0.95);
            const auto during = levelOf (take.audio, 0, rate, c.bypassOn + 0.02, c.bypassOff - 0.01);
            // Held, the note is heard again at its level; released, only
            // what is left of its release sounds, and that ends.
            const bool heldThrough = c.keyUp > c.bypassOff;
            const auto after = levelOf (take.audio, 0, rate, c.bypassOff + 0.02, heldThrough ? c.keyUp : 0.95);
            const auto end = levelOf (take.audio, 0, rate, 0.9, 0.95);
            check (take.finite && level > audible && during == 0.0f && step < 2.0f * toneStep
                       && (heldThrough ? after > 0.9f * level : after < 0.5f * level && end < audible),
                   what + "bypass while a note sounds, " + c.name + ": level " + juce::String (level, 3)
                       + ", bypassed " + juce::String (during, 3) + ", after " + juce::String (after, 3)
                       + ", largest step " + juce::String (step, 4) + " (the tone's own " + juce::String (toneStep, 4) + ")");
        }

        const auto after = stateDocument (format, p);
        const auto was = juce::AudioProcessor::getXmlFromBinary (before.getData(), (int) before.getSize());
        check (after != nullptr && was != nullptr && after->isEquivalentTo (was.get(), false),
               what + "bypassing leaves the state as it was");
    }

    // An offline bounce renders as fast as the host can: the tone streams
    // from disk without gaps, the same as a render in real time.
    void checkOfflineRender (Format format, juce::AudioPluginInstance& p)
    {
        const auto what = formatName (format) + ": sessions: ";
        p.setNonRealtime (true);
        const auto offline = playNote (p, 48000.0, 512, 512, 1.9);
        p.setNonRealtime (false);
        const auto gap = longestSilence (offline.audio, 0, 48000.0, 0.01, 1.8);
        check (offline.finite && gap < 8 && levelOf (offline.audio, 0, 48000.0, 1.5, 1.8) > audible,
               what + "an offline render of a 2 s tone has no gap (longest silence " + juce::String (gap) + " samples, level at the end "
                   + juce::String (levelOf (offline.audio, 0, 48000.0, 1.5, 1.8), 3) + ")");
    }

    // The one program: hosts select it after a restore, which must not
    // change anything, and renaming it is ignored.
    void checkProgramCalls (Format format, juce::AudioPluginInstance& p)
    {
        const auto what = formatName (format) + ": sessions: ";
        const auto before = processorState (format, p);
        p.setCurrentProgram (0);
        p.changeProgramName (0, "Renamed");
        check (p.getCurrentProgram() == 0 && programNames (format, p) == juce::StringArray ("Beta"),
               what + "selecting or renaming the one program keeps it as it is (" + programNames (format, p).joinIntoString (", ") + ")");
        check (processorState (format, p) == before, what + "and leaves the state as it was");
    }

    // A keyboard player's controllers as each format carries them (VST3 hosts
    // turn controllers and the wheel into parameter changes), at the smallest
    // and largest blocks: the sustain pedal holds a released key until it
    // lifts, the wheel at its top bends a new note up the two semitones of
    // the range, All Sound Off silences at once, and after Reset All
    // Controllers the next note plays unbent.
    void checkLiveMidi (Format format, juce::AudioPluginInstance& p, const Instrument& instrument)
    {
        const auto what = formatName (format) + ": sessions: live MIDI: ";
        check (restore (format, p, instrument.state ("Alpha", {}, "release=\"0.05\""), "Alpha"), what + "Alpha loads");

        const double rate = 48000.0;
        const std::vector<ScriptEvent> script {
            { 0.00, juce::MidiMessage::controllerEvent (1, 64, 127) },
            { 0.00, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) },
            { 0.10, juce::MidiMessage::noteOff (1, 60) },
            { 0.50, juce::MidiMessage::controllerEvent (1, 64, 0) },
            { 0.70, juce::MidiMessage::pitchWheel (1, 16383) },
            { 0.71, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) },
            { 1.00, juce::MidiMessage::controllerEvent (1, 120, 0) },
            { 1.20, juce::MidiMessage::controllerEvent (1, 121, 0) },
            { 1.21, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) },
            { 1.50, juce::MidiMessage::noteOff (1, 60) },
        };

        for (const int blockSize : { 1, 2048 })
        {
            const auto take = playScript (p, rate, blockSize, script, 1.7);

            const auto blocks = " (blocks of " + juce::String (blockSize) + ")";
            const auto level = [&] (double from, double to) { return levelOf (take.audio, 0, rate, from, to); };
            const auto pitch = [&] (double from, double to) { return frequencyOf (take.audio, 0, rate, from, to); };
            check (take.finite, what + "the output is finite" + blocks);
            check (level (0.3, 0.5) > audible, what + "the pedal holds the released key" + blocks
                   + ", level " + juce::String (level (0.3, 0.5), 3));
            check (level (0.6, 0.7) == 0.0f, what + "lifting the pedal ends it" + blocks);
            check (pitchIs (pitch (0.75, 0.95), alphaHz * std::pow (2.0, 2.0 / 12.0)),
                   what + "the wheel at its top bends the note two semitones up" + blocks + ", " + juce::String (pitch (0.75, 0.95), 1) + " Hz");
            check (level (1.0 + (blockSize + 1) / rate, 1.2) == 0.0f, what + "All Sound Off silences at once" + blocks);
            check (pitchIs (pitch (1.25, 1.45), alphaHz), what + "after Reset All Controllers the next note is unbent" + blocks
                   + ", " + juce::String (pitch (1.25, 1.45), 1) + " Hz");
            check (level (1.6, 1.7) == 0.0f, what + "and it ends with its key" + blocks);
        }
    }

    // A drummer's hi-hats and crash: the open hat rings until the closed hat
    // or the pedal note cuts it at the sample where that note starts (the
    // chokers play their samples at volume 0, so what sounds is the open
    // hat alone); the crash, silenced "normal" by the grab note, rings out
    // over its release instead. Played in blocks of 1 and of 2048, so the
    // notes fall inside a block and on its first sample alike.
    void checkHatsCut (Format format, juce::AudioPluginInstance& p, const Instrument& instrument)
    {
        const auto what = formatName (format) + ": sessions: hi-hats: ";
        auto key = [] (int note, const juce::String& attributes)
        {
            return "<sample path=\"Samples/alpha.wav\" rootNote=\"60\" loNote=\"" + juce::String (note) + "\" hiNote=\""
                 + juce::String (note) + "\" attack=\"0\" " + attributes + "/>";
        };
        const auto text = "<Ombrellophone _presetName=\"Hats\" _samplePath=\"" + instrument.folder.getFullPathName() + "\">"
                          "<groups release=\"0.05\"><group>"
                        + key (46, "tags=\"open\" silencedByTags=\"closed,pedal\"")
                        + key (42, "tags=\"closed\" volume=\"0\"")
                        + key (44, "tags=\"pedal\" volume=\"0\"")
                        + "</group><group>"
                        + key (49, "tags=\"crash\" silencedByTags=\"grab\" silencingMode=\"normal\" release=\"0.2\"")
                        + key (50, "tags=\"grab\" volume=\"0\"")
                        + key (60, {})   // the key the load waits to hear
                        + "</group></groups></Ombrellophone>";
        juce::MemoryBlock state;
        if (auto xml = juce::parseXML (text))
            juce::AudioProcessor::copyXmlToBinary (*xml, state);
        check (restore (format, p, state, "Hats"), what + "the kit loads");

        const double rate = 48000.0;
        // On sample boundaries at both block sizes: 0.3 s is sample 14400.
        const std::vector<ScriptEvent> script {
            { 0.00, juce::MidiMessage::noteOn (1, 46, (juce::uint8) 100) },
            { 0.30, juce::MidiMessage::noteOn (1, 42, (juce::uint8) 100) },
            { 0.40, juce::MidiMessage::noteOff (1, 42) },
            { 0.40, juce::MidiMessage::noteOff (1, 46) },
            { 0.50, juce::MidiMessage::noteOn (1, 46, (juce::uint8) 100) },
            { 0.80, juce::MidiMessage::noteOn (1, 44, (juce::uint8) 100) },
            { 0.90, juce::MidiMessage::noteOff (1, 44) },
            { 0.90, juce::MidiMessage::noteOff (1, 46) },
            { 1.00, juce::MidiMessage::noteOn (1, 49, (juce::uint8) 100) },
            { 1.30, juce::MidiMessage::noteOn (1, 50, (juce::uint8) 100) },
            { 1.40, juce::MidiMessage::noteOff (1, 50) },
            { 1.80, juce::MidiMessage::noteOff (1, 49) },
        };

        for (const int blockSize : { 1, 2048 })
        {
            const auto take = playScript (p, rate, blockSize, script, 1.9);
            const auto blocks = " (blocks of " + juce::String (blockSize) + ")";
            const auto level = [&] (double from, double to) { return levelOf (take.audio, 0, rate, from, to); };
            const double cut = 1.0 / rate;   // the first sample after the choking note's
            check (take.finite, what + "the output is finite" + blocks);
            check (level (0.2, 0.3) > audible, what + "the open hat rings" + blocks);
            check (level (0.3 + cut, 0.5) == 0.0f, what + "the closed hat cuts it at once" + blocks
                   + ", level after " + juce::String (level (0.3 + cut, 0.5), 4));
            check (level (0.7, 0.8) > audible && level (0.8 + cut, 1.0) == 0.0f, what + "so does the pedal note" + blocks
                   + ", level after " + juce::String (level (0.8 + cut, 1.0), 4));
            check (level (1.30, 1.32) > audible, what + "the grabbed crash releases rather than stops" + blocks
                   + ", level " + juce::String (level (1.30, 1.32), 3));
            check (level (1.55, 1.8) == 0.0f, what + "and its release ends before its key is let go" + blocks
                   + ", level " + juce::String (level (1.55, 1.8), 4));
        }
    }

    // An MPE controller's notes, each on a channel of its own, with MPE on in
    // the global settings (read by a new instance): a member channel's bend
    // spans the 48 semitones of the per-note range and reaches its own note
    // from the note-on, the master channel's wheel bends a member channel's
    // note over its 2 semitones, and the next note on a channel starts
    // unbent once its last note has ended; two fingers on one key, each on
    // its own channel, are two notes.
    void checkMpeChannels (juce::AudioPluginFormatManager& formats, const Loaded& loaded, const Instrument& instrument)
    {
        const auto what = formatName (loaded.format) + ": sessions: MPE: ";
        const auto settings = pluginSettingsFolder().getChildFile ("Ombrellophone.xml");
        juce::MemoryBlock previous;
        const bool hadSettings = settings.loadFileAsData (previous);
        settings.getParentDirectory().createDirectory();
        settings.replaceWithText (R"(<?xml version="1.0" encoding="UTF-8"?><PROPERTIES><VALUE name="mpeEnabled" val="1"/></PROPERTIES>)");

        {
            const double rate = 48000.0;
            const int blockSize = 256;
            auto p = createInstance (formats, loaded.description, rate, blockSize);
            if (p == nullptr || ! restore (loaded.format, *p, instrument.state ("Alpha", {}, "release=\"0.05\""), "Alpha"))
            {
                check (false, what + "an instance with MPE on loads Alpha");
            }
            else
            {
                const std::vector<ScriptEvent> script {
                    { 0.00, juce::MidiMessage::pitchWheel (2, 8192 + 341) },   // two semitones of 48
                    { 0.01, juce::MidiMessage::noteOn (2, 60, (juce::uint8) 100) },
                    { 0.30, juce::MidiMessage::noteOff (2, 60) },
                    { 0.40, juce::MidiMessage::pitchWheel (1, 16383) },
                    { 0.41, juce::MidiMessage::noteOn (3, 60, (juce::uint8) 100) },
                    { 0.70, juce::MidiMessage::noteOff (3, 60) },
                    { 0.71, juce::MidiMessage::pitchWheel (1, 8192) },
                    { 0.80, juce::MidiMessage::noteOn (2, 60, (juce::uint8) 100) },
                    { 1.00, juce::MidiMessage::noteOff (2, 60) },
                    { 1.25, juce::MidiMessage::noteOn (4, 60, (juce::uint8) 100) },
                    { 1.40, juce::MidiMessage::noteOn (5, 60, (juce::uint8) 100) },
                    { 1.50, juce::MidiMessage::noteOff (5, 60) },
                    { 1.80, juce::MidiMessage::noteOff (4, 60) },
                };

                const auto take = playScript (*p, rate, blockSize, script, 2.0);

                const auto pitch = [&] (double from, double to) { return frequencyOf (take.audio, 0, rate, from, to); };
                const auto up = alphaHz * std::pow (2.0, 2.0 / 12.0);
                check (take.finite, what + "the output is finite");
                check (pitchIs (pitch (0.05, 0.28), up),
                       what + "a member channel's bend before its note spans the per-note range, " + juce::String (pitch (0.05, 0.28), 1) + " Hz");
                check (pitchIs (pitch (0.45, 0.68), up),
                       what + "the master channel's wheel bends a member channel's note, " + juce::String (pitch (0.45, 0.68), 1) + " Hz");
                check (pitchIs (pitch (0.85, 0.98), alphaHz),
                       what + "the channel's next note starts unbent, " + juce::String (pitch (0.85, 0.98), 1) + " Hz");
                check (levelOf (take.audio, 0, rate, 1.1, 1.2) == 0.0f, what + "and it ends with its key");
                check (levelOf (take.audio, 0, rate, 1.6, 1.78) > audible,
                       what + "a key held on one channel sounds on after a second finger struck it on another and let go, level "
                           + juce::String (levelOf (take.audio, 0, rate, 1.6, 1.78), 3));
                check (levelOf (take.audio, 0, rate, 1.9, 2.0) == 0.0f, what + "and it ends when its own finger lets go");
            }
        }

        if (hadSettings)
            settings.replaceWithData (previous.getData(), previous.getSize());
        else
            settings.deleteFile();
    }

    // Layouts a VST3 host may ask for: a mono main output, every bus on,
    // and no output at all (refused; the plug-in stays usable).
    void checkLayouts (Format format, juce::AudioPluginInstance& p)
    {
        const auto what = formatName (format) + ": sessions: ";
        if (format == Format::vst2)
            return;   // VST2 has a fixed set of outputs

        auto layout = p.getBusesLayout();
        auto mono = layout;
        mono.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
        for (int i = 1; i < mono.outputBuses.size(); ++i)
            mono.outputBuses.getReference (i) = juce::AudioChannelSet::disabled();
        check (p.setBusesLayout (mono), what + "a mono main output is accepted");
        if (p.getTotalNumOutputChannels() == 1)
        {
            const auto take = playNote (p, 48000.0, 256, 256, 0.3);
            check (soundsAt (take, 48000.0, betaHz), what + "a mono main output plays the note (" + describe (take, 48000.0) + ")");
        }

        p.setBusesLayout (layout);
        check (p.enableAllBuses() && p.getTotalNumOutputChannels() == 34,
               what + "all 17 stereo buses can be turned on (" + juce::String (p.getTotalNumOutputChannels()) + " channels)");
        {
            // prepareToPlay alone: the helper's setPlayConfigDetails would
            // turn the auxiliary buses off again.
            p.prepareToPlay (48000.0, 256);
            const auto take = playNote (p, 48000.0, 256, 256, 0.3, false);
            float aux = 0.0f;
            for (int ch = 2; ch < take.audio.getNumChannels(); ++ch)
                aux = juce::jmax (aux, take.audio.getMagnitude (ch, 0, take.audio.getNumSamples()));
            check (take.audio.getNumChannels() == 34 && soundsAt (take, 48000.0, betaHz) && aux == 0.0f,
                   what + "with every bus on the main output plays and the unused buses are silent ("
                       + describe (take, 48000.0) + ", " + juce::String (take.audio.getNumChannels()) + " channels, aux peak " + juce::String (aux) + ")");
        }

        auto none = layout;
        for (auto& bus : none.outputBuses)
            bus = juce::AudioChannelSet::disabled();
        const bool acceptedNone = p.setBusesLayout (none);
        std::cout << what << "a layout with no output is " << (acceptedNone ? "accepted" : "refused")
                  << " (" << p.getTotalNumOutputChannels() << " output channels)" << std::endl;
        if (acceptedNone)
        {
            const auto take = playNote (p, 48000.0, 256, 256, 0.3);
            check (take.finite, what + "a note played with no output channel does no harm");
        }
        p.setBusesLayout (layout);
        const auto take = playNote (p, 48000.0, 256, 256, 0.3);
        check (p.getTotalNumOutputChannels() == 2 && soundsAt (take, 48000.0, betaHz),
               what + "back on the stereo layout the plug-in plays (" + describe (take, 48000.0) + ")");
    }

    // Where a tone routed to the main output and to "AUX_STEREO_OUTPUT_1"
    // lands for each layout a VST3 host may choose: on the channels of the
    // buses it belongs to, whichever others are off or mono, and nowhere
    // else (a mono bus takes the left side).
    void checkAuxOutputs (Format format, juce::AudioPluginInstance& p, const Instrument& instrument)
    {
        const auto what = formatName (format) + ": sessions: ";
        if (format == Format::vst2)
            return;   // VST2 has a fixed set of outputs

        check (restore (format, p, instrument.state ("Alpha", {}, "output2Target=\"AUX_STEREO_OUTPUT_1\""), "Alpha"),
               what + "Alpha on the main output and aux 1 loads");
        p.releaseResources();
        const auto stereoOnly = p.getBusesLayout();
        const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();
        struct Case { const char* name; std::vector<std::pair<int, juce::AudioChannelSet>> buses; std::vector<int> sounding; };
        const Case cases[] = {
            { "aux 1 on", { { 1, stereo } }, { 0, 1, 2, 3 } },
            { "aux 3 on alone", { { 3, stereo } }, { 0, 1 } },
            { "aux 1 mono and aux 2", { { 1, mono }, { 2, stereo } }, { 0, 1, 2 } },
            { "a mono main output and aux 1", { { 0, mono }, { 1, stereo } }, { 0, 1, 2 } },
        };
        juce::StringArray wrong;
        for (const auto& c : cases)
        {
            auto layout = stereoOnly;
            for (const auto& [bus, set] : c.buses)
                layout.outputBuses.getReference (bus) = set;
            p.releaseResources();
            if (! p.setBusesLayout (layout))
            {
                wrong.add (juce::String (c.name) + ": refused");
                continue;
            }
            // prepareToPlay alone: the host keeps the layout it set.
            p.prepareToPlay (48000.0, 256);
            const int channels = p.getTotalNumOutputChannels();
            juce::AudioBuffer<float> buffer (channels, 256), take (channels, 256 * 60);
            juce::MidiBuffer midi;
            bool finite = true;
            for (int block = 0; block < 60; ++block)
            {
                midi.clear();
                if (block == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
                buffer.clear();
                p.processBlock (buffer, midi);
                for (int ch = 0; ch < channels; ++ch)
                {
                    for (int i = 0; i < 256; ++i)
                        finite = finite && std::isfinite (buffer.getSample (ch, i));
                    take.copyFrom (ch, block * 256, buffer, ch, 0, 256);
                }
            }
            midi.clear();
            midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
            p.processBlock (buffer, midi);

            juce::String heard;
            bool right = finite;
            for (int ch = 0; ch < channels; ++ch)
            {
                const auto level = take.getMagnitude (ch, 256 * 5, 256 * 50);
                const bool wanted = std::find (c.sounding.begin(), c.sounding.end(), ch) != c.sounding.end();
                right = right && (wanted ? level > audible : level == 0.0f);
                heard << " " << juce::String (level, 2);
            }
            if (! right)
                wrong.add (juce::String (c.name) + " (" + juce::String (channels) + " channels):" + heard);
        }
        p.releaseResources();
        p.setBusesLayout (stereoOnly);
        check (wrong.isEmpty(), what + "the main output and aux 1 sound on their own buses' channels in every layout"
                                + (wrong.isEmpty() ? juce::String() : ": " + wrong.joinIntoString ("; ")));
    }

    // Two instances with different presets and tunings: what a host or its
    // user does to one (automation, the tuning) leaves the other as it was.
    void checkInstancesKeepTheirOwn (juce::AudioPluginFormatManager& formats, const Loaded& loaded, const Instrument& instrument)
    {
        const auto what = formatName (loaded.format) + ": sessions: ";
        auto a = createInstance (formats, loaded.description, 48000.0, 256);
        auto b = createInstance (formats, loaded.description, 48000.0, 256);
        if (a == nullptr || b == nullptr
            || ! restore (loaded.format, *a, instrument.state ("Alpha", "_tuningA69Frequency=\"432.0\""), "Alpha")
            || ! restore (loaded.format, *b, instrument.state ("Beta"), "Beta"))
        {
            check (false, what + "two instances load Alpha at 432 Hz and Beta");
            return;
        }
        a->getParameters()[1]->setValueNotifyingHost (0.75f);   // +18 semitones
        a->getParameters()[2]->setValueNotifyingHost (0.6f);
        runHostMessages (300);

        // The takes render far faster than real time, and A, 18 semitones
        // up, plays past the part of its sample held in memory within the
        // take: as an offline bounce every block waits for the disk, where a
        // block in real time plays silence (a gap that reads as a lower pitch).
        a->setNonRealtime (true);
        b->setNonRealtime (true);
        const auto takeA = playNote (*a, 48000.0, 256, 256, 0.3);
        const auto takeB = playNote (*b, 48000.0, 256, 256, 0.3);
        a->setNonRealtime (false);
        b->setNonRealtime (false);
        const auto wantA = alphaHz * 432.0 / 440.0 * std::pow (2.0, 18.0 / 12.0);
        auto docB = stateDocument (loaded.format, *b);
        check (soundsAt (takeA, 48000.0, wantA) && soundsAt (takeB, 48000.0, betaHz)
                   && docB != nullptr && knobOf (*docB) != nullptr && knobOf (*docB)->getDoubleAttribute ("value") == 0.0
                   && b->getParameters()[1]->getValue() == 0.5f,
               what + "an instance tuned and automated leaves the other alone (A " + describe (takeA, 48000.0)
                   + ", longest silence " + juce::String (longestSilence (takeA.audio, 0, 48000.0, 0.05, 0.25))
                   + " samples, B " + describe (takeB, 48000.0) + ")");
    }

    // A mixing engineer automates the preset's own knobs from the host's
    // generic parameter view: each lane drives the knob it names (a level
    // and a pitch in semitones, measured in what the plug-in renders), its
    // texts read as the knob's values, and a preset whose knobs lie in
    // another order renames the lanes, the host told, the same lane then
    // driving the knob now in its place.
    void checkBoundKnobsAutomated (juce::AudioPluginFormatManager& formats, const Loaded& loaded, const Instrument& instrument)
    {
        const auto what = formatName (loaded.format) + ": sessions: bound knobs: ";
        const juce::String level = "<labeled-knob label=\"Level\" minValue=\"0\" maxValue=\"1\" value=\"1\">"
                                   "<binding level=\"group\" type=\"amp\" parameter=\"AMP_VOLUME\" groupIndex=\"0\"/></labeled-knob>";
        const juce::String pitch = "<labeled-knob label=\"Pitch\" valueType=\"integer\" minValue=\"-12\" maxValue=\"12\" value=\"0\">"
                                   "<binding level=\"group\" type=\"amp\" parameter=\"GROUP_TUNING\" groupIndex=\"0\"/></labeled-knob>";
        const auto withKnobs = [&instrument] (const juce::String& name, const juce::String& knobs)
        {
            auto block = instrument.state (name);
            auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
            auto* tab = xml->getChildByName ("ui")->getChildByName ("tab");
            tab->deleteAllChildElements();
            if (auto knobsXml = juce::parseXML ("<tab>" + knobs + "</tab>"))
                for (auto* k : knobsXml->getChildIterator())
                    tab->addChildElement (new juce::XmlElement (*k));
            juce::AudioProcessor::copyXmlToBinary (*xml, block);
            return block;
        };

        auto p = createInstance (formats, loaded.description, 48000.0, 256);
        if (p == nullptr || ! restore (loaded.format, *p, withKnobs ("Mix", level + pitch), "Mix"))
        {
            check (false, what + "the preset Mix loads");
            return;
        }
        const auto& params = p->getParameters();
        const auto take = [&] { p->setNonRealtime (true); auto t = playNote (*p, 48000.0, 256, 256, 0.3); p->setNonRealtime (false); return t; };
        const auto levelOfTake = [] (const Take& t) { return levelOf (t.audio, 0, 48000.0, 0.05, 0.25); };
        const auto pitchOfTake = [] (const Take& t) { return frequencyOf (t.audio, 0, 48000.0, 0.05, 0.25); };

        checkNamesShown (loaded.format, *p, "bound knobs: Mix", { { 2, "Level" }, { 3, "Pitch" } }, "Mix");
        // (A VST2 host shows only the current value's text.)
        if (loaded.format == Format::vst3)
        {
            const auto texts = params[3]->getText (0.0f, 16) + " " + params[3]->getText (0.5f, 16) + " "
                             + params[3]->getText (1.0f, 16) + " " + params[2]->getText (0.25f, 16);
            check (texts == "-12 0 12 0.25", what + "the lanes show the knobs' values at their ends (" + texts + ")");
        }

        const auto unity = take();
        params[2]->setValueNotifyingHost (0.5f);
        params[3]->setValueNotifyingHost (19.0f / 24.0f);   // +7 semitones
        runHostMessages (300);
        const auto texts = params[2]->getCurrentValueAsText() + " " + params[3]->getCurrentValueAsText();
        check (texts == "0.50 7", what + "the lanes show the values the host gave them (" + texts + ")");
        const auto moved = take();
        const auto ratio = levelOfTake (moved) / juce::jmax (1.0e-6f, levelOfTake (unity));
        check (std::abs (ratio - 0.5f) < 0.05f && pitchIs (pitchOfTake (moved), betaHz * std::pow (2.0, 7.0 / 12.0)),
               what + "Level at 0.5 halves the note and Pitch at +7 raises it a fifth (level x" + juce::String (ratio, 3)
                   + ", " + juce::String (pitchOfTake (moved), 1) + " Hz)");

        // The other preset puts Pitch first: lane 2 now drives the pitch.
        if (! restore (loaded.format, *p, withKnobs ("Mix 2", pitch + level), "Mix 2"))
        {
            check (false, what + "the preset Mix 2 loads");
            return;
        }
        checkNamesShown (loaded.format, *p, "bound knobs: Mix 2", { { 2, "Pitch" }, { 3, "Level" } }, "Mix 2");
        check (std::abs (params[2]->getValue() - 0.5f) < 1.0e-4f && std::abs (params[3]->getValue() - 1.0f) < 1.0e-4f,
               what + "the lanes start at the new preset's knobs (" + juce::String (params[2]->getValue()) + ", "
                   + juce::String (params[3]->getValue()) + ")");
        params[2]->setValueNotifyingHost (1.0f);   // +12 semitones
        runHostMessages (300);
        const auto octave = take();
        check (pitchIs (pitchOfTake (octave), betaHz * 2.0) && std::abs (levelOfTake (octave) - levelOfTake (unity)) < 0.05f * levelOfTake (unity),
               what + "lane 2 at its top raises the new preset's note an octave and leaves its level ("
                   + juce::String (pitchOfTake (octave), 1) + " Hz, level " + juce::String (levelOfTake (octave), 3) + ")");
    }

    // Hosts that cut blocks at automation points change the block size from
    // block to block, one sample among them, and may send an empty block.
    void checkVaryingBlocks (Format format, juce::AudioPluginInstance& p)
    {
        const auto what = formatName (format) + ": sessions: ";
        prepare (p, 48000.0, 512);
        const int sizes[] = { 1, 511, 7, 512, 64, 300, 2, 128, 13, 512 };
        const int total = (int) (0.45 * 48000.0);
        juce::AudioBuffer<float> out (outputChannels (p), total), buffer (outputChannels (p), 512);
        juce::MidiBuffer midi;
        bool finite = true;
        for (int done = 0, k = 0; done < total; ++k)
        {
            // An empty block first, as some hosts send when they start.
            const int length = k == 0 ? 0 : juce::jmin (sizes[k % 10], total - done);
            buffer.setSize (outputChannels (p), length, false, false, true);
            buffer.clear();
            midi.clear();
            if (k == 1)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
            p.processBlock (buffer, midi);
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < length; ++i)
                {
                    finite = finite && std::isfinite (buffer.getSample (ch, i));
                    out.setSample (ch, done + i, buffer.getSample (ch, i));
                }
            done += length;
            // At about real time: past its first part the sample streams from disk.
            std::this_thread::sleep_for (std::chrono::microseconds ((int) (1.0e6 * length / 48000.0 / 2)));
        }
        p.releaseResources();
        const auto hz = frequencyOf (out, 0, 48000.0, 0.05, 0.44);
        const auto gap = longestSilence (out, 0, 48000.0, 0.01, 0.44);
        check (finite && pitchIs (hz, betaHz) && gap < 4,
               what + "blocks of sizes that vary from block to block play the tone whole (" + juce::String (hz, 1)
                   + " Hz, longest silence " + juce::String (gap) + " samples)");

        // Some hosts hand over MIDI with a block of no samples: each note-on
        // and note-off here comes alone in one, before the block it falls in.
        // The notes start and end as if they had come in the next block (a
        // lost note-off would leave its note sounding to the sample's end).
        const double rate = 48000.0;
        const std::vector<ScriptEvent> script {
            { 0.0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) },
            { 0.2, juce::MidiMessage::noteOff (1, 60) },
            { 1.6, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) },
            { 1.9, juce::MidiMessage::noteOff (1, 60) },
        };
        prepare (p, rate, 256);
        juce::AudioBuffer<float> take (1, (int) (3.2 * rate)), empty (outputChannels (p), 0);
        for (int done = 0; done < take.getNumSamples(); done += 256)
        {
            midi.clear();
            for (const auto& e : script)
                if (juce::isPositiveAndBelow ((int) (e.time * rate) - done, 256))
                    midi.addEvent (e.message, 0);
            if (! midi.isEmpty())
                p.processBlock (empty, midi);
            midi.clear();
            buffer.setSize (outputChannels (p), 256, false, false, true);
            buffer.clear();
            p.processBlock (buffer, midi);
            take.copyFrom (0, done, buffer, 0, 0, juce::jmin (256, take.getNumSamples() - done));
        }
        p.releaseResources();
        const auto level = [&take, rate] (double from, double to) { return levelOf (take, 0, rate, from, to); };
        check (level (0.05, 0.2) > audible && level (1.2, 1.6) == 0.0f && level (1.65, 1.9) > audible && level (2.9, 3.2) == 0.0f,
               what + "notes that come in blocks of no samples start and end (levels " + juce::String (level (0.05, 0.2), 3) + ", "
                   + juce::String (level (1.2, 1.6), 3) + ", " + juce::String (level (1.65, 1.9), 3) + ", " + juce::String (level (2.9, 3.2), 3) + ")");
    }

    // States a host keeps may be damaged (a truncated project, another
    // plug-in's chunk): none loads, and the preset that played stays.
    void checkDamagedStates (Format format, juce::AudioPluginInstance& p, const Instrument& instrument)
    {
        const auto what = formatName (format) + ": sessions: ";
        const auto good = instrument.state ("Alpha");
        juce::MemoryBlock junk (300);
        juce::Random random (7);
        for (size_t i = 0; i < junk.getSize(); ++i)
            junk[i] = (char) random.nextInt (256);
        juce::MemoryBlock foreign;
        juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("SomethingElse"), foreign);
        const std::pair<const char*, juce::MemoryBlock> cases[] = {
            { "random bytes", junk }, { "the first half of a state", juce::MemoryBlock (good.getData(), good.getSize() / 2) },
            { "no bytes", {} }, { "another plug-in's document", foreign }, { "XML without the header", juce::MemoryBlock ("<Ombrellophone/>", 16) } };

        juce::StringArray wrong;
        for (const auto& [name, block] : cases)
        {
            setProcessorState (format, p, block);
            runHostMessages (300);
            auto doc = stateDocument (format, p);
            const auto take = playNote (p, 48000.0, 256, 256, 0.3);
            if (programNames (format, p) != juce::StringArray ("Beta") || doc == nullptr || doc->getStringAttribute ("_presetName") != "Beta"
                || ! soundsAt (take, 48000.0, betaHz))
                wrong.add (juce::String (name) + ": " + programNames (format, p).joinIntoString (",") + ", " + describe (take, 48000.0));
        }
        check (wrong.isEmpty(), what + "a damaged state leaves the preset that played (Beta) playing"
                                + (wrong.isEmpty() ? juce::String() : ": " + wrong.joinIntoString ("; ")));
    }

    // What a host shows and types for each parameter: its text of a value
    // reads back as that value.
    void checkParameterTexts (Format format, juce::AudioPluginInstance& p)
    {
        const auto what = formatName (format) + ": sessions: ";
        juce::StringArray wrong;
        const auto& params = p.getParameters();
        for (int i = 0; i < juce::jmin (34, params.size()); ++i)
            for (const float v : { 0.0f, 0.1f, 0.37f, 0.5f, 0.9f, 1.0f })
            {
                const auto text = params[i]->getText (v, 64);
                const auto back = params[i]->getValueForText (text);
                if (text.isEmpty() || std::abs (back - v) > 0.006f)
                    wrong.add (juce::String (i) + " at " + juce::String (v) + ": \"" + text + "\" reads " + juce::String (back));
            }
        check (wrong.isEmpty(), what + "every parameter's text reads back as its value"
                                + (wrong.isEmpty() ? juce::String() : ": " + wrong.joinIntoString ("; ")));
        check (p.getLatencySamples() == 0 && p.getTailLengthSeconds() == 0.0, what + "no latency and no tail reported");
    }

    // A VST2 host hands a typed text to the plug-in (effString2Parameter),
    // which reads it and sets the parameter.
    void typeIntoVst2 (juce::AudioPluginInstance& p, int index, const juce::String& text)
    {
        using Dispatcher = std::intptr_t (*) (void*, std::int32_t, std::int32_t, std::intptr_t, void*, float);
        constexpr std::int32_t effString2Parameter = 27;
        auto* effect = static_cast<char*> (p.getPlatformSpecificData());
        Dispatcher dispatcher = nullptr;
        std::memcpy (&dispatcher, effect + sizeof (void*), sizeof (dispatcher));
        juce::MemoryBlock typed (text.toRawUTF8(), text.getNumBytesAsUTF8() + 1);
        dispatcher (effect, effString2Parameter, index, 0, typed.getData(), 0.0f);
    }

    // What a performer types into the host's parameter editor, through each
    // format's own road: silence as "-inf", the typographic minus, a decimal
    // comma, and "nan", which must not reach the plug-in as a value. The text
    // then shown reads back as the same value.
    void checkTypedParameterTexts (Format format, juce::AudioPluginInstance& p)
    {
        const auto what = formatName (format) + ": sessions: ";
        const auto& params = p.getParameters();
        const auto minus = juce::String::charToString ((juce::juce_wchar) 0x2212);
        auto type = [&] (int index, const juce::String& text)
        {
            if (format == Format::vst2)
                typeIntoVst2 (p, index, text);
            else
                params[index]->setValueNotifyingHost (params[index]->getValueForText (text));
        };

        // Normalised: Main Volume 0 to 4 as gain, Main Tuning -36 to 36, the
        // Cutoff knob 0 to 10.
        struct Row { int parameter; juce::String text; float normalised; };
        const Row rows[] = {
            { 0, "-inf", 0.0f }, { 0, "-INF", 0.0f }, { 0, minus + "12 dB", 0.0627972f }, { 0, "-12dB", 0.0627972f },
            { 0, "1e9", 1.0f }, { 0, "nan", 0.25f },
            { 1, minus + "12", 1.0f / 3.0f }, { 1, "12,5", 48.5f / 72.0f }, { 1, " 3 ", 39.0f / 72.0f }, { 1, "nan", 0.5f },
            { 2, "2,5", 0.25f }, { 2, "nan", 0.0f }, { 2, "abc", 0.0f },
        };
        juce::StringArray wrong;
        for (const auto& r : rows)
        {
            type (r.parameter, r.text);
            const auto value = params[r.parameter]->getValue();
            const auto shown = params[r.parameter]->getCurrentValueAsText();
            type (r.parameter, shown);
            const auto again = params[r.parameter]->getValue();
            if (! (std::abs (value - r.normalised) < 1.0e-4f) || ! (std::abs (again - value) < 1.0e-4f))
                wrong.add (juce::String (r.parameter) + " \"" + r.text + "\" reads " + juce::String (value)
                           + " (want " + juce::String (r.normalised) + "), shown \"" + shown + "\" reads " + juce::String (again));
        }
        params[0]->setValueNotifyingHost (0.25f);
        params[1]->setValueNotifyingHost (0.5f);
        params[2]->setValueNotifyingHost (0.0f);
        runHostMessages (200);
        check (wrong.isEmpty(), what + "typed parameter texts read as meant and as they are shown again"
                                + (wrong.isEmpty() ? juce::String() : ": " + wrong.joinIntoString ("; ")));
    }

    // A project closed while its plug-ins still load: each instance is
    // destroyed at a different point of the restore.
    void checkDestroyedWhileLoading (juce::AudioPluginFormatManager& formats, const Loaded& loaded, const Instrument& instrument)
    {
        for (int i = 0; i < 4; ++i)
        {
            auto p = createInstance (formats, loaded.description, 48000.0, 256);
            if (p == nullptr)
                return;
            runHostMessages (600);   // past the start-up delay: the restore starts at once
            setProcessorState (loaded.format, *p, instrument.state (i % 2 != 0 ? "Alpha" : "Beta"));
            runHostMessages (i * 15);
        }
        check (true, formatName (loaded.format) + ": sessions: instances destroyed while their state loads");
    }

    // An offline bounce renders block after block faster than real time:
    // the main volume automated to 0 is heard at once, not once the
    // plug-in's message thread has caught up.
    void checkMainVolumeInOfflineBounce (Format format, juce::AudioPluginInstance& p)
    {
        const auto what = formatName (format) + ": sessions: ";
        p.setNonRealtime (true);
        prepare (p, 48000.0, 256);
        juce::AudioBuffer<float> buffer (outputChannels (p), 256);
        juce::MidiBuffer midi;
        int blocksToSilence = -1;
        for (int k = 0; k < 60 && blocksToSilence < 0; ++k)
        {
            midi.clear();
            if (k == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
            if (k == 20)
                p.getParameters()[0]->setValueNotifyingHost (0.0f);
            buffer.clear();
            p.processBlock (buffer, midi);
            if (k >= 20 && buffer.getMagnitude (0, 0, 256) == 0.0f)
                blocksToSilence = k - 20;
        }
        p.releaseResources();
        p.setNonRealtime (false);
        p.getParameters()[0]->setValueNotifyingHost (0.25f);
        runHostMessages (200);
        check (blocksToSilence >= 0 && blocksToSilence <= 1,
               what + "the main volume automated to 0 in an offline bounce silences the next block (after "
                   + juce::String (blocksToSilence) + " blocks)");
    }

    // Lets the host's user-interface thread run: with an editor open the
    // plug-in's own messages go through the host's loop.
    void runHostMessagesUntil (int milliseconds, const std::function<bool()>& done)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
        while (! done() && juce::Time::getMillisecondCounter() < end)
            runHostMessages (20);
    }

    std::unique_ptr<juce::AudioProcessorEditor> openEditor (juce::AudioPluginInstance& p)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
        if (editor != nullptr)
        {
            editor->addToDesktop (0);
            editor->setVisible (true);
            runHostMessages (200);
        }
        return editor;
    }

    // A project reopened with the plug-in's window open: a fresh instance
    // restores the state while its editor shows, and again after the window
    // was closed and opened; an instance with its window open is destroyed
    // while its state loads (needs a display).
    void checkRestoreWithEditorOpen (juce::AudioPluginFormatManager& formats, const Loaded& loaded, const Instrument& instrument)
    {
        const auto what = formatName (loaded.format) + ": sessions: ";
        auto restoredAs = [&] (juce::AudioPluginInstance& p, const juce::String& name, double knob)
        {
            runHostMessagesUntil (15000, [&] { return programNames (loaded.format, p) == juce::StringArray (name); });
            auto doc = stateDocument (loaded.format, p);
            auto* k = doc != nullptr ? knobOf (*doc) : nullptr;
            return programNames (loaded.format, p) == juce::StringArray (name) && k != nullptr
                && std::abs (k->getDoubleAttribute ("value") - knob) < 1.0e-3;
        };

        juce::MemoryBlock saved;
        {
            const auto alpha = instrument.state ("Alpha", "_tuningA69Frequency=\"432.0\"");
            auto xml = juce::AudioProcessor::getXmlFromBinary (alpha.getData(), (int) alpha.getSize());
            if (xml != nullptr && knobOf (*xml) != nullptr)
            {
                knobOf (*xml)->setAttribute ("value", 4.0);
                juce::AudioProcessor::copyXmlToBinary (*xml, saved);
            }
        }

        auto p = createInstance (formats, loaded.description, 48000.0, 256);
        if (p == nullptr)
            return;
        auto editor = openEditor (*p);
        setProcessorState (loaded.format, *p, saved);
        const bool first = editor != nullptr && restoredAs (*p, "Alpha", 4.0);

        editor.reset();
        runHostMessages (200);
        setProcessorState (loaded.format, *p, instrument.state ("Beta"));
        const bool closed = restoredAs (*p, "Beta", 0.0);

        editor = openEditor (*p);
        setProcessorState (loaded.format, *p, saved);
        const bool reopened = editor != nullptr && restoredAs (*p, "Alpha", 4.0);
        runHostMessages (300);
        const auto take = playNote (*p, 48000.0, 256, 256, 0.3);
        check (first && closed && reopened && std::abs (p->getParameters()[2]->getValue() - 0.4f) < 1.0e-3f
                   && soundsAt (take, 48000.0, alphaHz * 432.0 / 440.0),
               what + "states restore with the editor open, after it closed and once it opened again (" + describe (take, 48000.0) + ")");
        editor.reset();
        p.reset();

        auto q = createInstance (formats, loaded.description, 48000.0, 256);
        if (q == nullptr)
            return;
        auto other = openEditor (*q);
        setProcessorState (loaded.format, *q, saved);
        runHostMessages (30);
        other.reset();
        q.reset();
        check (true, what + "an instance with its editor open is destroyed while its state loads");
    }

    // A bounce and a real-time play of the same notes sound the same, and a
    // second bounce the same as the first.
    void checkOfflineMatchesRealTime (Format format, juce::AudioPluginInstance& p)
    {
        auto render = [&] (bool offline)
        {
            p.setNonRealtime (offline);
            prepare (p, 48000.0, 256);
            juce::AudioBuffer<float> out (2, 48000), buffer (outputChannels (p), 256);
            juce::MidiBuffer midi;
            for (int done = 0; done < 48000; done += 256)
            {
                midi.clear();
                if (done == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 17);
                if (done == 256 * 100)
                    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 3);
                buffer.clear();
                p.processBlock (buffer, midi);
                for (int ch = 0; ch < 2; ++ch)
                    out.copyFrom (ch, done, buffer, ch, 0, juce::jmin (256, 48000 - done));
                if (! offline)
                    std::this_thread::sleep_for (std::chrono::microseconds ((int) (1.0e6 * 256 / 48000.0 / 2)));
            }
            p.releaseResources();
            p.setNonRealtime (false);
            return out;
        };
        const auto bounce = render (true), live = render (false), again = render (true);
        float toLive = 0.0f, toAgain = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 48000; ++i)
            {
                toLive = juce::jmax (toLive, std::abs (bounce.getSample (ch, i) - live.getSample (ch, i)));
                toAgain = juce::jmax (toAgain, std::abs (bounce.getSample (ch, i) - again.getSample (ch, i)));
            }
        check (bounce.getMagnitude (0, 0, 48000) > audible && toLive == 0.0f && toAgain == 0.0f,
               formatName (format) + ": sessions: a bounce sounds as the real-time play and as the bounce before (differences "
                   + juce::String (toLive) + " and " + juce::String (toAgain) + ")");
    }

    // A host's transport as the plug-in meets it: no play head, a stopped
    // transport, tempos and positions no host should send, a tempo ramp in a
    // cycle that jumps back every bar, cycles and jumps in other metres, a
    // position without tempo, and a stop while a key-started note sequence
    // runs (a start afterwards, elsewhere, does not bring it back). The instrument echoes through a delay in musical time.
    // The sound stays finite and bounded, the sequence plays (at 120 bpm
    // when the tempo is unusable), and it ends with the transport or its key.
    void checkHostTransport (Format format, juce::AudioPluginInstance& p, const Instrument& instrument)
    {
        const auto what = formatName (format) + ": sessions: transport: ";
        const auto extra = "<effects><effect type=\"delay\" delayTimeFormat=\"musical_time\" delayTime=\"7\" feedback=\"0\"/></effects>"
                           "<midi><note note=\"36\" swallowNotes=\"1\"><binding level=\"instrument\" type=\"note_sequence\""
                           " seqIndex=\"0\" seqLoopMode=\"forward\"/></note></midi>"
                           "<noteSequences><sequence rate=\"4\" length=\"2\"><note position=\"0\" note=\"60\"/>"
                           "<note position=\"1\" note=\"67\"/></sequence></noteSequences>";
        check (restore (format, p, instrument.state ("Alpha", {}, "release=\"0.02\"", extra), "Alpha"), what + "Alpha loads");

        using Position = juce::AudioPlayHead::PositionInfo;
        struct ScriptedPlayHead : juce::AudioPlayHead
        {
            juce::Optional<Position> getPosition() const override { return script (seconds); }
            std::function<juce::Optional<Position> (double)> script;
            double seconds = 0.0;
        };
        const auto at = [] (juce::Optional<double> bpm, bool playing, double ppq = 0.0, juce::Optional<juce::AudioPlayHead::TimeSignature> signature = {})
        {
            Position position;
            position.setBpm (bpm);
            position.setIsPlaying (playing);
            position.setPpqPosition (ppq);
            position.setTimeSignature (signature);
            return juce::Optional<Position> (position);
        };
        const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
        constexpr double stopAt = 0.75, releaseAt = 1.5, rate = 48000.0;
        struct Case { const char* name; std::function<juce::Optional<Position> (double)> script; bool stops; };
        const Case cases[] = {
            { "no play head", nullptr, false },
            { "a stopped transport", [=] (double) { return at (120.0, false); }, false },
            { "tempo 0 in 0/0", [=] (double) { return at (0.0, true, 0.0, juce::AudioPlayHead::TimeSignature { 0, 0 }); }, false },
            { "a negative tempo, the position running backwards", [=] (double t) { return at (-5.0, true, -4.0 * t); }, false },
            { "NaN tempo and position", [=] (double) { return at (nan, true, nan); }, false },
            { "an infinite tempo", [=] (double) { return at (inf, true, inf); }, false },
            { "10000 bpm", [=] (double) { return at (10000.0, true); }, false },
            { "a ramp from 60 to 240 bpm in a one-bar cycle", [=] (double t) { return at (60.0 + 120.0 * t, true, std::fmod (2.0 * t, 4.0)); }, false },
            { "the transport stops while the sequence runs", [=] (double t) { return at (120.0, t < stopAt); }, true },
            { "a one-bar cycle in 7/8 at 140 bpm, the position jumping back", [=] (double t)
              { return at (140.0, true, std::fmod (t * 140.0 / 60.0, 3.5), juce::AudioPlayHead::TimeSignature { 7, 8 }); }, false },
            { "a jump forward in 3/4", [=] (double t)
              { return at (100.0, true, (t < 0.5 ? 0.0 : 96.0) + t * 100.0 / 60.0, juce::AudioPlayHead::TimeSignature { 3, 4 }); }, false },
            { "a position without tempo or ppq", [=] (double)
              { Position position; position.setIsPlaying (true); return juce::Optional<Position> (position); }, false },
            { "stopped, the position moving, then started again elsewhere", [=] (double t)
              { return at (120.0, t < stopAt || t >= 1.0, (t < 1.0 ? 0.0 : 32.0) + 2.0 * t); }, true },
        };

        ScriptedPlayHead head;
        for (const auto& c : cases)
        {
            const auto name = juce::String (" (") + c.name + ")";
            head.script = c.script;
            p.setPlayHead (c.script != nullptr ? &head : nullptr);
            prepare (p, rate, 256);
            juce::AudioBuffer<float> take (2, (int) (2.0 * rate)), buffer (outputChannels (p), 256);
            juce::MidiBuffer midi;
            bool finite = true;
            for (int done = 0; done < take.getNumSamples(); done += 256)
            {
                head.seconds = done / rate;
                midi.clear();
                if (done == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 0);
                if (juce::isPositiveAndBelow ((int) (releaseAt * rate) - done, 256))
                    midi.addEvent (juce::MidiMessage::noteOff (1, 36), (int) (releaseAt * rate) - done);
                buffer.clear();
                p.processBlock (buffer, midi);
                for (int ch = 0; ch < 2; ++ch)
                {
                    for (int i = 0; i < 256; ++i)
                        finite = finite && std::isfinite (buffer.getSample (ch, i));
                    take.copyFrom (ch, done, buffer, ch, 0, juce::jmin (256, take.getNumSamples() - done));
                }
            }
            p.releaseResources();
            p.setPlayHead (nullptr);

            const auto level = [&] (double from, double to) { return levelOf (take, 0, rate, from, to); };
            check (finite && take.getMagnitude (0, take.getNumSamples()) < 2.0f, what + "the output is finite and bounded" + name);
            check (level (0.05, 0.7) > audible, what + "the sequence plays" + name + ", level " + juce::String (level (0.05, 0.7), 3));
            const double end = c.stops ? stopAt : releaseAt;
            check (level (end + 0.3, c.stops ? releaseAt : 2.0) < 1.0e-3f,
                   what + "it ends with " + (c.stops ? "the transport" : "its key") + name + ", level after "
                       + juce::String (level (end + 0.3, c.stops ? releaseAt : 2.0), 4));
        }
    }

    // A producer records what the instrument sends out (MIDI output on in
    // its settings) while playing: the host's own notes, wheels and pedal
    // come back once each at the sample they were played on; the keys that
    // start sequences (a key-started one and a free-running one) are
    // swallowed and their sequences' notes fall on the tempo's grid from
    // the key's own sample; every note that went out ends, the free-running
    // sequence's with the transport. The same events at every block size
    // from 1 to 4096 and in an offline bounce, each inside its block.
    void checkMidiOutputRecorded (juce::AudioPluginFormatManager& formats, const Loaded& loaded, const Instrument& instrument)
    {
        const auto what = formatName (loaded.format) + ": sessions: MIDI output: ";
        const auto settings = pluginSettingsFolder().getChildFile ("Ombrellophone.xml");
        settings.getParentDirectory().createDirectory();
        juce::MemoryBlock previous;
        const bool hadSettings = settings.loadFileAsData (previous);
        settings.replaceWithText (R"(<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES><VALUE name="midiOutputEnabled" val="1"/></PROPERTIES>)");

        constexpr double rate = 48000.0;
        auto p = createInstance (formats, loaded.description, rate, 512);
        check (p != nullptr, what + "instance created");
        const auto extra = "<midi>"
                           "<note note=\"36\" swallowNotes=\"1\"><binding level=\"instrument\" type=\"note_sequence\" seqIndex=\"0\"/></note>"
                           "<note note=\"38\" swallowNotes=\"1\"><binding level=\"instrument\" type=\"note_sequence\" seqIndex=\"1\""
                           " seqTriggerBehavior=\"on\"/></note></midi>"
                           "<noteSequences><sequence rate=\"4\" length=\"2\"><note position=\"0\" note=\"72\"/>"
                           "<note position=\"1\" note=\"74\"/></sequence>"
                           "<sequence rate=\"2\" length=\"1\"><note position=\"0\" note=\"84\"/></sequence></noteSequences>";
        if (p == nullptr || ! restore (loaded.format, *p, instrument.state ("Alpha", {}, "release=\"0.02\"", extra), "Alpha"))
        {
            check (false, what + "Alpha with its sequences loads");
            return;
        }

        const auto at = [rate] (double seconds) { return (int) (seconds * rate); };
        constexpr double transportStopsAt = 2.0, seconds = 2.6;
        const std::vector<ScriptEvent> script {
            { 0.10, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) },
            { 0.20, juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100) },     // starts sequence 1 while held
            { 0.30, juce::MidiMessage::noteOn (1, 38, (juce::uint8) 100) },     // starts sequence 2
            { 0.35, juce::MidiMessage::noteOff (1, 38) },
            { 0.40, juce::MidiMessage::noteOff (1, 60) },
            { 0.50, juce::MidiMessage::pitchWheel (1, 10000) },
            { 0.60, juce::MidiMessage::controllerEvent (1, 1, 64) },
            { 0.70, juce::MidiMessage::controllerEvent (1, 64, 127) },
            { 0.80, juce::MidiMessage::noteOn (1, 62, (juce::uint8) 90) },
            { 0.90, juce::MidiMessage::noteOff (1, 62) },
            { 1.00, juce::MidiMessage::controllerEvent (1, 64, 0) },
            { 1.20, juce::MidiMessage::noteOff (1, 36) },
            { 1.30, juce::MidiMessage::noteOn (2, 65, (juce::uint8) 80) },      // an MPE member channel
            { 1.35, juce::MidiMessage::pitchWheel (2, 12000) },
            { 1.60, juce::MidiMessage::noteOff (2, 65) },
            { 2.20, juce::MidiMessage::allNotesOff (1) },
        };

        using Position = juce::AudioPlayHead::PositionInfo;
        struct TransportHead : juce::AudioPlayHead
        {
            juce::Optional<Position> getPosition() const override
            {
                Position position;
                position.setBpm (bpm);
                position.setIsPlaying (playing);
                return position;
            }
            double bpm = 120.0;
            bool playing = true;
        };
        TransportHead head;
        p->setPlayHead (&head);

        struct Event
        {
            juce::int64 time;
            juce::String bytes;
            juce::MidiMessage message;
            bool operator== (const Event& o) const { return time == o.time && bytes == o.bytes; }
        };
        const auto hex = [] (const juce::MidiMessage& m) { return juce::String::toHexString (m.getRawData(), m.getRawDataSize()); };

        for (const double bpm : { 90.0, 120.0, 150.0 })
        {
            std::vector<Event> reference;
            for (const int blockSize : { 4096, 1, 13, 512, -512 })   // -512: an offline bounce in blocks of 512
            {
                const bool offline = blockSize < 0;
                const int n = std::abs (blockSize);
                const auto run = " at " + juce::String (bpm) + " bpm" + (offline ? juce::String (", bounced offline")
                                                                                : " in blocks of " + juce::String (n));
                head.bpm = bpm;
                head.playing = true;
                p->setNonRealtime (offline);
                prepare (*p, rate, n);
                juce::AudioBuffer<float> buffer (outputChannels (*p), n);
                juce::MidiBuffer midi;
                std::vector<Event> events;
                bool inside = true;
                for (int done = 0; done < at (seconds); done += n)
                {
                    head.playing = done < at (transportStopsAt);
                    midi.clear();
                    for (const auto& e : script)
                        if (juce::isPositiveAndBelow (at (e.time) - done, n))
                            midi.addEvent (e.message, at (e.time) - done);
                    buffer.clear();
                    p->processBlock (buffer, midi);
                    for (const auto m : midi)
                    {
                        inside = inside && juce::isPositiveAndBelow (m.samplePosition, n);
                        events.push_back ({ done + (juce::int64) m.samplePosition, hex (m.getMessage()), m.getMessage() });
                    }
                }
                p->releaseResources();
                p->setNonRealtime (false);
                check (inside, what + "every event lies inside its block" + run);

                // The host's own events, once each, at their samples; the keys that start sequences stay in.
                // JUCE's VST3 host hands controllers and the wheel over as parameter values at the
                // block's start, and only when they change (All Notes Off at 0 does not): there they
                // are looked for in their block.
                const bool controllersByBlock = loaded.format == Format::vst3;
                for (const auto& e : script)
                {
                    const auto bytes = hex (e.message);
                    const bool swallowed = e.message.isNoteOnOrOff() && (e.message.getNoteNumber() == 36 || e.message.getNoteNumber() == 38);
                    const bool byBlock = controllersByBlock && ! e.message.isNoteOnOrOff();
                    if (byBlock && e.message.isAllNotesOff())
                        continue;
                    const auto blockStart = at (e.time) / n * n;
                    const auto count = std::count_if (events.begin(), events.end(), [&] (const Event& o)
                    {
                        return o.bytes == bytes && (byBlock ? o.time >= blockStart && o.time < blockStart + n : o.time == at (e.time));
                    });
                    check (count == (swallowed ? 0 : 1), what + e.message.getDescription() + " at " + juce::String (e.time) + " s comes out "
                                                             + juce::String ((int) count) + " times" + run);
                }

                // The key-started sequence: its first step on the key's sample, a step each sixteenth.
                const auto step = 60.0 / bpm * rate / 4.0;
                const auto firstOn = [&] (int note, juce::int64 from)
                {
                    for (const auto& e : events)
                        if (e.time >= from && e.message.isNoteOn() && e.message.getNoteNumber() == note)
                            return e.time;
                    return (juce::int64) -1;
                };
                check (firstOn (72, 0) == at (0.20), what + "the key-started sequence starts on the key's sample, at "
                                                       + juce::String (firstOn (72, 0)) + run);
                check (std::abs ((double) (firstOn (74, 0) - at (0.20)) - step) <= 1.0,
                       what + "its next step follows a sixteenth later, at " + juce::String (firstOn (74, 0)) + run);
                check (firstOn (72, at (1.20) + 1) < 0 && firstOn (74, at (1.20) + 1) < 0, what + "it ends with its key" + run);
                check (firstOn (84, 0) == at (0.30), what + "the free-running sequence starts on its key's sample" + run);
                check (firstOn (84, at (transportStopsAt) + n) < 0, what + "and stops with the transport" + run);

                // Every note that went out ends.
                std::array<std::array<int, 128>, 16> held {};
                for (const auto& e : events)
                {
                    const auto& m = e.message;
                    if (m.isNoteOnOrOff())
                        held[(size_t) m.getChannel() - 1][(size_t) m.getNoteNumber()] = m.isNoteOn() ? 1 : 0;
                    else if (m.isAllNotesOff())
                        held[(size_t) m.getChannel() - 1].fill (0);
                }
                int hanging = 0;
                for (const auto& channel : held)
                    hanging += (int) std::count (channel.begin(), channel.end(), 1);
                check (hanging == 0, what + "every note that went out ends (" + juce::String (hanging) + " left hanging)" + run);

                if (controllersByBlock)
                    events.erase (std::remove_if (events.begin(), events.end(), [] (const Event& e) { return ! e.message.isNoteOnOrOff(); }),
                                  events.end());
                if (reference.empty())
                {
                    reference = events;
                    continue;
                }
                const auto differ = std::mismatch (events.begin(), events.end(), reference.begin(), reference.end());
                check (differ.first == events.end() && differ.second == reference.end(),
                       what + (controllersByBlock ? "the same notes" : "the same events") + " as in blocks of 4096" + run
                           + (differ.first != events.end() ? ", not " + differ.first->message.getDescription() + " at " + juce::String (differ.first->time) : juce::String())
                           + (differ.second != reference.end() ? " but " + differ.second->message.getDescription() + " at " + juce::String (differ.second->time) : juce::String()));
            }
        }
        p->setPlayHead (nullptr);
        p.reset();

        if (hadSettings)
            settings.replaceWithData (previous.getData(), previous.getSize());
        else
            settings.deleteFile();
    }

    // A host stops us and starts us again (VST3 setActive, VST2 suspend and
    // resume: releaseResources, then prepareToPlay at the same or another
    // rate and block size, or to render offline) with a key still held, and
    // never sends that key's note-off, or sends it late. The note ends and
    // stays ended (its late note-off plays no release sample); nothing of the
    // delay's, the reverb's or the convolution's echoes of it and no run of the sequence it
    // started sounds after; the next note streams its sample from the start
    // and plays its release sample as before. A block of no samples after the
    // resume changes nothing, and a state handed in while suspended plays.
    void checkSuspendAndResume (Format format, juce::AudioPluginInstance& p, const Instrument& instrument)
    {
        const auto what = formatName (format) + ": sessions: suspended and resumed: ";

        // A 4-second tone at 440 Hz for its first second and 220 Hz after,
        // streamed from disk: a note that starts anywhere but at the
        // beginning is heard at the lower pitch.
        {
            juce::AudioBuffer<float> tone (1, (int) (4.0 * toneRate));
            for (int i = 0; i < tone.getNumSamples(); ++i)
                tone.setSample (0, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * (i < (int) toneRate ? alphaHz : betaHz) * i / toneRate));
            check (writeWav (instrument.folder.getChildFile ("Samples").getChildFile ("falling.wav"), tone, toneRate), what + "sample written");
        }
        // A second-long response: the sound itself, and an echo 0.6 s later
        // from the convolution's tail stage.
        {
            juce::AudioBuffer<float> response (1, 48000);
            response.clear();
            response.setSample (0, 0, 1.0f);
            response.setSample (0, 28800, 0.5f);
            check (writeWav (instrument.folder.getChildFile ("Samples").getChildFile ("echo-response.wav"), response, 48000.0),
                   what + "response written");
        }
        const auto preset = [&] (const juce::String& name, const juce::String& groups, const juce::String& extra)
        {
            juce::MemoryBlock block;
            if (auto xml = juce::parseXML ("<Ombrellophone _presetName=\"" + name + "\" _samplePath=\"" + instrument.folder.getFullPathName()
                                           + "\"><groups>" + groups + "</groups>" + extra + "</Ombrellophone>"))
                juce::AudioProcessor::copyXmlToBinary (*xml, block);
            return block;
        };
        const auto sample = [] (const char* file, const juce::String& attributes)
        {
            return "<group><sample path=\"Samples/" + juce::String (file) + "\" rootNote=\"60\" loNote=\"0\" hiNote=\"127\" release=\"0.02\" "
                 + attributes + "/></group>";
        };

        struct Case { const char* name; juce::String program; juce::MemoryBlock state; int key; double releaseHz; };
        const Case cases[] = {
            { "a looped note with a release sample", "Looped",
              preset ("Looped", sample ("alpha.wav", "loopEnabled=\"true\"") + sample ("beta.wav", "trigger=\"release\" end=\"9600\""), {}),
              60, betaHz },
            { "a note through a delay and a reverb", "Echoes",
              preset ("Echoes", sample ("alpha.wav", {}),
                      "<effects><effect type=\"delay\" delayTime=\"0.3\" stereoOffset=\"0\" feedback=\"0.5\" wetLevel=\"1\"/>"
                      "<effect type=\"reverb\" roomSize=\"0.9\" wetLevel=\"1\"/></effects>"),
              60, 0.0 },
            { "a note through a convolution", "Convolved",
              preset ("Convolved", sample ("alpha.wav", {}),
                      "<effects><effect type=\"convolution\" irFile=\"Samples/echo-response.wav\" mix=\"0.5\"/></effects>"),
              60, 0.0 },
            { "a key-started sequence", "Sequence",
              preset ("Sequence", sample ("alpha.wav", {}),
                      "<midi><note note=\"36\" swallowNotes=\"1\"><binding level=\"instrument\" type=\"note_sequence\""
                      " seqIndex=\"0\" seqLoopMode=\"forward\"/></note></midi>"
                      "<noteSequences><sequence rate=\"4\" length=\"2\"><note position=\"0\" note=\"60\"/>"
                      "<note position=\"1\" note=\"60\"/></sequence></noteSequences>"),
              36, 0.0 },
            { "a streamed note past its first second", "Streamed",
              preset ("Streamed", sample ("falling.wav", {}), {}),
              60, 0.0 },
        };
        // VST3 hosts may also switch processing off and on again while the
        // plug-in stays active (the framework's wrapper resets the processor).
        struct Resume { const char* name; double rate; int blockSize; bool offline, processingOnly; };
        const Resume resumes[] = {
            { "at the same rate and block size", 48000.0, 256, false, false },
            { "at another rate and block size", 44100.0, 512, false, false },
            { "to render offline", 48000.0, 256, true, false },
            { "after processing was switched off and on", 48000.0, 256, true, true },
        };
        Steinberg::Vst::IAudioProcessor* vst3Processor = nullptr;
        {
            struct Component : public juce::ExtensionsVisitor
            {
                void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
                Steinberg::Vst::IComponent* component = nullptr;
            } visitor;
            p.getExtensions (visitor);
            if (visitor.component != nullptr)
                visitor.component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&vst3Processor));
        }
        check ((vst3Processor != nullptr) == (format == Format::vst3), what + "the host finds the VST3 audio processor");

        const int channels = outputChannels (p);
        // Renders `seconds` at the prepared rate with the events at their
        // times (in seconds from the start), the main output's left channel.
        const auto render = [&p, channels] (double rate, int blockSize, double seconds, const std::vector<ScriptEvent>& events)
        {
            juce::AudioBuffer<float> take (1, (int) (seconds * rate)), buffer (channels, blockSize);
            juce::MidiBuffer midi;
            for (int done = 0; done < take.getNumSamples(); done += blockSize)
            {
                midi.clear();
                for (const auto& e : events)
                    if (juce::isPositiveAndBelow ((int) (e.time * rate) - done, blockSize))
                        midi.addEvent (e.message, (int) (e.time * rate) - done);
                buffer.clear();
                p.processBlock (buffer, midi);
                take.copyFrom (0, done, buffer, 0, 0, juce::jmin (blockSize, take.getNumSamples() - done));
            }
            return take;
        };

        for (const auto& c : cases)
        {
            check (restore (format, p, c.state, c.program), what + c.program + " loads");
            for (const auto& r : resumes)
            {
                if (r.processingOnly && vst3Processor == nullptr)
                    continue;
                const auto name = juce::String (" (") + c.name + ", resumed " + r.name + ")";
                const auto down = juce::MidiMessage::noteOn (1, c.key, (juce::uint8) 100);
                const auto up = juce::MidiMessage::noteOff (1, c.key);

                // Held for 1.5 s, rendered as an offline bounce so that the
                // stream is past the sample's first second however loaded
                // the machine is.
                p.setNonRealtime (true);
                prepare (p, 48000.0, 256);
                const auto held = render (48000.0, 256, 1.5, { { 0.0, down } });
                if (r.processingOnly)
                {
                    vst3Processor->setProcessing (false);
                    vst3Processor->setProcessing (true);
                }
                else
                {
                    p.releaseResources();
                    p.setNonRealtime (r.offline);
                    prepare (p, r.rate, r.blockSize);
                }
                {
                    juce::AudioBuffer<float> empty (channels, 0);
                    juce::MidiBuffer none;
                    p.processBlock (empty, none);
                }
                const auto after = render (r.rate, r.blockSize, 1.0, {});
                const auto late = render (r.rate, r.blockSize, 0.5, { { 0.0, up } });
                const auto next = render (r.rate, r.blockSize, 1.0, { { 0.0, down }, { 0.5, up } });
                p.releaseResources();
                p.setNonRealtime (false);

                const auto level = [r] (const juce::AudioBuffer<float>& take, double from, double to) { return levelOf (take, 0, r.rate, from, to); };
                check (levelOf (held, 0, 48000.0, 1.0, 1.5) > audible, what + "the key sounds before" + name);
                check (level (after, 0.0, 1.0) == 0.0f, what + "nothing sounds once resumed" + name
                       + ", level " + juce::String (level (after, 0.0, 1.0), 4));
                check (level (late, 0.0, 0.5) == 0.0f, what + "nor at the key's late note-off" + name
                       + ", level " + juce::String (level (late, 0.0, 0.5), 4));
                // (Within the part of the sample held in memory: no stream
                // has to keep up in the real-time renders.)
                const auto start = frequencyOf (next, 0, r.rate, 0.05, 0.3);
                check (level (next, 0.05, 0.3) > audible && pitchIs (start, alphaHz), what + "the next note plays from its start" + name
                       + ", level " + juce::String (level (next, 0.05, 0.3), 3) + ", " + juce::String (start, 1) + " Hz");
                if (c.releaseHz > 0.0)
                    check (pitchIs (frequencyOf (next, 0, r.rate, 0.52, 0.68), c.releaseHz), what + "and its release sample after it" + name
                           + ", " + juce::String (frequencyOf (next, 0, r.rate, 0.52, 0.68), 1) + " Hz");
            }
        }
        if (vst3Processor != nullptr)
            vst3Processor->release();

        // A project reopened while the plug-in is stopped: the state comes
        // in between releaseResources and prepareToPlay, a key still held.
        // The held note stays ended and the state's preset plays.
        check (restore (format, p, cases[0].state, cases[0].program), what + cases[0].program + " loads again");
        prepare (p, 48000.0, 256);
        const auto before = render (48000.0, 256, 0.3, { { 0.0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) } });
        p.releaseResources();
        setProcessorState (format, p, instrument.state ("Beta"));
        const bool named = waitForProgram (format, p, "Beta");
        prepare (p, 48000.0, 256);
        const auto resumed = render (48000.0, 256, 0.5, {});
        p.releaseResources();
        check (levelOf (before, 0, 48000.0, 0.1, 0.3) > audible && levelOf (resumed, 0, 48000.0, 0.0, 0.5) == 0.0f && named
                   && waitUntilSounding (p, 48000.0, 256),
               what + "a state handed in while suspended loads, and the note held before stays ended");
        const auto beta = playNote (p, 48000.0, 256, 256, 0.3);
        check (soundsAt (beta, 48000.0, betaHz), what + "the state's preset plays once resumed (" + describe (beta, 48000.0) + ")");
    }

    // A field recordist's long recording, played from far into it (beyond
    // 2^24 frames, where a float position can no longer tell frames apart)
    // in an offline bounce: a stereo float file of about 12 minutes whose
    // data is a hole (silence) but for its last 64,000 frames, 375 Hz (128
    // frames a cycle) up to 24,000 frames before the end and 187.5 Hz after.
    // The loop holds the higher tone; the note starts within the preload's
    // reach of the loop end, so it is the loop that must carry it on.
    void checkLongRecording (Format format, juce::AudioPluginInstance& p, const Instrument& instrument)
    {
        const auto what = formatName (format) + ": sessions: a long recording: ";
        constexpr double rate = 48000.0, high = 375.0, low = 187.5;
        constexpr juce::int64 frames = (1 << 25) + 200000;
        const auto file = instrument.folder.getChildFile ("Samples").getChildFile ("long.wav");
        bool written = obtest::writeSparseWav (file, 2, 32, true, frames, rate);
        {
            std::vector<float> tail (2 * 64000);
            for (int i = 0; i < 64000; ++i)
            {
                const auto frame = frames - 64000 + i;
                const double cycle = frame < frames - 24000 ? 128.0 : 256.0;
                tail[(size_t) (2 * i)] = tail[(size_t) (2 * i + 1)]
                    = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * (double) (frame % (juce::int64) cycle) / cycle);
            }
            std::unique_ptr<std::FILE, int (*) (std::FILE*)> out (std::fopen (file.getFullPathName().toRawUTF8(), "r+b"), &std::fclose);
            written = written && out != nullptr && ::fseeko (out.get(), (off_t) (44 + (frames - 64000) * 8), SEEK_SET) == 0
                   && std::fwrite (tail.data(), sizeof (float), tail.size(), out.get()) == tail.size();
        }
        check (written, what + "sample written");

        const auto from = [] (juce::int64 framesBeforeTheEnd) { return juce::String (frames - framesBeforeTheEnd); };
        const juce::String text = "<Ombrellophone _presetName=\"Recording\" _samplePath=\"" + instrument.folder.getFullPathName() + "\"><groups><group>"
                                  "<sample path=\"Samples/long.wav\" rootNote=\"60\" loNote=\"60\" hiNote=\"60\" release=\"0.02\" start=\"" + from (30000)
                                + "\" loopStart=\"" + from (56000) + "\" loopEnd=\"" + from (24001) + "\"/>"
                                  "<sample path=\"Samples/long.wav\" rootNote=\"62\" loNote=\"62\" hiNote=\"62\" start=\"" + from (24000)
                                + "\" loopEnabled=\"false\"/></group></groups></Ombrellophone>";
        juce::MemoryBlock state;
        if (auto xml = juce::parseXML (text))
            juce::AudioProcessor::copyXmlToBinary (*xml, state);
        check (restore (format, p, state, "Recording"), what + "the preset loads");

        p.setNonRealtime (true);
        const auto looped = playScript (p, rate, 512, { { 0.0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) } }, 1.5);
        const auto last = playScript (p, rate, 512, { { 0.0, juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100) } }, 1.0);
        p.setNonRealtime (false);

        for (auto [a, b] : { std::pair { 0.02, 0.12 }, std::pair { 0.14, 0.34 }, std::pair { 0.36, 0.7 }, std::pair { 0.7, 1.45 } })
        {
            const auto hz = frequencyOf (looped.audio, 0, rate, a, b);
            check (looped.finite && levelOf (looped.audio, 0, rate, a, b) > audible && pitchIs (hz, high),
                   what + "the looped note plays the loop from " + juce::String (a) + " s to " + juce::String (b) + " s ("
                       + juce::String (hz, 1) + " Hz)");
        }
        check (pitchIs (frequencyOf (last.audio, 0, rate, 0.02, 0.45), low) && levelOf (last.audio, 0, rate, 0.02, 0.45) > audible
                   && levelOf (last.audio, 0, rate, 0.52, 1.0) == 0.0f,
               what + "a note from the last half second plays it and ends with the file ("
                   + juce::String (frequencyOf (last.audio, 0, rate, 0.02, 0.45), 1) + " Hz, level after the end "
                   + juce::String (levelOf (last.audio, 0, rate, 0.52, 1.0), 4) + ")");
        file.deleteFile();
    }

    // The editor opened and closed again and again while the audio runs
    // (needs a display).
    void checkEditorWhilePlaying (Format format, juce::AudioPluginInstance& p)
    {
        const auto what = formatName (format) + ": sessions: ";
        RenderThread render (p, 48000.0, 256);
        bool opened = true;
        for (int round = 0; round < 6; ++round)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
            opened = opened && editor != nullptr;
            if (editor == nullptr)
                break;
            editor->addToDesktop (0);
            editor->setVisible (true);
            const auto end = juce::Time::getMillisecondCounter() + 400;
            while (juce::Time::getMillisecondCounter() < end)
                if (! juce::dispatchNextMessageOnSystemQueue (true))
                    std::this_thread::sleep_for (std::chrono::milliseconds (5));
            editor.reset();
        }
        check (opened, what + "the editor opens six times while the audio runs");
        check (render.waitForPeak ([] (float peak) { return peak > audible; }), what + "the audio plays on after the editor closed");
        render.finish();
        check (render.finite.load(), what + "and stays finite");
    }
}

// A day in a studio: instances created and destroyed over and over in one
// host process, each playing notes with its editor open when it goes. What
// the process holds after the first tenth of the rounds is what it holds at
// the end: descriptors and threads exactly (once the plug-in's threads have
// ended), resident memory within a margin.
void checkInstanceChurn (juce::AudioPluginFormatManager& formats, const Loaded& loaded, int rounds, bool withEditor)
{
    const auto what = formatName (loaded.format) + ": churn: ";
    const Instrument instrument;
    const auto alpha = instrument.state ("Alpha"), beta = instrument.state ("Beta");
    Holdings settled;
    int played = 0, opened = 0;

    auto settle = []
    {
        // Threads of a destroyed instance end on their own time.
        Holdings h = Holdings::now();
        for (int i = 0; i < 100; ++i)
        {
            runHostMessages (20);
            const auto n = Holdings::now();
            if (n.fds == h.fds && n.threads == h.threads && i > 5)
                return n;
            h = n;
        }
        return h;
    };

    for (int round = 0; round < rounds; ++round)
    {
        auto p = createInstance (formats, loaded.description, 48000.0, 256);
        if (p == nullptr)
            break;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        if (withEditor)
            editor = openEditor (*p);
        opened += editor != nullptr ? 1 : 0;
        setProcessorState (loaded.format, *p, round % 2 == 0 ? alpha : beta);
        {
            RenderThread render (*p, 48000.0, 256);
            runHostMessagesUntil (3000, [&] { return programNames (loaded.format, *p) == juce::StringArray (round % 2 == 0 ? "Alpha" : "Beta"); });
            played += render.waitForPeak ([] (float peak) { return peak > audible; }) ? 1 : 0;
            // The host thread stops rendering and the instance goes while a
            // note still sounds and the window is open.
        }
        editor.reset();
        p.reset();
        if (round + 1 == juce::jmax (1, rounds / 10))
            settled = settle();
        if ((round + 1) % 50 == 0)
            std::cout << what << (round + 1) << " rounds: " << Holdings::now().describe() << std::endl;
    }

    const auto end = settle();
    check (played == rounds && (! withEditor || opened == rounds), what + juce::String (played) + " of " + juce::String (rounds) + " instances played"
                                                          + (withEditor ? ", " + juce::String (opened) + " opened their editor" : juce::String()));
    check (end.fds <= settled.fds && end.threads <= settled.threads && end.residentKb < settled.residentKb + 40 * 1024,
           what + "after " + juce::String (rounds / 10) + " rounds " + settled.describe() + "; at the end " + end.describe());
}

// The editor in a window of its own, playing, until the window is closed,
// for a script that drives it with the mouse (needs a display): prints
// "window shown" once the window shows.
void showEditorWindow (juce::AudioPluginFormatManager& formats, const Loaded& loaded)
{
    const auto what = formatName (loaded.format) + ": editor window: ";
    const Instrument instrument;
    auto p = createInstance (formats, loaded.description, 48000.0, 256);
    check (p != nullptr, what + "an instance is made");
    if (p == nullptr)
        return;
    check (restore (loaded.format, *p, instrument.state ("Alpha", {}, "loopEnabled=\"true\""), "Alpha"), what + "Alpha loads");

    struct Window : juce::DocumentWindow
    {
        explicit Window (const juce::String& name)
            : juce::DocumentWindow (name, juce::Colours::black, juce::DocumentWindow::closeButton) {}
        void closeButtonPressed() override { closed = true; }
        bool closed = false;
    };

    // Says what the plug-in tells the host of the main volume, the main
    // tuning and the knob's parameter (the first generic one) as the editor's
    // controls are dragged: "gesture begins I", "value I V" and "gesture
    // ends I" (I the parameter's index), for a script that drags them.
    struct HostLane : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int i, float v) override { std::cout << "value " << i << " " << v << std::endl; }
        void parameterGestureChanged (int i, bool starting) override
        {
            std::cout << (starting ? "gesture begins " : "gesture ends ") << i << std::endl;
        }
    } lane;
    for (int i = 0; i < 3; ++i)
        p->getParameters()[i]->addListener (&lane);

    RenderThread render (*p, 48000.0, 256, true, false);
    Window window ("ob_plugin_host " + formatName (loaded.format) + " editor");
    window.setUsingNativeTitleBar (true);
    window.setContentOwned (p->createEditorIfNeeded(), true);
    check (window.getContentComponent() != nullptr, what + "the editor opens");
    window.setVisible (true);
    runHostMessages (200);
    std::cout << "window shown" << std::endl;
    // Says when the plug-in starts and stops sounding ("sound on", "sound
    // off", judged over about 160 ms), for a script that plays its keyboard.
    bool sounding = false;
    for (int round = 1; ! window.closed; ++round)
    {
        runHostMessages (20);
        if (round % 8 == 0)
        {
            const bool audibleNow = render.windowPeak.exchange (0.0f) > audible;
            if (audibleNow != sounding)
                std::cout << (audibleNow ? "sound on" : "sound off") << std::endl;
            sounding = audibleNow;
        }
    }
    window.clearContentComponent();
    runHostMessages (200);
    for (int i = 0; i < 3; ++i)
        p->getParameters()[i]->removeListener (&lane);
    // A note the editor's keyboard held (a computer key down as the window
    // closed, the preset's sample looped) ends with the editor.
    check (render.waitForPeak ([] (float peak) { return peak < audible; }), what + "nothing sounds on after the editor closed");
    render.finish();
    check (render.finite.load(), what + "the audio stays finite");
}

void checkHostSessions (juce::AudioPluginFormatManager& formats, const Loaded& loaded, bool withEditor)
{
    const auto what = formatName (loaded.format) + ": sessions: ";
    const int failuresBefore = failures, passesBefore = passes;
    const Instrument instrument;

    if (withEditor)
    {
        if (auto p = createInstance (formats, loaded.description, 48000.0, 256))
        {
            check (restore (loaded.format, *p, instrument.state ("Alpha"), "Alpha"), what + "Alpha loads for the editor check");
            checkEditorWhilePlaying (loaded.format, *p);
        }
        checkRestoreWithEditorOpen (formats, loaded, instrument);
        std::cout << what << (passes - passesBefore) << " passed, " << (failures - failuresBefore) << " failed" << std::endl;
        return;
    }

    checkRestoreBeforePrepare (formats, loaded, instrument);
    checkEditedValuesComeBack (formats, loaded, instrument);

    if (auto p = createInstance (formats, loaded.description, 44100.0, 512))
    {
        checkRatesAndBlocks (loaded.format, *p, instrument);
        checkMainVolumeInOfflineBounce (loaded.format, *p);
        checkParameterTexts (loaded.format, *p);
        checkTypedParameterTexts (loaded.format, *p);
        checkOfflineRender (loaded.format, *p);
        checkRestoreWhilePlaying (loaded.format, *p, instrument);
        checkVaryingBlocks (loaded.format, *p);
        checkOfflineMatchesRealTime (loaded.format, *p);
        checkDamagedStates (loaded.format, *p, instrument);
        checkAutomationWhileRendering (loaded.format, *p);
        checkValuesFromABuggyHost (loaded.format, *p);
        checkStateSavedWhileEdited (loaded.format, *p);
        checkBypass (loaded.format, *p);
        checkProgramCalls (loaded.format, *p);
        checkLayouts (loaded.format, *p);
        checkAuxOutputs (loaded.format, *p, instrument);
        checkLiveMidi (loaded.format, *p, instrument);
        checkHatsCut (loaded.format, *p, instrument);
        checkHostTransport (loaded.format, *p, instrument);
        checkSuspendAndResume (loaded.format, *p, instrument);
        checkLongRecording (loaded.format, *p, instrument);
    }
    checkSeveralInstances (formats, loaded, instrument);
    checkInstancesKeepTheirOwn (formats, loaded, instrument);
    checkBoundKnobsAutomated (formats, loaded, instrument);
    checkDestroyedWhileLoading (formats, loaded, instrument);
    checkMpeChannels (formats, loaded, instrument);
    checkMidiOutputRecorded (formats, loaded, instrument);

    std::cout << what << (passes - passesBefore) << " passed, " << (failures - failuresBefore) << " failed" << std::endl;
}
}
