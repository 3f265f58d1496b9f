// ob-seq-render: plays one note sequence of a preset through the sequence
// players, block by block as the audio road does, and prints every MIDI event
// it produces, so the timing can be checked by hand.
//
//   ob-seq-render PRESET --seq N [--bpm B] [--rate R] [--block N] [--blocks K]
//                 [--loop none|forward|reverse|random|random_no_repeat]
//                 [--offset S] [--playback-rate F] [--transpose T]
//                 [--velocity V] [--fixed-tempo] [--seed S]
//                 [--tempo-at BLOCK=BPM]... [--stop-at BLOCK]
//
// Each line: absolute sample, block, position in the block, status, note, velocity.
#include "model/OBIdentifiers.h"
#include "processor/OBSequenceManager.h"
#include "processor/OBTempoManager.h"

#include <JuceHeader.h>

#include <cstdio>
#include <iostream>
#include <algorithm>
#include <map>

namespace
{
    // Hands back the exit status, so main can print the reason and leave in one return statement.
    int fail (const juce::String& message)
    {
        std::cerr << "ob-seq-render: " << message << std::endl;
        return 1;
    }

    void usage (bool asked = false)
    {
        (asked ? std::cout : std::cerr) << "usage: ob-seq-render PRESET --seq N [--bpm B] [--rate R] [--block N] [--blocks K]\n"
                     "                     [--loop none|forward|reverse|random|random_no_repeat]\n"
                     "                     [--offset S] [--playback-rate F] [--transpose T] [--velocity V]\n"
                     "                     [--fixed-tempo] [--seed S] [--tempo-at BLOCK=BPM]... [--stop-at BLOCK]\n";
    }

    // The character test is needed because getDoubleValue reports no error: "120bpm" would
    // otherwise be read as 120. A value that is not finite is refused too, but out has been
    // overwritten by then, so callers must not use it after a false.
    bool parseNumber (const juce::String& text, double& out)
    {
        const auto t = text.trim();
        if (t.isEmpty() || ! t.containsOnly ("0123456789.-+eE"))
            return false;
        out = t.getDoubleValue();
        return std::isfinite (out);
    }

    // The words must match exactly, including case. An unknown word leaves mode as it was.
    bool parseLoopMode (const juce::String& text, OBSequencePlayer::LoopMode& mode)
    {
        using LM = OBSequencePlayer::LoopMode;
        const std::map<juce::String, LM> words { { "none", LM::none }, { "forward", LM::forward }, { "reverse", LM::reverse },
                                                 { "random", LM::random }, { "random_no_repeat", LM::randomNoRepeat } };
        auto it = words.find (text);
        if (it == words.end())
            return false;
        mode = it->second;
        return true;
    }

