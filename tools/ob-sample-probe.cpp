// ob-sample-probe: what the engine reads of a sample file: channels, sample
// rate, length and loop points, and what a sound made from it plays.
//
//   ob-sample-probe FILE [--memory] [--preload FRAMES]
//
// The file is opened through the same sample-file cache and sound that a
// preset uses, with the file's folder as the sample folder. --memory also
// loads it into memory (at most 100 seconds are held); --preload builds the
// sound's preload (and loop) buffer of that many frames.
#include "engine/OBSampleFolders.h"
#include "engine/OBSamplerSound.h"
#include "engine/OBSoundInstrument.h"
#include "engine/OBWaveCache.h"
#include "model/OBIdentifiers.h"
#include "OBToolArguments.h"

#include <cstdio>

namespace
{
    int usage (const char* problem, bool asked = false)
    {
        return OBToolArguments::usage ("ob-sample-probe", "usage: ob-sample-probe FILE [--memory] [--preload FRAMES]\n",
                                       asked, problem != nullptr ? juce::String (problem) : juce::String());
    }

    // A preset of one group with one sample.
    struct ProbeInstrument : public OBSoundInstrument
    {
        // The trees are reference-counted handles, so linking them here gives one tree, root,
        // groups, group, sample, whose nodes stay reachable through the members. A property set on
        // sample later is therefore also seen from root. The members below are already built when
        // this body runs.
        ProbeInstrument()
        {
            root.appendChild (groups, nullptr);
            groups.appendChild (group, nullptr);
            group.appendChild (sample, nullptr);
        }

        int getOrAddTag (const juce::String&) override  { return 0; }
        void markNoteMapped (int) override                {}
        juce::ValueTree getPresetRoot() const override   { return root; }
        float getGlobalTuning() const override           { return 0.0f; }
        OBWaveCache& getWaveCache() override             { return cache; }
        juce::File getPresetFolder() const override      { return folders.getPresetFolder(); }

        juce::ValueTree root { juce::Identifier ("Ombrellophone") };
        juce::ValueTree groups { OBIdentifiers::groups };
        juce::ValueTree group { OBIdentifiers::group };
        juce::ValueTree sample { OBIdentifiers::sample };
        OBSampleFolders folders;
        // Has to stay declared after folders, which it is built from: members are constructed in
        // the order of declaration and destroyed in reverse, so folders exists for the whole life
        // of the cache.
        OBWaveCache cache { folders };
    };

    const char* yesNo (bool b) { return b ? "yes" : "no"; }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;   // tree writes land on this (the message) thread

    juce::String path;
    bool memory = false;
    // Stands for an absent --preload. The range accepted below starts at 0, so no count from the
    // command line can be mistaken for it.
    int preload = -2;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (juce::CharPointer_UTF8 (argv[i]));
        if (OBToolArguments::isHelp (arg))
            return usage (nullptr, true);
        if (arg == "--memory")
            memory = true;
        else if (arg == "--preload")
        {
            // Tested before the index moves on, so the read of the value stays within the
            // arguments.
            if (i + 1 >= argc)
                return usage ("--preload needs a frame count");
            const juce::String value (juce::CharPointer_UTF8 (argv[++i]));
            if (! OBToolArguments::readInteger (value, preload, 0, std::numeric_limits<int>::max()))
                return usage ("--preload needs a frame count, such as 44000");
            preload = value.getIntValue();
        }
        else if (arg.startsWith ("-"))
            return usage (("unknown option " + arg).toRawUTF8());
        else if (path.isEmpty())
            path = arg;
        else
            return usage ("one file at a time");
    }

    if (path.isEmpty())
        return usage (nullptr);

    // A relative path is taken from the working directory; an absolute one replaces it.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);

    ProbeInstrument inst;
    // The location is handed over in two halves. For /a/b/kick.wav the folders get /a/b and the
    // sample's path property below gets only kick.wav, as a preset lying beside its samples would
    // have it.
    inst.folders.setPresetFolder (file.getParentDirectory());
    inst.folders.setStateTree (inst.root);
    inst.sample.setProperty (OBIdentifiers::path, file.getFileName(), nullptr);

    // Declared after inst, which it is built on, so this reference is released before inst is
    // destroyed.
    OBSamplerSound::Ptr sound (new OBSamplerSound (inst, nullptr, inst.sample, inst.group, inst.groups));

    try
    {
        // A failure arrives as an exception. The file pointer fetched further down is used without
        // a null test because that code is reached only when this call has returned normally.
        sound->loadFileOrThrow();
    }
    catch (const LoadingError& e)
    {
        std::printf ("%s: cannot be loaded: %s\n", e.loadingErrorName.toRawUTF8(), e.loadingErrorMessage.toRawUTF8());
        return 1;
    }

    auto* f = sound->getFile();
    const double rate = f->getSampleRate();

    std::printf ("file:        %s\n", f->getResolvedPath().toRawUTF8());
    std::printf ("channels:    %d\n", f->getNumChannels());
    std::printf ("sample rate: %g Hz\n", rate);
    // The rate is a double, so the division keeps its fraction: 66150 frames at 44100 Hz print as
    // 1.500 s.
    std::printf ("length:      %d frames (%.3f s)\n", f->getLength(), f->getLength() / rate);
    std::printf ("loop points: start %d, end %d%s\n", f->getLoopStart(), f->getLoopEnd(),
                 f->getLoopEnd() > 0 ? "" : " (none in the file)");
    // These are the sound's own range and loop, which are asked for separately from the loop
    // points of the file above; the loop range follows only when the loop is enabled.
    std::printf ("sound:       plays frames %d..%d, loop %s", sound->getStart(), sound->getEnd(), yesNo (sound->isLoopEnabled()));
    if (sound->isLoopEnabled())
        std::printf (" (%d..%d)", sound->getLoopStart(), sound->getLoopEnd());
    std::printf ("\n");

    if (memory)
    {
        try
        {
            f->loadIntoMemory();
        }
        catch (const LoadingError& e)
        {
            std::printf ("memory:      %s\n", e.loadingErrorMessage.toRawUTF8());
            return 1;
        }
        // A reader length above the held length marks a cut: 5000000 frames in the reader against
        // 4800000 held adds the note, equal lengths do not.
        std::printf ("memory:      %d frames held in %d channel(s), %lld bytes%s\n",
                     f->getLength(), f->getMemoryData()->getNumChannels(), (long long) inst.cache.getMemoryUsage(),
                     f->getReaderLength() > f->getLength() ? " (cut at 100 seconds)" : "");
    }

    // Compared with the starting value and not with 0, because a preload of 0 frames is a valid
    // request.
    if (preload > -2)
    {
        sound->setPreloadSize (preload);
        std::printf ("preload:     %d frames; loop buffer %s; streaming starts at frame %lld\n",
                     sound->getPreloadLength(), yesNo (sound->usesLoopBuffer()), (long long) sound->getStreamStart());
    }

    return 0;
}
