// ob-processor: builds one instrument instance the way a host does and shows
// what it made of the global settings, or runs blocks through its audio road.
//
//   ob-processor settings                 the settings file and every effective value
//   ob-processor set KEY VALUE            writes one setting through the processor and saves
//   ob-processor render [options]         runs the audio road and prints tempo and levels
//       --rate HZ (48000)  --block N (512)  --blocks N (8)  --bpm BPM (none: no play head)
//       --note N (60, -1 for none)  --reading (a preset is being read: silence)
#include <JuceHeader.h>
#include "processor/OBAudioProcessor.h"
#include "processor/OBOfflineRender.h"
#include "processor/OBSettingsKeys.h"
#include "OBToolArguments.h"

#include <iostream>

namespace
{
    // main turns the arguments into a list, picks one of three commands and hands a freshly built
    // processor to printSettings, setSetting or render, whose result becomes the exit status.
    // setSetting checks the text, applies it through the processor's own setters, saves, and then
    // calls printSettings so the outcome can be read back. render swaps the sampler's voices for a
    // SineVoice, prepares the processor and pushes blocks through it one after another. The
    // processor is the state these functions share, and it stays alive in main until the chosen
    // command returns.
    void printSettings (OBAudioProcessor& p)
    {
        auto& s = p.getSampler();
        std::cout << "settings file: " << p.getGlobalSettings().getFilePath().getFullPathName() << "\n"
                  << "engine mode: " << s.engineMode << (s.autoMode ? " (auto)" : "") << "\n"
                  << "preload buffer: " << s.preloadSize << " frames\n"
                  << "read buffer: " << s.readBufferSize << " frames\n"
                  << "max voices: " << s.getMaxVoices() << "\n"
                  << "disable effects when not in use: " << (p.getDisableEffectsWhenNotInUse() ? "on" : "off") << "\n"
                  << "detailed logging: " << (p.isDetailedLoggingEnabled() ? "on" : "off") << "\n"
                  << "mpe: " << (p.isMpeEnabled() ? "on" : "off") << ", member channels " << p.getNumMPEChannels()
                  << ", note bend " << p.getNotePitchBendRange() << ", master bend " << p.getMasterPitchBendRange() << "\n"
                  << "midi input channel: " << p.getMidiInputChannel() << " (0 = all)\n"
                  << "midi output: " << (p.isMidiOutputEnabled() ? "on" : "off") << "\n";
        auto& v = p.getVelocityPreprocessor();
        std::cout << "velocity: out " << v.outLow.load() << ".." << v.outHigh.load() << ", drive " << v.drive.load()
                  << ", compression " << v.compression.load() << ", random " << v.randomisation.load() << "\n"
                  << "mpe sensitivity: pressure " << p.getMpePressureSensitivity() << " (exponent "
                  << p.getSensitivityExponent (p.getMpePressureSensitivity()) << "), timbre " << p.getMpeTimbreSensitivity()
                  << " (exponent " << p.getSensitivityExponent (p.getMpeTimbreSensitivity()) << ")\n"
                  << "estimated memory: " << p.getEstimatedMemoryUsage() << " MiB\n";
    }

