// A film composer's template: many instances in one host process, each on a
// preset of one large library streamed from disk (several instances on the
// same preset), played at once from one audio thread paced to the clock.
//
//   ob-template-walk [--instances 16] [--files 2048] [--sounds 256] [--sample-seconds 3]
//                    [--seconds 4] [--chord 8] [--rates 44100,96000] [--blocks 32,256,2048]
//                    [--scratch DIR] [--trace]
//
// Steps, each timed, with the process's resident memory, descriptors,
// threads and memory mappings after it:
//   - the library written: `files` stereo 16-bit files at 44.1 kHz, and
//     files / sounds presets of `sounds` sounds each, a file of its own a
//     sound (a key and velocity zone); instance i opens preset i mod that;
//   - the project opened: every instance asked to load at once, then waited
//     for until each has its samples;
//   - for each rate and block size, played for `seconds`: every instance
//     strikes a chord of `chord` notes every half second (velocities change,
//     so each chord starts streams of other files), while the first quarter
//     of the instances switch to another preset twice during the take; the
//     blocks whose stream was not ready (a dropout), the mean and slowest
//     block and those later than their deadline, and how long the switched
//     instances took to have their samples while the others played;
//     --trace prints each dropout with its block and instance;
//   - the project saved (every state), closed (every instance deleted) and
//     opened again from the saved states, played once more.
//
// Runs in a scratch HOME, XDG_CONFIG_HOME and TMPDIR so that no user setting,
// log or database is touched. Prints the figures; nothing passes or fails.
#include <JuceHeader.h>

#include "OBEngineBenchFixtures.h"
#include "files/OBFileManager.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBEngineStatusCounters.h"
#include "processor/OBOfflineRender.h"
#include "engine/OBStreamingPool.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fx = OBEngineBenchFixtures;

namespace
{
    using Clock = std::chrono::steady_clock;

    double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

    // The calling thread's context switches: those it made waiting (a lock,
    // a sleep) and those the system made, taking the processor from it.
    struct Switches { long waited = 0, preempted = 0; };
    Switches threadSwitches()
    {
        rusage u {};
        getrusage (RUSAGE_THREAD, &u);
        return { u.ru_nvcsw, u.ru_nivcsw };
    }

    std::string pointEnvironmentAtScratch (const std::string& given)
    {
        std::string root = given;
        if (root.empty())
        {
            const char* base = std::getenv ("TMPDIR");
            std::string pattern = std::string (base != nullptr ? base : "/tmp") + "/ob-template-walk.XXXXXX";
            std::vector<char> buffer (pattern.begin(), pattern.end());
            buffer.push_back ('\0');
            if (mkdtemp (buffer.data()) == nullptr)
                return {};
            root = buffer.data();
        }
        for (const auto& entry : { std::pair<const char*, const char*> { "HOME", "/home" },
                                   std::pair<const char*, const char*> { "XDG_CONFIG_HOME", "/home/.config" },
                                   std::pair<const char*, const char*> { "TMPDIR", "/tmp" } })
        {
            const auto path = root + entry.second;
            juce::File (path).createDirectory();
            setenv (entry.first, path.c_str(), 1);
        }
        const auto runtime = root + "/runtime";
        juce::File (runtime).createDirectory();
        chmod (runtime.c_str(), 0700);
        setenv ("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        unsetenv ("DBUS_SESSION_BUS_ADDRESS");
        return root;
    }

    int countEntries (const char* folder)
    {
        return juce::File (folder).getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles);
    }

    int countLines (const char* file)
    {
        return juce::StringArray::fromLines (juce::File (file).loadFileAsString().trimEnd()).size();
    }

    void printProcess (const char* step, double ms)
    {
        std::printf ("%-34s %8.2f s   resident %7.0f MB, %5d descriptors, %4d threads, %6d mappings\n",
                     step, ms / 1000.0, fx::residentKiB() / 1024.0, countEntries ("/proc/self/fd"),
                     countEntries ("/proc/self/task"), countLines ("/proc/self/maps"));
        std::fflush (stdout);
    }

    // How many times the process's threads of that name have gone to sleep
    // and woken since they started (their voluntary context switches).
    long wakeupsOfThreadsNamed (const juce::String& name)
    {
        long total = 0;
        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        {
            if (task.getChildFile ("comm").loadFileAsString().trim() != name)
                continue;
            for (const auto& line : juce::StringArray::fromLines (task.getChildFile ("status").loadFileAsString()))
                if (line.startsWith ("voluntary_ctxt_switches:"))
                    total += line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
        }
        return total;
    }