    // Accepts a whole preset, or a bare `noteSequences` or `sequence` element.
    juce::ValueTree asPresetTree (juce::ValueTree tree)
    {
        // The two tests are a chain and their order matters. A bare sequence is wrapped in
        // noteSequences first, which then makes the second test true and adds the root. A tree of
        // another type passes through unchanged.
        if (tree.hasType (OBIdentifiers::sequence))
        {
            juce::ValueTree sequences (OBIdentifiers::noteSequences);
            sequences.appendChild (tree, nullptr);
            tree = sequences;
        }
        if (tree.hasType (OBIdentifiers::noteSequences))
        {
            juce::ValueTree root ("Ombrellophone");
            root.appendChild (tree, nullptr);
            tree = root;
        }
        return tree;
    }
}

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juceInit;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    juce::String presetPath;
    // The numbers are all doubles so that one parser serves every option; they are cut to whole
    // numbers where they are used. For seq, seed and stopAt, -1 means not given. The defaults
    // render 16 blocks of 512, which is 8192 samples or about 0.19 s at 44100 Hz.
    double seq = -1, bpm = 120, rate = 44100, block = 512, blocks = 16, seed = -1, stopAt = -1;
    double offset = 0, playbackRate = 1, transpose = 0, velocity = 1;
    OBSequencePlayer::Settings settings;
    // Keyed by block number, so a second --tempo-at for the same block replaces the first.
    std::map<int, double> tempoAt;

    for (int i = 0; i < args.size(); ++i)
    {
        // Stays bound to the option's name even when reading its value moves i on, so the error
        // message below names the option and not the value.
        const auto& a = args[i];
        // Captures i by reference and steps over the value it consumes. It gives false, without
        // moving, when the option is the last argument.
        auto number = [&] (double& out) { return i + 1 < args.size() && parseNumber (args[++i], out); };

        bool ok = true;
        if (a == "--help" || a == "-h")
        {
            usage (true);
            return 0;
        }
        if      (a == "--seq")           ok = number (seq);
        else if (a == "--bpm")           ok = number (bpm);
        else if (a == "--rate")          ok = number (rate);
        else if (a == "--block")         ok = number (block);
        else if (a == "--blocks")        ok = number (blocks);
        else if (a == "--offset")        ok = number (offset);
        else if (a == "--playback-rate") ok = number (playbackRate);
        else if (a == "--transpose")     ok = number (transpose);
        else if (a == "--velocity")      ok = number (velocity);
        else if (a == "--seed")          ok = number (seed);
        else if (a == "--stop-at")       ok = number (stopAt);
        else if (a == "--fixed-tempo")   settings.followsGlobalTempo = false;
        else if (a == "--loop")          ok = i + 1 < args.size() && parseLoopMode (args[++i], settings.loopMode);
        else if (a == "--tempo-at")
        {
            double at = 0, value = 0;
            ok = i + 1 < args.size();
            if (ok)
            {
                const auto change = args[++i];
                // Split at the first equals sign: "8=90" gives block 8 and 90 bpm. With "8=9=0"
                // the right half is "9=0", which parseNumber refuses.
                ok = change.contains ("=") && parseNumber (change.upToFirstOccurrenceOf ("=", false, false), at)
                     && parseNumber (change.fromFirstOccurrenceOf ("=", false, false), value);
                if (ok)
                    tempoAt[(int) at] = value;
            }
        }
        else if (a.startsWith ("--") || presetPath.isNotEmpty())
            ok = false;
        else
            presetPath = a;

        if (! ok)
        {
            usage();
            return fail ("bad argument near \"" + a + "\"");
        }
    }

    // The test for a negative seq covers both a missing option and a negative index.
    if (presetPath.isEmpty() || seq < 0)
    {
        usage();
        return fail ("a preset and --seq are required");
    }
    if (rate <= 0 || block < 1 || blocks < 0)
        return fail ("--rate must be above 0, --block at least 1 and --blocks not negative");
    // Within what an int holds and a host plays: a tempo of 0 or below would
    // give steps of no length or a negative one.
    if (rate > 768000 || block > 65536 || blocks > 10000000)
        return fail ("--rate must be at most 768000, --block at most 65536 and --blocks at most 10000000");
    // Every tempo is checked here, even one for a block past the end, so the render loop can set
    // tempos without a test of its own.
    if (! (bpm > 0 && bpm < 1000) || std::any_of (tempoAt.begin(), tempoAt.end(), [] (const auto& t) { return ! (t.second > 0 && t.second < 1000); }))
        return fail ("--bpm and --tempo-at tempos must lie above 0 and below 1000");

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (presetPath);
    // Null when the file cannot be read as well as when its text is not well-formed XML, so one
    // message serves both.
    auto xml = juce::parseXML (file);
    if (xml == nullptr)
        return fail ("cannot read XML from " + file.getFullPathName());

    auto state = asPresetTree (juce::ValueTree::fromXml (*xml));
    // Without such a child this is an invalid tree with no children; the loop below then counts 0
    // and the run ends with the message that there is no such sequence.
    const auto sequences = state.getChildWithName (OBIdentifiers::noteSequences);

    int count = 0;
    juce::ValueTree chosen;
    // The count moves on only for sequence children, since the type test comes first. With --seq 2
    // the third sequence is taken. There is no early exit because the message below needs the
    // total.
    for (const auto& child : sequences)
        if (child.hasType (OBIdentifiers::sequence) && count++ == (int) seq)
            chosen = child;
    if (! chosen.isValid())
        return fail ("the preset has " + juce::String (count) + " sequence(s); there is no sequence " + juce::String ((int) seq));

    // Declared before the manager that is built on it, so it is also destroyed after it. The
    // changes from --tempo-at go into this same object.
    OBTempoManager tempo;
    tempo.setSampleRate (rate);
    tempo.setTempo ((float) bpm);

    OBSequenceManager manager (tempo, state);
    // Every player gets the seed, and before the sequence starts, so the result does not hang on
    // which player is used. Without --seed the players are left as they are.
    for (int i = 0; i < OBSequenceManager::numPlayers; ++i)
        if (seed >= 0)
            manager.getPlayer (i).setRandomSeed ((juce::int64) seed);

    settings.startOffset = (int) offset;
    settings.playbackRate = (float) playbackRate;
    settings.transpose = (int) transpose;
    settings.velocity = (float) velocity;

    // The name passed here is the same one stopSequence is given in the loop; keep the two equal.
    if (! manager.startSequence ((int) seq, true, "ob-seq-render", settings))
        return fail ("the sequence could not be started");

    // Read separately from the one being played and used only for the heading lines.
    const auto summary = OBSequenceSnapshot::readSequence (chosen, 0);
    std::printf ("# sequence %d \"%s\": rate %g, length %d, %d playable note(s)\n", (int) seq,
                 chosen.getProperty (OBIdentifiers::name).toString().toRawUTF8(),
                 (double) summary.rate, summary.length, (int) summary.notes.size());
    std::printf ("# %g bpm%s, %g Hz, blocks of %d\n", bpm, settings.followsGlobalTempo ? "" : " (run fixed at 120 bpm)", rate, (int) block);
    std::printf ("# sample\tblock\tat\tstatus\tnote\tvelocity\n");

    juce::MidiBuffer midi;
    midi.ensureSize (8192);
    juce::int64 start = 0;
    // The order within a block matters: tempo change, then stop, then render. A change for block b
    // is thus in place before the first sample of b is produced.
    for (int b = 0; b < (int) blocks; ++b)
    {
        if (auto it = tempoAt.find (b); it != tempoAt.end())
        {
            tempo.setTempo ((float) it->second);
            std::printf ("# block %d: tempo %g bpm\n", b, it->second);
        }
        // A stopAt of -1 never matches, as b starts at 0.
        if (b == (int) stopAt)
        {
            manager.stopSequence ("ob-seq-render");
            std::printf ("# block %d: stop\n", b);
        }

        // The buffer is reused, so events of the previous block have to go first or they would be
        // printed again.
        midi.clear();
        manager.renderAll (midi, (int) block);
        if (b == 0)
            std::printf ("# samples per step %.4f\n", manager.getPlayer (0).getSamplesPerStep());

        for (const auto m : midi)
        {
            const auto* d = m.data;
            // The mask drops the channel, so 0x93 counts as a note-on like 0x90; a status outside
            // that group is labelled off. The absolute sample is the block's start plus the
            // position: block 3 of 512 at position 10 gives 1546.
            std::printf ("%lld\t%d\t%d\t0x%02X %s\t%d\t%d\n", (long long) (start + m.samplePosition), b, m.samplePosition,
                         d[0], (d[0] & 0xF0) == 0x90 ? "on " : "off", d[1], d[2]);
        }
        // Kept in 64 bits because the largest accepted run, 10000000 blocks of 65536, reaches
        // 655360000000 samples, far beyond an int.
        start += (juce::int64) block;
    }
    return 0;
}