    // Returns 0 when the value was applied and saved, 1 when the save failed, and 2 when the value
    // was refused or the key is unknown. Checking, applying, saving and printing happen in that
    // order.
    int setSetting (OBAudioProcessor& p, const juce::String& key, const juce::String& value)
    {
        namespace K = OBSettingsKeys;
        const auto b = value.getIntValue() != 0 || value.equalsIgnoreCase ("true") || value.equalsIgnoreCase ("on");
        // getIntValue stops at the first character that is not a digit, so 12.7 becomes 12 for the
        // whole-number settings. The two MPE sensitivities read the text as a float instead.
        const auto i = value.getIntValue();
        // Both sides of the comparisons below are lowered, so the case in which the key was typed
        // does not matter.
        const auto k = key.toLowerCase();
        auto& s = p.getSampler();

        // A value that is not one is refused before anything is written to
        // the settings file (a typo would have become 0 there).
        const juce::StringArray switches { K::sampleEngineAutoMode, K::disableEffectsWhenNotInUse, K::detailedLoggingEnabled,
                                           K::mpeEnabled, K::midiOutputEnabled, K::forceBarebonesLayout,
                                           K::selectSamplesBasedOnAdjustedTuning,
                                           K::onscreenKeyboardShouldRespondToComputerKeyboard };
        // A new setting needs its key in one of these two lists as well as a branch in the chain
        // below. With the branch alone, its value would go unchecked.
        const juce::StringArray numbers { K::maxVoices, K::sampleEngineMode, K::diskStreamingReadBufferSize,
                                          K::diskStreamingPreloadBufferSize, K::numMPEChannels, K::notePitchBendRange,
                                          K::masterPitchBendRange, K::midiInputChannel, K::mpePressureSensitivity,
                                          K::mpeTimbreSensitivity };
        const bool isSwitch = switches.contains (key, true);
        double number = 0.0;
        // A key found in neither list counts as readable here, so that it falls through to the
        // "unknown setting" message instead of a complaint about its value. A switch given 2 is
        // refused, although getIntValue would have made it true.
        const bool readable = isSwitch ? juce::StringArray { "0", "1", "true", "false", "on", "off" }.contains (value.trim(), true)
                                       : ! numbers.contains (key, true) || OBToolArguments::readNumber (value, number);
        if (! readable)
        {
            std::cerr << "ob-processor: " << key << " takes " << (isSwitch ? "0, 1, true, false, on or off" : "a number")
                      << ", not " << value << "\n";
            return 2;
        }

        // setEngineSettings takes five values at once, so each engine branch passes the sampler's
        // current values for the four it does not change. The two MPE sensitivity branches at the
        // end of the chain need a separate save call after their setter.
        if (k == juce::String (K::maxVoices).toLowerCase())                         p.setEngineSettings (i, s.autoMode, s.engineMode, s.readBufferSize, s.preloadSize);
        else if (k == juce::String (K::sampleEngineMode).toLowerCase())             p.setEngineSettings (s.getMaxVoices(), s.autoMode, i, s.readBufferSize, s.preloadSize);
        else if (k == juce::String (K::sampleEngineAutoMode).toLowerCase())         p.setEngineSettings (s.getMaxVoices(), b, s.engineMode, s.readBufferSize, s.preloadSize);
        else if (k == juce::String (K::diskStreamingReadBufferSize).toLowerCase())  p.setEngineSettings (s.getMaxVoices(), s.autoMode, s.engineMode, i, s.preloadSize);
        else if (k == juce::String (K::diskStreamingPreloadBufferSize).toLowerCase()) p.setEngineSettings (s.getMaxVoices(), s.autoMode, s.engineMode, s.readBufferSize, i);
        else if (k == juce::String (K::disableEffectsWhenNotInUse).toLowerCase())   p.setDisableEffectsWhenNotInUse (b);
        else if (k == juce::String (K::detailedLoggingEnabled).toLowerCase())       p.setDetailedLoggingEnabled (b);
        else if (k == juce::String (K::mpeEnabled).toLowerCase())                   p.setMpeEnabled (b);
        else if (k == juce::String (K::numMPEChannels).toLowerCase())               p.setNumMPEChannels (i);
        else if (k == juce::String (K::notePitchBendRange).toLowerCase())           p.setNotePitchBendRange (i);
        else if (k == juce::String (K::masterPitchBendRange).toLowerCase())         p.setMasterPitchBendRange (i);
        else if (k == juce::String (K::midiInputChannel).toLowerCase())             p.setMidiInputChannel (i);
        else if (k == juce::String (K::midiOutputEnabled).toLowerCase())            p.setMidiOutputEnabled (b);
        else if (k == juce::String (K::forceBarebonesLayout).toLowerCase())         p.setForceBarebonesLayout (b);
        else if (k == juce::String (K::selectSamplesBasedOnAdjustedTuning).toLowerCase()) p.setSelectSamplesBasedOnAdjustedTuning (b);
        else if (k == juce::String (K::onscreenKeyboardShouldRespondToComputerKeyboard).toLowerCase()) p.setOnscreenKeyboardRespondsToComputerKeyboard (b);
        else if (k == juce::String (K::mpePressureSensitivity).toLowerCase())       { p.setMpePressureSensitivity (value.getFloatValue()); p.saveMpeSensitivitySettings(); }
        else if (k == juce::String (K::mpeTimbreSensitivity).toLowerCase())         { p.setMpeTimbreSensitivity (value.getFloatValue()); p.saveMpeSensitivitySettings(); }
        else
        {
            // No setter has run when this is reached, and the return comes before the save.
            std::cerr << "unknown setting: " << key << "\n";
            return 2;
        }
        // The result is held back until the values are printed, so a failed save still shows what
        // the processor now holds. Those values are read from the processor, not echoed from the
        // command line.
        const bool saved = p.getGlobalSettings().saveIfNeeded();
        printSettings (p);
        if (! saved)
        {
            std::cerr << "not saved: the settings file " << p.getGlobalSettings().getFilePath().getFullPathName()
                      << " could not be written; it is left as it was\n";
            return 1;
        }
        return 0;
    }