    std::vector<int> parseList (const char* text)
    {
        std::vector<int> values;
        for (const auto& t : juce::StringArray::fromTokens (text, ",", ""))
            if (t.getIntValue() > 0)
                values.push_back (t.getIntValue());
        return values;
    }

    struct Options
    {
        int instances = 16, files = 2048, sounds = 256, chord = 8;
        double sampleSeconds = 3.0, seconds = 4.0;
        std::vector<int> rates { 44100, 96000 }, blocks { 32, 256, 2048 };
        std::string scratch;
        bool trace = false;
    };

    bool startLoad (OBAudioProcessor& p, const juce::File& preset)
    {
        return p.getFileManager().loadPresetFile (juce::URL (preset), juce::URL (preset), {}, false,
                                                  OBLoadOrigin::commandLine).loaded;
    }

    bool isLoaded (OBAudioProcessor& p)
    {
        const auto& state = p.getFileManager().getLoadState();
        return state.status.load() == OBLoadingProgress::complete && state.verified.load();
    }

    bool isSettled (OBAudioProcessor& p)
    {
        const int s = p.getFileManager().getLoadState().status.load();
        return s == OBLoadingProgress::failed || isLoaded (p);
    }

    bool waitForAll (std::vector<std::unique_ptr<OBAudioProcessor>>& processors)
    {
        OBOfflineRender::pumpUntil ([&processors]
        {
            for (auto& p : processors)
                if (! isSettled (*p))
                    return false;
            return true;
        }, 600000);
        int loaded = 0;
        for (auto& p : processors)
            loaded += isLoaded (*p) ? 1 : 0;
        if (loaded < (int) processors.size())
            std::printf ("  %d of %zu instances did not load their samples\n", (int) processors.size() - loaded, processors.size());
        return loaded == (int) processors.size();
    }