    // A voice that holds a sine at the note's frequency, so a render shows a level.
    struct SineVoice : juce::MPESynthesiserVoice
    {
        // Starting from zero makes the first sample of a note sin(0) = 0, whatever the voice
        // played before.
        void noteStarted() override { phase = 0; }
        // The flag that allows a tail-off is ignored: the note is cleared at once, which frees the
        // voice and makes isActive() false.
        void noteStopped (bool) override { clearCurrentNote(); }
        void notePressureChanged() override {}
        void notePitchbendChanged() override {}
        void noteTimbreChanged() override {}
        void noteKeyStateChanged() override {}
        // Double-precision blocks get nothing from this voice; render() works with float buffers.
        void renderNextBlock (juce::AudioBuffer<double>&, int, int) override {}
        void renderNextBlock (juce::AudioBuffer<float>& out, int start, int num) override
        {
            // Without a note there is no frequency to play, so the buffer is left as it is.
            if (! isActive())
                return;
            // Radians per sample: note 60 is about 261.63 Hz, which at 48000 Hz gives about
            // 0.0342. It is worked out once per call, so a changed pitch bend is heard from the
            // next call on. Samples are added to the buffer, not written over it, with a peak of
            // 0.5 that does not depend on velocity.
            const auto step = juce::MathConstants<double>::twoPi * getCurrentlyPlayingNote().getFrequencyInHertz() / getSampleRate();
            for (int i = start; i < start + num; ++i, phase += step)
                for (int ch = 0; ch < juce::jmin (2, out.getNumChannels()); ++ch)
                    out.addSample (ch, i, (float) (0.5 * std::sin (phase)));
        }
        // Kept between calls, in radians, so the sine runs on without a jump at a block boundary.
        double phase = 0;
    };

    const char* const usageText =
        "usage: ob-processor settings | set KEY VALUE | render [--rate HZ] [--block N] [--blocks N]"
        " [--bpm BPM] [--note N] [--reading]\n";