    // One take: every instance plays its chords from one paced audio thread
    // while the message thread switches the first instances' presets.
    void play (std::vector<std::unique_ptr<OBAudioProcessor>>& processors, const std::vector<juce::File>& presets,
               const Options& o, double rate, int block, int& nextPreset)
    {
        for (auto& p : processors)
        {
            p->setRateAndBufferSizeDetails (rate, block);
            p->prepareToPlay (rate, block);
        }
        const int channels = juce::jmax (2, processors[0]->getTotalNumOutputChannels(), processors[0]->getTotalNumInputChannels());
        const int blocks = (int) std::ceil (o.seconds * rate / block);
        const int chordBlocks = juce::jmax (1, (int) (0.5 * rate / block));
        // The presets give each key a sound in each velocity layer of 16 that
        // they fill: a chord's notes take turns over those layers.
        const int layers = juce::jlimit (1, 8, (o.sounds + 127) / 128);
        int dropoutsBefore = 0;
        for (auto& p : processors)
            dropoutsBefore += p->getEngineStatus().streamNotReadyBlocks.load();

        const long streamingWakeupsBefore = wakeupsOfThreadsNamed (OBStreamingPool::defaultThreadName);
        const auto takeStart = nowMs();
        std::atomic<int> blocksDone { 0 };
        int lateBlocks = 0, maxSounding = 0;
        double worstMs = 0.0, totalMs = 0.0;
        Switches inBlocks;
        std::vector<int> dropouts;
        for (auto& p : processors)
            dropouts.push_back (p->getEngineStatus().streamNotReadyBlocks.load());
        std::thread audio ([&]
        {
            juce::AudioBuffer<float> buffer (channels, block);
            juce::MidiBuffer midi;
            midi.ensureSize (4096);
            const auto period = std::chrono::duration<double> (block / rate);
            const auto t0 = Clock::now();
            for (int b = 0; b < blocks; ++b)
            {
                const auto blockStart = Clock::now();
                const auto switchesBefore = threadSwitches();
                const int chordIndex = b / chordBlocks;
                const bool strike = b % chordBlocks == 0;
                int sounding = 0;
                for (size_t i = 0; i < processors.size(); ++i)
                {
                    midi.clear();
                    if (strike)
                        for (int n = 0; n < o.chord; ++n)
                        {
                            const int note = 36 + (int) ((i * 7 + (size_t) n * 5) % 60);
                            if (chordIndex > 0)
                                midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);
                            const int velocity = 8 + 16 * ((chordIndex + n) % layers);
                            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity), juce::jmin (block - 1, n));
                        }
                    buffer.clear();
                    const auto instanceSwitches = o.trace ? threadSwitches() : Switches {};
                    processors[i]->processBlock (buffer, midi);
                    if (o.trace && threadSwitches().waited > instanceSwitches.waited)
                        std::printf ("    block %d, instance %zu: the audio thread waited%s\n", b, i, strike ? " (a chord struck)" : "");
                    sounding += processors[i]->getEngineStatus().busyWavePlayers.load();
                    if (o.trace)
                    {
                        const int d = processors[i]->getEngineStatus().streamNotReadyBlocks.load();
                        if (d != dropouts[i])
                        {
                            const auto pool = processors[i]->getSampler().getStreamingPool();
                            std::printf ("    block %d, instance %zu: a stream not ready (%d reads queued or running)\n",
                                         b, i, pool != nullptr ? pool->getNumJobs() : 0);
                        }
                        dropouts[i] = d;
                    }
                }
                maxSounding = juce::jmax (maxSounding, sounding);
                const auto tookMs = std::chrono::duration<double, std::milli> (Clock::now() - blockStart).count();
                const auto switchesAfter = threadSwitches();
                inBlocks.waited += switchesAfter.waited - switchesBefore.waited;
                inBlocks.preempted += switchesAfter.preempted - switchesBefore.preempted;
                if (o.trace && tookMs > 10.0 * 1000.0 * block / rate)
                    std::printf ("    block %d: %.2f ms, the audio thread waited %ld times and was preempted %ld times\n", b, tookMs,
                                 switchesAfter.waited - switchesBefore.waited, switchesAfter.preempted - switchesBefore.preempted);
                worstMs = juce::jmax (worstMs, tookMs);
                totalMs += tookMs;
                const auto deadline = t0 + std::chrono::duration_cast<Clock::duration> (period * (b + 1));
                if (Clock::now() > deadline)
                    ++lateBlocks;
                else
                    std::this_thread::sleep_until (deadline);
                blocksDone = b + 1;
            }
        });

        // Preset switches in the first quarter of the instances, at a third
        // and at two thirds of the take, while the others play on.
        const int switching = juce::jmax (1, (int) processors.size() / 4);
        int switches = 0;
        double slowestSwitchMs = 0.0;
        for (int at : { blocks / 3, 2 * blocks / 3 })
        {
            OBOfflineRender::pumpUntil ([&] { return blocksDone.load() >= at; }, 600000);
            const auto switchStart = nowMs();
            for (int i = 0; i < switching; ++i)
                if (startLoad (*processors[(size_t) i], presets[(size_t) (nextPreset++ % (int) presets.size())]))
                    ++switches;
            // Until the switched instances have their samples (or the take ends).
            OBOfflineRender::pumpUntil ([&]
            {
                for (int i = 0; i < switching; ++i)
                    if (! isSettled (*processors[(size_t) i]))
                        return blocksDone.load() >= blocks;
                return true;
            }, 600000);
            slowestSwitchMs = juce::jmax (slowestSwitchMs, nowMs() - switchStart);
        }
        OBOfflineRender::pumpUntil ([&] { return blocksDone.load() >= blocks; }, 600000);
        audio.join();
        const double takeSeconds = (nowMs() - takeStart) / 1000.0;
        const long streamingWakeups = wakeupsOfThreadsNamed (OBStreamingPool::defaultThreadName) - streamingWakeupsBefore;

        int dropoutsAfter = 0, loaded = 0;
        for (auto& p : processors)
        {
            dropoutsAfter += p->getEngineStatus().streamNotReadyBlocks.load();
            loaded += isLoaded (*p) ? 1 : 0;
        }
        waitForAll (processors);
        for (auto& p : processors)
            p->releaseResources();
        std::printf ("  %6.0f Hz, block %4d: %5d blocks of %5.2f ms, mean %5.2f ms, slowest %6.2f ms, %4d late; "
                     "the audio thread waited %ld times in them and was preempted %ld times; "
                     "%3d players at most, %3d dropouts; %d switches, loaded in %.2f s at most "
                     "(%d of %zu loaded at the end); the streaming threads woke %.0f times a second\n",
                     rate, block, blocks, 1000.0 * block / rate, totalMs / blocks, worstMs, lateBlocks,
                     inBlocks.waited, inBlocks.preempted, maxSounding,
                     dropoutsAfter - dropoutsBefore, switches, slowestSwitchMs / 1000.0, loaded, processors.size(),
                     streamingWakeups / takeSeconds);
        std::fflush (stdout);
    }
}

int main (int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--instances" && hasValue)            o.instances = std::max (1, std::atoi (argv[++i]));
        else if (a == "--files" && hasValue)           o.files = std::max (1, std::atoi (argv[++i]));
        else if (a == "--sounds" && hasValue)          o.sounds = std::max (1, std::atoi (argv[++i]));
        else if (a == "--chord" && hasValue)           o.chord = juce::jlimit (1, 15, std::atoi (argv[++i]));
        else if (a == "--sample-seconds" && hasValue)  o.sampleSeconds = std::max (0.1, std::atof (argv[++i]));
        else if (a == "--seconds" && hasValue)         o.seconds = std::max (0.5, std::atof (argv[++i]));
        else if (a == "--rates" && hasValue)           o.rates = parseList (argv[++i]);
        else if (a == "--blocks" && hasValue)          o.blocks = parseList (argv[++i]);
        else if (a == "--scratch" && hasValue)         o.scratch = argv[++i];
        else if (a == "--trace")                       o.trace = true;
        else
        {
            std::fprintf (stderr, "usage: ob-template-walk [--instances N] [--files N] [--sounds N] [--sample-seconds S]\n"
                                  "                        [--seconds S] [--chord N] [--rates LIST] [--blocks LIST] [--scratch DIR] [--trace]\n");
            return 2;
        }
    }
    if (o.rates.empty() || o.blocks.empty())
    {
        std::fprintf (stderr, "ob-template-walk: --rates and --blocks need whole numbers above 0\n");
        return 2;
    }

    const auto scratch = pointEnvironmentAtScratch (o.scratch);
    if (scratch.empty())
    {
        std::fprintf (stderr, "ob-template-walk: no scratch folder\n");
        return 1;
    }

    {
        juce::ScopedJuceInitialiser_GUI juce;
        std::printf ("Template: %d instances, a library of %d files of %.1f s, presets of %d sounds\n",
                     o.instances, o.files, o.sampleSeconds, o.sounds);
        printProcess ("started", 0.0);

        // The library.
        auto start = nowMs();
        const auto library = juce::File (scratch).getChildFile ("Library");
        std::vector<fx::SampleInfo> samples;
        for (int f = 0; f < o.files; ++f)
        {
            fx::SampleSpec spec;
            spec.sampleRate = 44100.0;
            spec.seconds = o.sampleSeconds;
            spec.loopStartSeconds = o.sampleSeconds;      // no loop: each note streams to the end
            spec.rootNote = f % 128;                        // the key the presets give it (a sound a key and layer)
            spec.variant = f;
            samples.push_back (fx::writeSample (library.getChildFile ("Samples/s" + juce::String (f) + ".wav"), spec));
        }
        std::vector<juce::File> presets;
        for (int first = 0; first + o.sounds <= o.files || presets.empty(); first += o.sounds)
        {
            std::vector<fx::SampleInfo> slice;
            for (int s = 0; s < o.sounds; ++s)
                slice.push_back (samples[(size_t) ((first + s) % o.files)]);
            const auto file = library.getChildFile ("Preset " + juce::String (presets.size() + 1) + ".obpreset");
            fx::writeManyGroupsPreset (file, slice, 16, file.getFileNameWithoutExtension());
            presets.push_back (file);
        }
        printProcess (("library written (" + std::to_string (presets.size()) + " presets)").c_str(), nowMs() - start);

        std::vector<std::unique_ptr<OBAudioProcessor>> processors;
        start = nowMs();
        for (int i = 0; i < o.instances; ++i)
            processors.push_back (std::make_unique<OBAudioProcessor>());
        printProcess ("instances made", nowMs() - start);

        start = nowMs();
        for (int i = 0; i < o.instances; ++i)
            startLoad (*processors[(size_t) i], presets[(size_t) (i % (int) presets.size())]);
        waitForAll (processors);
        printProcess ("project opened", nowMs() - start);

        int nextPreset = o.instances;
        for (int rate : o.rates)
            for (int block : o.blocks)
                play (processors, presets, o, rate, block, nextPreset);
        printProcess ("played", 0.0);

        start = nowMs();
        std::vector<juce::MemoryBlock> states ((size_t) o.instances);
        for (int i = 0; i < o.instances; ++i)
            processors[(size_t) i]->getStateInformation (states[(size_t) i]);
        printProcess ("project saved", nowMs() - start);

        start = nowMs();
        processors.clear();
        printProcess ("project closed", nowMs() - start);

        start = nowMs();
        for (int i = 0; i < o.instances; ++i)
        {
            processors.push_back (std::make_unique<OBAudioProcessor>());
            processors.back()->setStateInformation (states[(size_t) i].getData(), (int) states[(size_t) i].getSize());
        }
        waitForAll (processors);
        printProcess ("project opened again", nowMs() - start);
        play (processors, presets, o, o.rates.front(), o.blocks.front(), nextPreset);

        start = nowMs();
        processors.clear();
        printProcess ("project closed", nowMs() - start);
    }
    if (o.scratch.empty())
        juce::File (scratch).deleteRecursively();
    return 0;
}