    int render (OBAudioProcessor& p, const juce::StringArray& args)
    {
        // A bpm of 0 means that no tempo was asked for. It cannot clash with a typed value,
        // because --bpm is read with a lower limit of 1.
        double rate = 48000.0, bpm = 0.0;
        int block = 512, blocks = 8, note = 60;
        bool reading = false;
        // args[0] is the command itself, so the options start at 1.
        for (int i = 1; i < args.size(); ++i)
        {
            const auto& a = args[i];
            // An option at the very end of the line gets an empty value, which goes to the same
            // reader as any other text.
            const auto value = i + 1 < args.size() ? args[i + 1] : juce::String();
            bool ok = true;
            // This option has no value, so it must skip the extra step at the end of the loop,
            // which would swallow the option after it.
            if (a == "--reading")     { reading = true; continue; }
            // The limits given here are repeated in words in the message below, so change both
            // together; 1 << 16 is the 65536 named there.
            if (a == "--rate")        ok = OBToolArguments::readNumber (value, rate, 1000.0, 768000.0);
            else if (a == "--block")  ok = OBToolArguments::readInteger (value, block, 1, 1 << 16);
            else if (a == "--blocks") ok = OBToolArguments::readInteger (value, blocks, 1, 100000);
            else if (a == "--bpm")    ok = OBToolArguments::readNumber (value, bpm, 1.0, 999.0);
            else if (a == "--note")   ok = OBToolArguments::readInteger (value, note, -1, 127);
            else
                return OBToolArguments::usage ("ob-processor", usageText, false, "unknown argument " + a);
            if (! ok)
                return OBToolArguments::usage ("ob-processor", usageText, false,
                                               a + " needs " + (a == "--rate" ? "a rate from 1000 to 768000 Hz"
                                                                : a == "--block" ? "a whole number from 1 to 65536"
                                                                : a == "--blocks" ? "a whole number from 1 to 100000"
                                                                : a == "--bpm" ? "a tempo from 1 to 999"
                                                                               : "a note from 0 to 127 (-1 for none)"));
            // Steps over the value just read: with "render --rate 44100 --note 64", i goes from 1
            // to 3.
            ++i;
        }

        // The processor is given a pointer to this local object, so it has to be declared outside
        // the if and detached again before the function returns.
        OBOfflineRender::TempoPlayHead head;
        if (bpm > 0.0)
        {
            head.bpm = bpm;
            p.setPlayHead (&head);
        }

        p.getSampler().clearVoices(); // a test tone stands in for the sampled voices
        // The sampler takes ownership of the voice, as JUCE synthesisers do, so it is not deleted
        // here. With a single voice, one note can sound at a time.
        p.getSampler().addVoice (new SineVoice());
        // JUCE expects this call before the first processBlock; block is the largest block size
        // that will follow, and here also the exact one.
        p.prepareToPlay (rate, block);
        // Written whether or not --reading was given, before the first block, and not touched
        // again in this function.
        p.getFileManager().getLoadState().reading = reading;

        juce::AudioBuffer<float> buffer (2, block);
        int midiOut = 0;
        for (int b = 0; b < blocks; ++b)
        {
            // A new buffer for each block, so neither the note-on nor events the processor left
            // behind are fed in again.
            juce::MidiBuffer midi;
            // The note starts at sample 0 of the first block and no note-off is sent, so it is
            // held to the end of the run. A note of -1 fails the range test and nothing is played.
            if (b == 0 && juce::isPositiveAndBelow (note, 128))
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
            // The buffer still holds the previous block's output, and the voice adds to what it
            // finds there.
            buffer.clear();
            p.processBlock (buffer, midi);
            // Counts what processBlock left in the same buffer that carried the input, so an input
            // event still in it is counted too.
            midiOut += midi.getNumEvents();
        }

        // Read once after the last block, so the report shows the state at the end of the run, not
        // a value per block.
        auto& t = p.getTempoManager();
        auto& st = p.getEngineStatus();
        std::cout << "tempo: " << t.getTempo() << " bpm, " << t.getSecondsPerBeat() << " s/beat, "
                  << t.getSamplesPerBeat() << " samples/beat, " << t.getSamplesPerBeatAt120() << " at 120 bpm"
                  << (t.isPlaying() ? ", playing" : "") << "\n"
                  << "levels after limiter: left " << st.leftLevel.load() << ", right " << st.rightLevel.load() << "\n"
                  << "midi events to host: " << midiOut << "\n";
        // The head is destroyed on return while main's processor lives on, so its pointer must not
        // stay behind. Clearing it when none was set does no harm.
        p.setPlayHead (nullptr);
        return 0;
    }
}

int main (int argc, char** argv)
{
    // Has to outlive the JUCE objects made below: locals are destroyed in reverse order, so the
    // processor goes before JUCE is shut down.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // With no arguments, JUCE's StringArray returns an empty string for index 0, which then gets
    // the usage text without a problem line.
    const auto command = args[0];
    if (command != "settings" && command != "set" && command != "render")
        return OBToolArguments::usage ("ob-processor", usageText, OBToolArguments::isHelp (command),
                                       command.isEmpty() ? juce::String() : "unknown command " + command);
    // Names the first argument too many: index 1 after "settings", index 3 after "set KEY VALUE".
    // render is left out because it checks its own options.
    if ((command == "settings" && args.size() > 1) || (command == "set" && args.size() > 3))
        return OBToolArguments::usage ("ob-processor", usageText, false, "unexpected argument " + args[command == "set" ? 3 : 1]);

    // Built after the command check, so a mistyped command ends without constructing an
    // instrument.
    OBAudioProcessor processor;
    if (command == "settings")
    {
        printSettings (processor);
        return 0;
    }
    if (command == "set")
    {
        // The command counts as an entry, so "set KEY" has a size of 2 and stops here, before
        // args[2] is used.
        if (args.size() < 3)
        {
            std::cerr << "usage: ob-processor set KEY VALUE\n";
            return 2;
        }
        return setSetting (processor, args[1], args[2]);
    }
    // The check at the top let three commands through and two have returned, so this one is
    // render.
    return render (processor, args);
}
