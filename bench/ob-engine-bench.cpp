// ob-engine-bench: our engine and an outside SoundFont player side by side, on
// one core, rendering the same sample at the same pitches.
//
//   ob-engine-bench fixtures DIR [--voices 64,256,1024] [--seconds 6] [--sample-seconds 8]
//                                [--layers 32] [--many 500] [--many-seconds 2]
//                                [--scale 1000,3000,10000,30000] [--scale-seconds 0.025]
//       writes the sample, its preset and SoundFont, the layered preset and
//       SoundFont (the sample `layers` times over each key, detuned a cent
//       apart), a MIDI file of ceil (voices / layers) held notes for each
//       voice count, an empty MIDI file, and the preset (and SoundFont) of
//       many sounds over as many sample files; with --scale, for each count
//       N a preset of N sounds in groups of 16 over N short files
//       (scale/N/scale-N.obpreset), for bench/load-scaling.sh.
//   ob-engine-bench render PRESET MIDI [--mode memory|stream] [--block 512] [--rate 48000]
//                                [--realtime] [--search] [--repeat N] [--preload FRAMES] [--read FRAMES]
//                                [--kernels best,scalar] [--blocks 64,512]
//       loads the preset into fresh processors (a processor holds at most
//       15 notes and 500 wave players: more are shared over more instances,
//       rendered one after another on the same thread), plays the MIDI file through
//       processBlock on the first CPU this process may use, and prints the
//       render time and the voices one core renders at real-time speed.
//       --realtime paces the blocks to the clock (as an audio device would)
//       and counts late blocks and stream underruns; --search repeats the
//       render with the voice count that the last run says one core holds;
//       --repeat keeps the best of N runs; --kernels renders with each of
//       the interpolation loops named ("best" is the one the engine chose
//       for this processor), in turn run after run, and prints the
//       figures of every one after the first with its name as a prefix
//       ("scalar_voices_per_core"), the first one's without. --blocks does
//       the same for block sizes (it overrides --block): the first size's
//       figures without a prefix, each other's with "blockN_" (and
//       "scalar_blockN_" for a second loop), and "cost_ratio_blockN", the
//       first size's best time a frame and voice over that size's: the
//       sizes take turns run after run, so each ratio is of runs that saw
//       the same machine load.
//   ob-engine-bench load PRESET [--mode stream|memory] [--cold] [--preload FRAMES]
//       time to load the preset to status complete, the peak memory the load
//       takes, the bytes the preload must read and a plain read of them, and
//       the time the processor then takes to let go of it.
//   ob-engine-bench fluid SF2 MIDI EMPTY_MIDI [--block 512] [--rate 48000] [--repeat N]
//                                [--interp N] [--polyphony N] [--layers L] [--search]
//   ob-engine-bench fluid SF2 EMPTY_MIDI EMPTY_MIDI --load [--base-sf2 SF2] [--cold]
//       the same notes through `fluidsynth` fast-rendering to a file; L is
//       the bank's layers a key (its stereo voices a note).
//   ob-engine-bench fluid-check SF2 MIDI [--layers L]
//       checks that fluidsynth plays the SoundFont: output of the right length,
//       not silent, its default interpolation is its 4th-order one, and no
//       note is stolen at the polyphony the benchmark gives it.
//
// Output: one `key=value` a line, for bench/engine-vs-fluidsynth.sh to read.
// Figures are what this machine did in this run: nothing here passes or fails.
#include <JuceHeader.h>
#include "processor/OBOfflineRender.h"
#include "engine/OBInterpolationKernels.h"
#include "OBEngineBenchFixtures.h"
#include "files/OBFileManager.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBEngineStatusCounters.h"
#include "processor/OBProcessorConfig.h"

#include <chrono>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unordered_set>
#include <unistd.h>

extern char** environ;

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace fx = OBEngineBenchFixtures;

namespace
{
    using Clock = std::chrono::steady_clock;

    double secondsSince (Clock::time_point t)
    {
        return std::chrono::duration<double> (Clock::now() - t).count();
    }

    double threadCpuSeconds()
    {
        timespec ts {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
        return (double) ts.tv_sec + ts.tv_nsec * 1e-9;
    }

    struct Args
    {
        juce::StringArray list;

        juce::String positional (int index) const
        {
            int seen = 0;
            for (int i = 1; i < list.size(); ++i)
            {
                if (list[i].startsWith ("--"))
                {
                    if (i + 1 < list.size() && ! list[i + 1].startsWith ("--") && takesValue (list[i]))
                        ++i;
                    continue;
                }
                if (seen++ == index)
                    return list[i];
            }
            return {};
        }
        static bool takesValue (const juce::String& flag)
        {
            return ! (flag == "--realtime" || flag == "--search" || flag == "--cold" || flag == "--load");
        }
        bool has (const char* flag) const { return list.contains (flag); }
        juce::String text (const char* flag, const juce::String& fallback) const
        {
            const auto i = list.indexOf (flag);
            return i >= 0 && i + 1 < list.size() ? list[i + 1] : fallback;
        }
        double number (const char* flag, double fallback) const
        {
            const auto i = list.indexOf (flag);
            return i >= 0 && i + 1 < list.size() ? list[i + 1].getDoubleValue() : fallback;
        }
    };

    juce::File fileArg (const juce::String& path)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    void print (const char* key, const juce::String& value) { std::cout << key << "=" << value << "\n"; }
    void print (const char* key, double value)              { std::cout << key << "=" << juce::String (value, 4) << "\n"; }
    void print (const char* key, juce::int64 value)         { std::cout << key << "=" << value << "\n"; }

    // Memory figures from the kernel, in KiB.
    juce::int64 procStatusKiB (const char* field)
    {
        const auto lines = juce::StringArray::fromLines (juce::File ("/proc/self/status").loadFileAsString());
        for (const auto& l : lines)
            if (l.startsWith (field))
                return l.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
        return -1;
    }

    // Resets the peak resident size the kernel keeps (VmHWM) to the current size.
    void resetPeakRss()
    {
        juce::File ("/proc/self/clear_refs").replaceWithText ("5");
    }

    // Keeps the files out of the page cache (clean pages only, so flush first).
    void dropFromPageCache (const juce::Array<juce::File>& files)
    {
        for (const auto& f : files)
        {
            const int fd = ::open (f.getFullPathName().toRawUTF8(), O_RDONLY);
            if (fd < 0)
                continue;
            ::fdatasync (fd);
            ::posix_fadvise (fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close (fd);
        }
    }

    // The settings the processors write go to a folder of the benchmark's own,
    // never to the user's.
    void useScratchSettings (const juce::File& presetFile)
    {
        if (std::getenv ("OB_BENCH_SCRATCH_HOME") != nullptr)
            return;
        const auto home = presetFile.getParentDirectory().getChildFile (".bench-home");
        home.getChildFile ("config").createDirectory();
        home.getChildFile ("tmp").createDirectory();
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_CONFIG_HOME", home.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
        ::setenv ("TMPDIR", home.getChildFile ("tmp").getFullPathName().toRawUTF8(), 1);
        ::setenv ("OB_BENCH_SCRATCH_HOME", "1", 1);
    }

    //==============================================================================
    // CPU placement: the render runs alone on the first CPU this process may
    // use; the message thread, the loading thread and the streaming pool
    // (created from the message thread) keep to the others.
    struct CpuPlan
    {
        int renderCpu = 0;
        int allowed = 1;

        CpuPlan()
        {
            cpu_set_t set;
            CPU_ZERO (&set);
            if (sched_getaffinity (0, sizeof (set), &set) != 0)
                return;
            allowed = CPU_COUNT (&set);
            for (int c = 0; c < CPU_SETSIZE; ++c)
                if (CPU_ISSET (c, &set)) { renderCpu = c; break; }
            if (allowed > 1)
            {
                CPU_CLR (renderCpu, &set);
                sched_setaffinity (0, sizeof (set), &set);
            }
        }

        void pinRenderThread() const
        {
            cpu_set_t set;
            CPU_ZERO (&set);
            CPU_SET (renderCpu, &set);
            pthread_setaffinity_np (pthread_self(), sizeof (set), &set);
        }
    };

    //==============================================================================
    // A MIDI file as timed events, in seconds.
    struct TimedEvents
    {
        struct Event { double time; juce::MidiMessage message; };
        std::vector<Event> events;
        double endTime = 0.0;
    };

    bool readMidi (const juce::File& file, TimedEvents& out)
    {
        juce::FileInputStream in (file);
        juce::MidiFile midi;
        if (! in.openedOk() || ! midi.readFrom (in))
            return false;
        midi.convertTimestampTicksToSeconds();
        for (int t = 0; t < midi.getNumTracks(); ++t)
        {
            const auto* track = midi.getTrack (t);
            for (int i = 0; i < track->getNumEvents(); ++i)
            {
                const auto& m = track->getEventPointer (i)->message;
                out.endTime = juce::jmax (out.endTime, m.getTimeStamp());
                if (! m.isMetaEvent())
                    out.events.push_back ({ m.getTimeStamp(), m });
            }
        }
        std::stable_sort (out.events.begin(), out.events.end(),
                          [] (const auto& a, const auto& b) { return a.time < b.time; });
        return true;
    }

    int countNoteOns (const TimedEvents& e)
    {
        int n = 0;
        for (const auto& ev : e.events)
            n += ev.message.isNoteOn() ? 1 : 0;
        return n;
    }

    //==============================================================================
    struct RenderOptions
    {
        int mode = 1;                       // 1 memory, 2 disk streaming
        int block = 512;
        double rate = 48000.0;
        bool realtime = false;
        int preload = -1, read = -1;       // frames; -1 keeps the engine's
    };

    struct RenderResult
    {
        bool ok = false;
        juce::String error;
        int voices = 0, notes = 0, instances = 0;   // voices: the stereo sample voices the notes start
        int soundingMid = 0, soundingMax = 0;
        double audioSeconds = 0.0, wallSeconds = 0.0, cpuSeconds = 0.0;
        double worstBlockMs = 0.0;
        int blocks = 0, lateBlocks = 0;
        juce::int64 underrunBlocks = 0;
        float peak = 0.0f;
        double rms = 0.0;
        double voicesPerCore() const { return wallSeconds > 0.0 ? voices * audioSeconds / wallSeconds : 0.0; }
    };

    bool pumpUntil (const std::function<bool()>& done, int timeoutMs)
    {
        return OBOfflineRender::pumpUntil (done, timeoutMs);
    }

    bool loadPreset (OBAudioProcessor& p, const juce::File& preset, juce::String& error)
    {
        auto& fm = p.getFileManager();
        auto& state = fm.getLoadState();
        const auto result = fm.loadPresetFile (juce::URL (preset), juce::URL (preset), {}, false, OBLoadOrigin::commandLine);
        if (! result.loaded)
        {
            error = "the preset did not load";
            return false;
        }
        const bool done = pumpUntil ([&state]
        {
            const int s = state.status.load();
            return s == OBLoadingProgress::failed || (s == OBLoadingProgress::complete && state.verified.load());
        }, 600000);
        if (! done || state.status.load() != OBLoadingProgress::complete)
        {
            error = "the preset's samples did not load";
            return false;
        }
        return true;
    }

    void applyEngineSettings (OBAudioProcessor& p, int voices, const RenderOptions& o)
    {
        auto& s = p.getSampler();
        p.setEngineSettings (juce::jlimit (OBProcessorConfig::minVoices, OBProcessorConfig::maxVoices, voices),
                             false, o.mode,
                             o.read > 0 ? o.read : (int) s.readBufferSize,
                             o.preload > 0 ? o.preload : (int) s.preloadSize);
    }

    // The sample elements of the preset a note-on plays: each starts a wave
    // player, the engine's stereo sample voice.
    struct PresetZones
    {
        struct Range { int keyLow, keyHigh, velLow, velHigh; };
        std::vector<Range> ranges;

        explicit PresetZones (const juce::File& preset)
        {
            if (auto xml = juce::parseXML (preset))
                for (auto* groups : xml->getChildWithTagNameIterator ("groups"))
                    for (auto* g : groups->getChildWithTagNameIterator ("group"))
                        for (auto* s : g->getChildWithTagNameIterator ("sample"))
                            ranges.push_back ({ s->getIntAttribute ("loNote", 0), s->getIntAttribute ("hiNote", 127),
                                                s->getIntAttribute ("loVel", 0), s->getIntAttribute ("hiVel", 127) });
        }

        int playersFor (const juce::MidiMessage& m) const
        {
            int n = 0;
            for (const auto& z : ranges)
                n += m.getNoteNumber() >= z.keyLow && m.getNoteNumber() <= z.keyHigh
                     && m.getVelocity() >= z.velLow && m.getVelocity() <= z.velHigh ? 1 : 0;
            return n;
        }
    };

    RenderResult renderOurs (const juce::File& preset, const TimedEvents& midi, const RenderOptions& o, const CpuPlan& cpus)
    {
        RenderResult r;
        const PresetZones zones (preset);
        r.notes = countNoteOns (midi);
        for (const auto& e : midi.events)
            if (e.message.isNoteOn())
                r.voices += zones.playersFor (e.message);
        // A processor sounds at most its 15 MPE voices (a note each) and
        // `maxVoices` wave players: more are shared over more instances.
        r.instances = std::max ({ 1, (r.voices + OBProcessorConfig::maxVoices - 1) / OBProcessorConfig::maxVoices,
                                    (r.notes + OBMPESampler::numMPEVoices - 1) / OBMPESampler::numMPEVoices });

        // Each (channel, note) pair goes to one instance; other events to all.
        std::vector<std::vector<TimedEvents::Event>> perInstance ((size_t) r.instances);
        std::vector<int> playersPerInstance ((size_t) r.instances, 0);
        std::map<int, int> owner;
        int nextPair = 0;
        for (const auto& e : midi.events)
        {
            if (e.message.isNoteOnOrOff())
            {
                const int key = e.message.getChannel() * 128 + e.message.getNoteNumber();
                auto it = owner.find (key);
                if (it == owner.end())
                    it = owner.emplace (key, nextPair++ % r.instances).first;
                perInstance[(size_t) it->second].push_back (e);
                if (e.message.isNoteOn())
                    playersPerInstance[(size_t) it->second] += zones.playersFor (e.message);
            }
            else
            {
                for (auto& list : perInstance)
                    list.push_back (e);
            }
        }

        std::vector<std::unique_ptr<OBAudioProcessor>> processors;
        for (int i = 0; i < r.instances; ++i)
        {
            auto p = std::make_unique<OBAudioProcessor>();
            applyEngineSettings (*p, playersPerInstance[(size_t) i] + 8, o);
            if (! loadPreset (*p, preset, r.error))
                return r;
            p->setRateAndBufferSizeDetails (o.rate, o.block);
            p->prepareToPlay (o.rate, o.block);
            processors.push_back (std::move (p));
        }

        const int channels = juce::jmax (2, processors[0]->getTotalNumOutputChannels(), processors[0]->getTotalNumInputChannels());
        const auto lastNoteOn = [&]
        {
            double t = 0.0;
            for (const auto& e : midi.events)
                if (e.message.isNoteOn())
                    t = juce::jmax (t, e.time);
            return t;
        }();

        r.blocks = (int) std::ceil (midi.endTime * o.rate / o.block);
        r.audioSeconds = r.blocks * (double) o.block / o.rate;
        const int midBlock = juce::jlimit (0, juce::jmax (0, r.blocks - 1),
                                           (int) (((lastNoteOn + midi.endTime) * 0.5) * o.rate / o.block));

        juce::int64 underrunsBefore = 0;
        for (auto& p : processors)
            underrunsBefore += p->getEngineStatus().streamNotReadyBlocks.load();

        // The render thread: nothing but blocks.
        std::thread renderThread ([&]
        {
            cpus.pinRenderThread();
            if (o.realtime)
            {
                sched_param sp {};
                sp.sched_priority = juce::jmin (70, sched_get_priority_max (SCHED_FIFO));
                pthread_setschedparam (pthread_self(), SCHED_FIFO, &sp);   // best effort
            }

            juce::AudioBuffer<float> buffer (channels, o.block), mix (2, o.block);
            std::vector<size_t> next (processors.size(), 0);
            juce::MidiBuffer midiBuffer;
            midiBuffer.ensureSize (1 << 16);
            double sumSquares = 0.0;
            const auto period = std::chrono::duration<double> (o.block / o.rate);
            const double cpu0 = threadCpuSeconds();
            const auto t0 = Clock::now();

            for (int b = 0; b < r.blocks; ++b)
            {
                const auto blockStart = Clock::now();
                const double blockEnd = (b + 1) * (double) o.block / o.rate;
                mix.clear();
                for (size_t i = 0; i < processors.size(); ++i)
                {
                    midiBuffer.clear();
                    auto& events = perInstance[i];
                    while (next[i] < events.size() && events[next[i]].time < blockEnd)
                    {
                        const auto pos = juce::jlimit (0, o.block - 1,
                                                       (int) (events[next[i]].time * o.rate) - b * o.block);
                        midiBuffer.addEvent (events[next[i]].message, pos);
                        ++next[i];
                    }
                    buffer.clear();
                    processors[i]->processBlock (buffer, midiBuffer);
                    for (int ch = 0; ch < 2; ++ch)
                        mix.addFrom (ch, 0, buffer, ch, 0, o.block);
                }

                // Sounding: the busy wave players (stereo sample voices).
                if (b == midBlock)
                    for (auto& p : processors)
                        r.soundingMid += p->getEngineStatus().busyWavePlayers.load();
                int sounding = 0;
                for (auto& p : processors)
                    sounding += p->getEngineStatus().busyWavePlayers.load();
                r.soundingMax = juce::jmax (r.soundingMax, sounding);

                for (int ch = 0; ch < 2; ++ch)
                {
                    r.peak = juce::jmax (r.peak, mix.getMagnitude (ch, 0, o.block));
                    const auto rmsBlock = mix.getRMSLevel (ch, 0, o.block);
                    sumSquares += (double) rmsBlock * rmsBlock;
                }

                const auto took = std::chrono::duration<double, std::milli> (Clock::now() - blockStart).count();
                r.worstBlockMs = juce::jmax (r.worstBlockMs, took);
                if (o.realtime)
                {
                    const auto deadline = t0 + std::chrono::duration_cast<Clock::duration> (period * (b + 1));
                    if (Clock::now() > deadline)
                        ++r.lateBlocks;
                    else
                        std::this_thread::sleep_until (deadline);
                }
            }

            r.cpuSeconds = threadCpuSeconds() - cpu0;
            r.wallSeconds = o.realtime ? r.cpuSeconds : secondsSince (t0);
            r.rms = std::sqrt (sumSquares / juce::jmax (1, 2 * r.blocks));
        });
        renderThread.join();

        for (auto& p : processors)
            r.underrunBlocks += p->getEngineStatus().streamNotReadyBlocks.load();
        r.underrunBlocks -= underrunsBefore;

        for (auto& p : processors)
            p->releaseResources();
        processors.clear();
        r.ok = true;
        return r;
    }

    // The best of a few runs: on a shared machine the slow runs are the
    // ones other work got in the way of.
    RenderResult bestOfOurs (int repeats, const juce::File& preset, const TimedEvents& midi, const RenderOptions& o,
                             const CpuPlan& cpus)
    {
        RenderResult best;
        for (int i = 0; i < juce::jmax (1, repeats); ++i)
        {
            auto r = renderOurs (preset, midi, o, cpus);
            if (! r.ok)
                return r;
            if (! best.ok || r.wallSeconds < best.wallSeconds)
                best = r;
        }
        return best;
    }

    void printRender (const RenderResult& r, const RenderOptions& o, const char* prefix = "")
    {
        auto key = [prefix] (const char* k) { static std::string s; s = std::string (prefix) + k; return s.c_str(); };
        print (key ("voices"), (juce::int64) r.voices);
        print (key ("notes"), (juce::int64) r.notes);
        print (key ("instances"), (juce::int64) r.instances);
        print (key ("sounding_voices"), (juce::int64) r.soundingMid);
        print (key ("sounding_voices_max"), (juce::int64) r.soundingMax);
        print (key ("mode"), juce::String (o.mode == 1 ? "memory" : "stream"));
        print (key ("block"), (juce::int64) o.block);
        print (key ("realtime"), juce::String (o.realtime ? "yes" : "no"));
        print (key ("audio_seconds"), r.audioSeconds);
        print (key ("render_seconds"), r.wallSeconds);
        print (key ("cpu_seconds"), r.cpuSeconds);
        print (key ("worst_block_ms"), r.worstBlockMs);
        print (key ("block_period_ms"), 1000.0 * o.block / o.rate);
        print (key ("late_blocks"), (juce::int64) r.lateBlocks);
        print (key ("underrun_blocks"), r.underrunBlocks);
        print (key ("peak"), (double) r.peak);
        print (key ("rms"), r.rms);
        print (key ("voices_per_core"), r.voicesPerCore());
    }

    // Notes of the next run of a search: the voices the last run says one
    // core holds, `layers` voices a note.
    int nextSearchNotes (double voicesPerCore, int layers)
    {
        layers = juce::jmax (1, layers);
        const auto notes = (int) std::ceil (voicesPerCore / layers);
        return juce::jlimit (juce::jmax (1, 16 / layers), fx::maxHeldNotes(), notes);
    }

    int commandRender (const Args& a)
    {
        const auto preset = fileArg (a.positional (0));
        const auto midiFile = fileArg (a.positional (1));
        if (! preset.existsAsFile() || ! midiFile.existsAsFile())
        {
            std::cerr << "usage: ob-engine-bench render PRESET MIDI [--mode memory|stream] [--block N] [--realtime] [--search]\n";
            return 2;
        }
        useScratchSettings (preset);
        CpuPlan cpus;

        RenderOptions o;
        o.mode = a.text ("--mode", "memory") == "stream" ? 2 : 1;
        o.block = juce::jlimit (16, 8192, (int) a.number ("--block", 512));
        o.rate = a.number ("--rate", 48000.0);
        o.realtime = a.has ("--realtime");
        o.preload = (int) a.number ("--preload", -1);
        o.read = (int) a.number ("--read", -1);

        TimedEvents midi;
        if (! readMidi (midiFile, midi))
        {
            std::cerr << "cannot read " << midiFile.getFullPathName() << "\n";
            return 1;
        }
        print ("render_cpu", (juce::int64) cpus.renderCpu);
        const int repeats = juce::jlimit (1, 20, (int) a.number ("--repeat", 1));
        print ("repeats", (juce::int64) repeats);

        // The interpolation loops to compare, the first one the figure's: the
        // runs take them in turn (first, second, ..., first, ...), so each
        // sees the same machine load, and each keeps its best run.
        std::vector<OBInterpolation::Variant> kernels;
        for (const auto& name : juce::StringArray::fromTokens (a.text ("--kernels", OBInterpolation::variantName (OBInterpolation::activeVariant())), ",", ""))
        {
            OBInterpolation::Variant v = OBInterpolation::activeVariant();   // "best": what the engine chose
            if (name.trim() != "best" && (! OBInterpolation::variantFromName (name.trim().toRawUTF8(), v) || ! OBInterpolation::isSupported (v)))
            {
                std::cerr << "interpolation loop " << name << " is not in this build or not run by this processor (scalar, sse2, avx2)\n";
                return 2;
            }
            kernels.push_back (v);
        }
        if (kernels.empty())
            kernels.push_back (OBInterpolation::activeVariant());
        print ("kernel", juce::String (OBInterpolation::variantName (kernels[0])));

        std::vector<int> blocks;
        for (const auto& b : juce::StringArray::fromTokens (a.text ("--blocks", juce::String (o.block)), ",", ""))
            blocks.push_back (juce::jlimit (16, 8192, b.trim().getIntValue()));
        o.block = blocks[0];

        // best[b][k]: block size b with loop k, each the best of its runs.
        std::vector<std::vector<RenderResult>> best (blocks.size(), std::vector<RenderResult> (kernels.size()));
        for (int i = 0; i < repeats; ++i)
            for (size_t b = 0; b < blocks.size(); ++b)
                for (size_t k = 0; k < kernels.size(); ++k)
                {
                    auto ob = o;
                    ob.block = blocks[b];
                    OBInterpolation::setVariant (kernels[k]);
                    auto run = renderOurs (preset, midi, ob, cpus);
                    if (! run.ok)
                    {
                        print ("error", run.error);
                        return 1;
                    }
                    if (! best[b][k].ok || run.wallSeconds < best[b][k].wallSeconds)
                        best[b][k] = run;
                }
        for (size_t b = 0; b < blocks.size(); ++b)
        {
            auto ob = o;
            ob.block = blocks[b];
            const juce::String blockPrefix = b == 0 ? juce::String() : "block" + juce::String (blocks[b]) + "_";
            for (size_t k = 1; k < kernels.size(); ++k)
                printRender (best[b][k], ob, (juce::String (OBInterpolation::variantName (kernels[k])) + "_" + blockPrefix).toRawUTF8());
            if (b > 0)
            {
                printRender (best[b][0], ob, blockPrefix.toRawUTF8());
                // The same audio at both sizes: the time a frame and voice is
                // the render time over the same frames and voices.
                print (("cost_ratio_block" + juce::String (blocks[b])).toRawUTF8(),
                       best[b][0].wallSeconds > 0.0 ? best[0][0].wallSeconds / best[b][0].wallSeconds : 0.0);
            }
        }
        OBInterpolation::setVariant (kernels[0]);
        auto r = best[0][0];
        printRender (r, o);

        if (a.has ("--search"))
        {
            // Each run's figure gives the next run's voice count, so the last
            // run is one where the core was close to fully loaded.
            const auto seconds = midi.endTime;
            const int layers = juce::jmax (1, r.voices / juce::jmax (1, r.notes));
            for (int step = 0; step < 3; ++step)
            {
                const int n = nextSearchNotes (r.voicesPerCore(), layers);
                if (std::abs (n * layers - r.voices) <= juce::jmax (8, r.voices / 20))
                    break;
                const auto searchMidi = midiFile.getSiblingFile ("search-ours-" + juce::String (n) + ".mid");
                fx::writeHeldNotesMidi (searchMidi, n, seconds);
                TimedEvents m2;
                readMidi (searchMidi, m2);
                r = bestOfOurs (repeats, preset, m2, o, cpus);
                if (! r.ok)
                    break;
            }
            if (r.ok)
                printRender (r, o, "search_");
            const bool capped = r.notes >= fx::maxHeldNotes() && r.voicesPerCore() > r.voices;
            print ("search_capped", juce::String (capped ? "yes" : "no"));
        }
        return 0;
    }

    //==============================================================================
    juce::Array<juce::File> sampleFilesOf (const juce::File& preset)
    {
        juce::Array<juce::File> files;
        std::unordered_set<std::string> seen;   // thousands of files: no linear look-up
        if (auto xml = juce::parseXML (preset))
            for (auto* groups : xml->getChildWithTagNameIterator ("groups"))
                for (auto* g : groups->getChildWithTagNameIterator ("group"))
                    for (auto* s : g->getChildWithTagNameIterator ("sample"))
                        if (const auto path = s->getStringAttribute ("path"); seen.insert (path.toStdString()).second)
                            files.add (preset.getParentDirectory().getChildFile (path));
        return files;
    }

    // Header and preload frames of every file: what the preload must read.
    juce::int64 preloadBytesOf (const juce::Array<juce::File>& files, int preloadFrames, std::vector<juce::int64>& perFile)
    {
        juce::WavAudioFormat wav;
        juce::int64 total = 0;
        for (const auto& f : files)
        {
            juce::int64 bytes = 0;
            std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (f.createInputStream().release(), true));
            const auto dataOffset = fx::findWavDataOffset (f);
            if (reader != nullptr && dataOffset >= 0)
            {
                const auto frames = juce::jmin ((juce::int64) preloadFrames, reader->lengthInSamples);
                bytes = dataOffset + frames * reader->numChannels * (juce::int64) (reader->bitsPerSample / 8);
            }
            perFile.push_back (bytes);
            total += bytes;
        }
        return total;
    }

    double plainRead (const juce::Array<juce::File>& files, const std::vector<juce::int64>& bytes)
    {
        std::vector<char> buffer (1 << 20);
        volatile char sink = 0;
        const auto t0 = Clock::now();
        for (int i = 0; i < files.size(); ++i)
        {
            const int fd = ::open (files[i].getFullPathName().toRawUTF8(), O_RDONLY);
            if (fd < 0)
                continue;
            auto left = bytes[(size_t) i];
            while (left > 0)
            {
                const auto n = ::read (fd, buffer.data(), (size_t) std::min<juce::int64> (left, (juce::int64) buffer.size()));
                if (n <= 0)
                    break;
                sink = sink + buffer[0];
                left -= n;
            }
            ::close (fd);
        }
        return secondsSince (t0);
    }

    int commandLoad (const Args& a)
    {
        const auto preset = fileArg (a.positional (0));
        if (! preset.existsAsFile())
        {
            std::cerr << "usage: ob-engine-bench load PRESET [--mode stream|memory] [--cold] [--preload FRAMES]\n";
            return 2;
        }
        useScratchSettings (preset);
        const bool cold = a.has ("--cold");

        RenderOptions o;
        o.mode = a.text ("--mode", "stream") == "memory" ? 1 : 2;
        o.preload = (int) a.number ("--preload", -1);

        const auto files = sampleFilesOf (preset);
        auto processor = std::make_unique<OBAudioProcessor>();
        applyEngineSettings (*processor, OBMPESampler::defaultMaxVoices, o);
        const int preloadFrames = (int) processor->getSampler().preloadSize;

        std::vector<juce::int64> perFile;
        const auto preloadBytes = preloadBytesOf (files, preloadFrames, perFile);
        juce::int64 wholeFiles = 0;
        for (const auto& f : files)
            wholeFiles += f.getSize();

        if (cold)
            dropFromPageCache (files);
        else
            plainRead (files, perFile);   // into the page cache
        const auto plainSeconds = plainRead (files, perFile);
        if (cold)
            dropFromPageCache (files);

        juce::Thread::sleep (50);
        resetPeakRss();
        const auto rssBefore = procStatusKiB ("VmRSS:");
        auto& state = processor->getFileManager().getLoadState();
        const auto t0 = Clock::now();
        const auto result = processor->getFileManager().loadPresetFile (juce::URL (preset), juce::URL (preset), {}, false,
                                                                        OBLoadOrigin::commandLine);
        double loadSeconds = -1.0;
        if (result.loaded)
        {
            pumpUntil ([&state]
            {
                const int s = state.status.load();
                return s == OBLoadingProgress::complete || s == OBLoadingProgress::failed;
            }, 600000);
            loadSeconds = secondsSince (t0);
        }
        const auto peak = procStatusKiB ("VmHWM:");

        print ("mode", juce::String (o.mode == 1 ? "memory" : "stream"));
        print ("cache", juce::String (cold ? "cold" : "warm"));
        print ("status", juce::String (state.status.load() == OBLoadingProgress::complete ? "complete" : "not complete"));
        print ("sounds", (juce::int64) processor->getSampler().getNumSounds());
        print ("files", (juce::int64) files.size());
        print ("preload_frames", (juce::int64) preloadFrames);
        print ("preload_bytes", preloadBytes);
        print ("engine_preload_memory_bytes", processor->getSampler().getPreloadSampleCount() * (juce::int64) sizeof (float));
        print ("file_bytes", wholeFiles);
        print ("plain_read_seconds", plainSeconds);
        print ("load_seconds", loadSeconds);
        print ("rss_before_kib", rssBefore);
        print ("peak_rss_kib", peak);
        print ("load_peak_extra_kib", peak - rssBefore);
        const bool complete = state.status.load() == OBLoadingProgress::complete;

        // Letting go of the preset (the processor with it) must not grow with
        // the square of the sounds either.
        const auto t1 = Clock::now();
        processor.reset();
        print ("teardown_seconds", secondsSince (t1));
        return complete ? 0 : 1;
    }

    //==============================================================================
    // The outside player.
    struct ChildRun
    {
        bool ok = false;
        double wallSeconds = 0.0, cpuSeconds = 0.0;
        juce::int64 maxRssKiB = 0;
        int exitCode = -1;
        juce::String errors;
    };

    juce::String findProgram (const char* name)
    {
        for (auto dir : juce::StringArray::fromTokens (juce::String (std::getenv ("PATH")), ":", ""))
        {
            const juce::File f (dir + "/" + name);
            if (dir.isNotEmpty() && f.existsAsFile())
                return f.getFullPathName();
        }
        return {};
    }

    ChildRun runChild (const juce::StringArray& argv, const juce::File& stderrFile)
    {
        ChildRun run;
        std::vector<std::string> storage;
        for (auto& s : argv)
            storage.push_back (s.toStdString());
        std::vector<char*> cargv;
        for (auto& s : storage)
            cargv.push_back (s.data());
        cargv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, 2, stderrFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

        pid_t pid = 0;
        const auto t0 = Clock::now();
        const int rc = posix_spawn (&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
        posix_spawn_file_actions_destroy (&actions);
        if (rc != 0)
            return run;

        int status = 0;
        rusage usage {};
        if (wait4 (pid, &status, 0, &usage) != pid)
            return run;
        run.wallSeconds = secondsSince (t0);
        run.cpuSeconds = (double) usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6
                       + (double) usage.ru_stime.tv_sec + usage.ru_stime.tv_usec * 1e-6;
        run.maxRssKiB = usage.ru_maxrss;
        run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        // Channel 10 has no drum kit in our bank; the notes never use it.
        juce::StringArray messages;
        for (const auto& l : juce::StringArray::fromLines (stderrFile.loadFileAsString()))
            if (l.trim().isNotEmpty() && ! l.contains ("No preset found on channel 9"))
                messages.add (l.trim());
        run.errors = messages.joinIntoString ("\n");
        run.ok = run.exitCode == 0;
        return run;
    }

    struct FluidOptions
    {
        juce::String program;
        int block = 512;
        double rate = 48000.0;
        int polyphony = -1;     // -1: two voices (left, right) a stereo voice, and a margin
        int interp = -1;        // -1: its default
        int layers = 1;         // stereo voices a note: the bank's layers over each key
    };

    struct FluidResult
    {
        ChildRun run;
        int notes = 0, polyphony = 0;   // notes: stereo voices (held notes x layers)
        juce::int64 frames = 0;
        double outputSeconds = 0.0;     // what it wrote: the notes, then a tail of its own
        double heldSeconds = 0.0;       // the MIDI file's length, for which the notes sound
        float peak = 0.0f;
        double rms = 0.0, rmsLastHeld = 0.0, rmsAfter = 0.0;
        juce::MemoryBlock output;
    };

    double rmsOf (const float* s, juce::int64 from, juce::int64 to)
    {
        double sum = 0.0;
        for (auto i = from; i < to; ++i)
            sum += (double) s[i] * s[i];
        return to > from ? std::sqrt (sum / (double) (to - from)) : 0.0;
    }

    FluidResult runFluid (const FluidOptions& o, const juce::File& sf2, const juce::File& midiFile, int notes,
                          double heldSeconds, const juce::File& scratch, bool keepOutput = false)
    {
        FluidResult f;
        f.notes = notes * juce::jmax (1, o.layers);
        f.heldSeconds = heldSeconds;
        // Each stereo voice takes two of its voices (the left and right zones).
        f.polyphony = o.polyphony > 0 ? o.polyphony : juce::jlimit (16, 65535, 2 * f.notes + 16);

        const auto out = scratch.getChildFile ("fluid-out.raw");
        out.deleteFile();
        juce::StringArray argv { o.program, "-n", "-i", "-q", "-F", out.getFullPathName(), "-T", "raw", "-O", "float",
                                 "-r", juce::String (o.rate, 0), "-z", juce::String (o.block),
                                 "-o", "synth.polyphony=" + juce::String (f.polyphony), "-o", "synth.cpu-cores=1",
                                 "-o", "synth.reverb.active=0", "-o", "synth.chorus.active=0" };
        if (o.interp >= 0)
        {
            const auto config = scratch.getChildFile ("fluid-interp.cfg");
            config.replaceWithText ("interp " + juce::String (o.interp) + "\n");
            argv.addArray ({ "-f", config.getFullPathName() });
        }
        argv.addArray ({ sf2.getFullPathName(), midiFile.getFullPathName() });

        f.run = runChild (argv, scratch.getChildFile ("fluid-stderr.txt"));

        juce::MemoryBlock data;
        if (out.loadFileAsData (data))
        {
            const auto* s = static_cast<const float*> (data.getData());
            const auto count = (juce::int64) (data.getSize() / sizeof (float));
            f.frames = count / 2;
            for (juce::int64 i = 0; i < count; ++i)
                f.peak = juce::jmax (f.peak, std::abs (s[i]));
            const auto heldEnd = juce::jmin (count, 2 * (juce::int64) (heldSeconds * o.rate));
            const auto halfSecond = 2 * (juce::int64) (0.5 * o.rate);
            f.rms = rmsOf (s, 0, heldEnd);
            f.rmsLastHeld = rmsOf (s, juce::jmax ((juce::int64) 0, heldEnd - halfSecond), heldEnd);
            f.rmsAfter = rmsOf (s, juce::jmin (count, heldEnd + 2 * (juce::int64) (0.1 * o.rate)), count);
            if (keepOutput)
                f.output = std::move (data);
        }
        f.outputSeconds = (double) f.frames / o.rate;
        out.deleteFile();
        return f;
    }

    // Start-up, bank load and the silent tail, as the run over an empty MIDI
    // file takes them: CPU time (its helper thread polls every 100 ms, which
    // the wall clock counts and the CPU does not), and wall time for reference.
    struct FluidStartup
    {
        double cpuSeconds = 0.0, wallSeconds = 0.0;
    };

    // The render's CPU time: the run's, less its start-up's.
    double fluidRenderSeconds (const FluidResult& f, const FluidStartup& startup)
    {
        return juce::jmax (1e-6, f.run.cpuSeconds - startup.cpuSeconds);
    }

    void printFluid (const FluidResult& f, const FluidStartup& startup, const char* prefix = "")
    {
        auto key = [prefix] (const char* k) { static std::string s; s = std::string (prefix) + k; return s.c_str(); };
        const double render = fluidRenderSeconds (f, startup);
        print (key ("voices"), (juce::int64) f.notes);
        print (key ("polyphony"), (juce::int64) f.polyphony);
        print (key ("exit"), (juce::int64) f.run.exitCode);
        print (key ("audio_seconds"), f.heldSeconds);
        print (key ("output_seconds"), f.outputSeconds);
        print (key ("wall_seconds"), f.run.wallSeconds);
        print (key ("startup_seconds"), startup.wallSeconds);
        print (key ("startup_cpu_seconds"), startup.cpuSeconds);
        print (key ("render_seconds"), render);
        print (key ("cpu_seconds"), f.run.cpuSeconds);
        print (key ("max_rss_kib"), f.run.maxRssKiB);
        print (key ("peak"), (double) f.peak);
        print (key ("rms"), f.rms);
        // The tail after the notes (silence) is in the start-up run too.
        print (key ("voices_per_core"), f.notes * f.heldSeconds / render);
        if (f.run.errors.isNotEmpty())
            print (key ("messages"), f.run.errors.replace ("\n", " | ").substring (0, 300));
    }

    FluidResult bestOfFluid (int repeats, const FluidOptions& o, const juce::File& sf2, const juce::File& midiFile,
                             int notes, double heldSeconds, const juce::File& scratch)
    {
        FluidResult best;
        for (int i = 0; i < juce::jmax (1, repeats); ++i)
        {
            auto f = runFluid (o, sf2, midiFile, notes, heldSeconds, scratch);
            if (! f.run.ok)
                return f;
            if (i == 0 || f.run.cpuSeconds < best.run.cpuSeconds)
                best = std::move (f);
        }
        return best;
    }

    FluidStartup fluidStartupCpu (const FluidOptions& o, const juce::File& sf2, const juce::File& emptyMidi, const juce::File& scratch)
    {
        FluidStartup best { 1e9, 1e9 };
        for (int i = 0; i < 3; ++i)
        {
            const auto run = runFluid (o, sf2, emptyMidi, 0, 0.0, scratch).run;
            best.cpuSeconds = juce::jmin (best.cpuSeconds, run.cpuSeconds);
            best.wallSeconds = juce::jmin (best.wallSeconds, run.wallSeconds);
        }
        return best;
    }

    double fluidStartup (const FluidOptions& o, const juce::File& sf2, const juce::File& emptyMidi, const juce::File& scratch)
    {
        return fluidStartupCpu (o, sf2, emptyMidi, scratch).wallSeconds;
    }

    bool fluidOptionsFrom (const Args& a, FluidOptions& o)
    {
        o.program = findProgram ("fluidsynth");
        if (o.program.isEmpty())
        {
            std::cerr << "fluidsynth is not installed (apt-get install -y fluidsynth)\n";
            return false;
        }
        o.block = juce::jlimit (16, 8192, (int) a.number ("--block", 512));
        o.rate = a.number ("--rate", 48000.0);
        o.polyphony = (int) a.number ("--polyphony", -1);
        o.interp = (int) a.number ("--interp", -1);
        o.layers = juce::jlimit (1, 128, (int) a.number ("--layers", 1));
        return true;
    }

    int commandFluid (const Args& a)
    {
        const auto sf2 = fileArg (a.positional (0));
        const auto midiFile = fileArg (a.positional (1));
        const auto emptyMidi = fileArg (a.positional (2));
        FluidOptions o;
        if (! sf2.existsAsFile() || ! midiFile.existsAsFile() || ! emptyMidi.existsAsFile())
        {
            std::cerr << "usage: ob-engine-bench fluid SF2 MIDI EMPTY_MIDI [--interp N] [--repeat N] [--search] | SF2 EMPTY EMPTY --load\n";
            return 2;
        }
        if (! fluidOptionsFrom (a, o))
            return 2;
        const auto scratch = midiFile.getParentDirectory();

        if (a.has ("--load"))
        {
            // Loading a whole bank: the run over the empty MIDI file, less the
            // same run over a bank with nothing in it but one sample.
            const auto baseSf2 = fileArg (a.text ("--base-sf2", {}));
            const double base = baseSf2.existsAsFile() ? fluidStartup (o, baseSf2, emptyMidi, scratch) : 0.0;
            FluidResult f;
            for (int i = 0; i < 3; ++i)
            {
                if (a.has ("--cold"))
                    dropFromPageCache ({ sf2 });
                auto run = runFluid (o, sf2, emptyMidi, 0, 0.0, scratch);
                if (i == 0 || run.run.wallSeconds < f.run.wallSeconds)
                    f = std::move (run);
            }
            print ("load_wall_seconds", f.run.wallSeconds);
            print ("startup_seconds", base);
            print ("load_seconds", juce::jmax (0.0, f.run.wallSeconds - base));
            print ("bank_bytes", sf2.getSize());
            print ("max_rss_kib", f.run.maxRssKiB);
            print ("exit", (juce::int64) f.run.exitCode);
            return f.run.ok ? 0 : 1;
        }

        TimedEvents midi;
        if (! readMidi (midiFile, midi))
            return 1;
        const int notes = countNoteOns (midi);
        const auto startup = fluidStartupCpu (o, sf2, emptyMidi, scratch);
        const int repeats = juce::jlimit (1, 20, (int) a.number ("--repeat", 1));
        auto f = bestOfFluid (repeats, o, sf2, midiFile, notes, midi.endTime, scratch);
        printFluid (f, startup);
        if (! f.run.ok)
            return 1;

        if (a.has ("--search"))
        {
            for (int step = 0; step < 3; ++step)
            {
                const double render = fluidRenderSeconds (f, startup);
                const int n = nextSearchNotes (f.notes * f.heldSeconds / render, o.layers);
                if (std::abs (n * o.layers - f.notes) <= juce::jmax (8, f.notes / 20))
                    break;
                const auto searchMidi = scratch.getChildFile ("search-fluid-" + juce::String (n) + ".mid");
                fx::writeHeldNotesMidi (searchMidi, n, midi.endTime);
                f = bestOfFluid (repeats, o, sf2, searchMidi, n, midi.endTime, scratch);
                if (! f.run.ok)
                    break;
            }
            printFluid (f, startup, "search_");
        }
        return 0;
    }

    int commandFluidCheck (const Args& a)
    {
        const auto sf2 = fileArg (a.positional (0));
        const auto midiFile = fileArg (a.positional (1));
        FluidOptions o;
        if (! sf2.existsAsFile() || ! midiFile.existsAsFile() || ! fluidOptionsFrom (a, o))
        {
            std::cerr << "usage: ob-engine-bench fluid-check SF2 MIDI\n";
            return 2;
        }
        TimedEvents midi;
        if (! readMidi (midiFile, midi))
            return 1;
        const auto scratch = midiFile.getParentDirectory();
        const int notes = countNoteOns (midi);

        auto base = runFluid (o, sf2, midiFile, notes, midi.endTime, scratch, true);
        const double expected = midi.endTime;
        // It renders on for a while after the file's last event; the notes
        // must last to their note-offs (the loop holds them) and end there.
        const bool lengthOk = base.outputSeconds >= expected && base.outputSeconds < expected + 3.0;
        // Detuned layers start in phase and drift apart, so a layered note's
        // level falls towards sqrt (layers) of its start: the last half second
        // only has to keep a good part of the average.
        const double keep = o.layers > 1 ? 0.2 : 0.5;
        const bool sounding = base.rms > 1e-3 && base.rmsLastHeld > keep * base.rms && base.rmsAfter < 1e-3 * base.rms;
        print ("check_exit", (juce::int64) base.run.exitCode);
        print ("check_output_seconds", base.outputSeconds);
        print ("check_midi_seconds", expected);
        print ("check_length", juce::String (lengthOk ? "ok" : "wrong"));
        print ("check_rms", base.rms);
        print ("check_rms_last_half_second", base.rmsLastHeld);
        print ("check_rms_after_release", base.rmsAfter);
        print ("check_sounding", juce::String (sounding ? "yes" : "no"));
        if (base.run.errors.isNotEmpty())
            print ("check_messages", base.run.errors.replace ("\n", " | ").substring (0, 300));

        // The default interpolation: the same bits as asking for 4th order,
        // different bits from linear.
        auto withInterp = [&] (int method)
        {
            auto oi = o;
            oi.interp = method;
            return runFluid (oi, sf2, midiFile, notes, midi.endTime, scratch, true);
        };
        const auto fourth = withInterp (4);
        const auto linear = withInterp (1);
        const bool defaultIsFourth = fourth.output == base.output && ! (linear.output == base.output);
        print ("check_default_interp_is_4th_order", juce::String (defaultIsFourth ? "yes" : "no"));

        // No stealing at the benchmark's polyphony: doubling it changes no
        // bit; one stereo note fewer than needed does change the output.
        auto withPolyphony = [&] (int p)
        {
            auto op = o;
            op.polyphony = p;
            return runFluid (op, sf2, midiFile, notes, midi.endTime, scratch, true);
        };
        const auto doubled = withPolyphony (2 * base.polyphony);
        const auto tooFew = withPolyphony (juce::jmax (1, 2 * notes * o.layers - 2));
        const bool noneStolen = doubled.output == base.output;
        const bool stealingVisible = ! (tooFew.output == base.output);
        // The key mapping: an octave above the root key plays at half the
        // sample's period (the period found by autocorrelation).
        const auto oneNote = scratch.getChildFile ("check-note-72.mid");
        fx::writeSingleNoteMidi (oneNote, 72, 1.0);
        const auto octave = runFluid (o, sf2, oneNote, 1, 1.0, scratch, true);
        int period = 0;
        {
            const auto* x = static_cast<const float*> (octave.output.getData());
            const auto frames = (juce::int64) (octave.output.getSize() / (2 * sizeof (float)));
            const int from = (int) (0.5 * o.rate), len = (int) (0.3 * o.rate);
            double best = -1.0;
            for (int lag = 20; lag < 1000 && from + len + lag < frames; ++lag)
            {
                double c = 0.0, e = 0.0;
                for (int i = from; i < from + len; ++i)
                {
                    c += (double) x[2 * i] * x[2 * (i + lag)];
                    e += (double) x[2 * (i + lag)] * x[2 * (i + lag)];
                }
                const double score = e > 0.0 ? c / std::sqrt (e) : 0.0;
                if (score > best * 1.0001)
                {
                    best = score;
                    period = lag;
                }
            }
        }
        fx::SampleSpec spec;
        print ("check_octave_period_frames", (juce::int64) period);
        print ("check_octave_period_expected", (juce::int64) (spec.periodFrames / 2));
        const bool pitchOk = std::abs (period - spec.periodFrames / 2) <= 1;
        print ("check_pitch", juce::String (pitchOk ? "ok" : "wrong"));

        print ("check_polyphony", (juce::int64) base.polyphony);
        print ("check_no_voice_stolen", juce::String (noneStolen ? "yes" : "no"));
        print ("check_two_voices_short_changes_output", juce::String (stealingVisible ? "yes" : "no"));
        return lengthOk && sounding && defaultIsFourth && noneStolen && pitchOk ? 0 : 1;
    }

    //==============================================================================
    juce::Array<int> parseCounts (const juce::String& text)
    {
        juce::Array<int> counts;
        for (auto t : juce::StringArray::fromTokens (text, ",", ""))
            if (t.getIntValue() > 0)
                counts.add (t.getIntValue());   // a count above the cap is reported where it is used
        return counts;
    }

    int commandFixtures (const Args& a)
    {
        const auto dirText = a.positional (0);
        if (dirText.isEmpty())
        {
            std::cerr << "usage: ob-engine-bench fixtures DIR [--voices 64,256,1024] [--seconds S] [--many N]\n";
            return 2;
        }
        const auto dir = fileArg (dirText);
        dir.createDirectory();
        const auto seconds = a.number ("--seconds", 6.0);

        fx::SampleSpec spec;
        spec.seconds = a.number ("--sample-seconds", 8.0);
        spec.loopStartSeconds = spec.seconds * 0.75;
        const auto sample = fx::writeSample (dir.getChildFile ("one/sample.wav"), spec);
        if (sample.frames == 0)
            return 1;
        const std::vector<fx::Zone> one { { sample } };
        bool ok = fx::writePreset (dir.getChildFile ("one/one.obpreset"), one, "Bench one sample");
        ok = fx::writeSoundFont (dir.getChildFile ("one.sf2"), one, "Bench one sample") && ok;
        print ("sample", sample.file.getFullPathName());
        print ("sample_frames", (juce::int64) sample.frames);
        print ("sample_loop", juce::String (sample.loopStart) + ".." + juce::String (sample.loopEnd));

        // The renders: N stereo voices are ceil (N / layers) notes of the
        // layered preset (and bank), so that our sampler's 15 notes a
        // processor hold up to 15 x layers voices.
        const int layers = juce::jlimit (1, OBProcessorConfig::maxVoices / OBMPESampler::numMPEVoices,
                                         (int) a.number ("--layers", 32));
        const auto layered = fx::layeredZones (sample, layers);
        ok = fx::writePreset (dir.getChildFile ("one/layers.obpreset"), layered, "Bench layered sample") && ok;
        ok = fx::writeSoundFont (dir.getChildFile ("layers.sf2"), layered, "Bench layered sample") && ok;
        print ("layers", (juce::int64) layers);

        for (auto n : parseCounts (a.text ("--voices", "64,256,1024")))
        {
            // The held notes are distinct (channel, note) pairs: a count that
            // needs more is written at the cap, and said so.
            if ((n + layers - 1) / layers > fx::maxHeldNotes())
            {
                const int capped = fx::maxHeldNotes() * layers;
                std::cerr << "--voices " << n << " is above the harness's cap of " << capped << " voices ("
                          << fx::maxHeldNotes() << " held notes of " << layers << " layers): notes-" << n
                          << ".mid holds " << capped << "\n";
                print ("voices_capped", juce::String (n) + ">" + juce::String (capped));
            }
            const auto mid = dir.getChildFile ("notes-" + juce::String (n) + ".mid");
            ok = fx::writeHeldNotesMidi (mid, (n + layers - 1) / layers, seconds) && ok;
            print ("midi", mid.getFullPathName());
        }
        ok = fx::writeEmptyMidi (dir.getChildFile ("empty.mid"), 0.01) && ok;

        // Many sounds: keys 2..126 in four velocity layers, a file each.
        const int many = juce::jlimit (0, 508, (int) a.number ("--many", 500));
        if (many > 0)
        {
            std::vector<fx::Zone> zones;
            fx::SampleSpec s;
            s.seconds = a.number ("--many-seconds", 2.0);
            s.loopStartSeconds = s.seconds * 0.75;
            for (int i = 0; i < many; ++i)
            {
                s.variant = i;
                s.periodFrames = 120 + (i % 97);
                fx::Zone z;
                z.sample = fx::writeSample (dir.getChildFile ("many/samples/s" + juce::String (i).paddedLeft ('0', 3) + ".wav"), s);
                if (z.sample.frames == 0)
                    return 1;
                z.keyLow = z.keyHigh = 2 + i % 125;
                z.velLow = 1 + 32 * (i / 125);
                z.velHigh = juce::jmin (127, z.velLow + 31);
                zones.push_back (z);
            }
            ok = fx::writePreset (dir.getChildFile ("many/many.obpreset"), zones, "Bench many sounds") && ok;
            ok = fx::writeSoundFont (dir.getChildFile ("many.sf2"), zones, "Bench many sounds") && ok;
            print ("many_sounds", (juce::int64) many);
        }
        // Load scaling: for each count N, a preset of N sounds in groups of
        // 16 over N short files (the first N of one shared set of files).
        juce::Array<int> scaleCounts;
        for (auto t : juce::StringArray::fromTokens (a.text ("--scale", ""), ",", ""))
            if (t.getIntValue() > 0)
                scaleCounts.add (juce::jmin (100000, t.getIntValue()));
        if (! scaleCounts.isEmpty())
        {
            int most = 0;
            for (auto n : scaleCounts)
                most = juce::jmax (most, n);
            fx::SampleSpec s;
            s.seconds = a.number ("--scale-seconds", 0.025);
            s.loopStartSeconds = s.seconds * 0.5;
            s.periodFrames = 60;
            std::vector<fx::SampleInfo> samples;
            samples.reserve ((size_t) most);
            for (int i = 0; i < most; ++i)
            {
                s.variant = i % 64;
                samples.push_back (fx::writeSample (dir.getChildFile ("scale/samples/s" + juce::String (i).paddedLeft ('0', 6) + ".wav"), s));
                if (samples.back().frames == 0)
                    return 1;
            }
            for (auto n : scaleCounts)
            {
                const std::vector<fx::SampleInfo> first (samples.begin(), samples.begin() + n);
                // Each preset in a folder of its own: loading a preset also
                // lists the presets beside it (and below), which must not
                // walk the tens of thousands of samples.
                const auto preset = dir.getChildFile ("scale/" + juce::String (n) + "/scale-" + juce::String (n) + ".obpreset");
                ok = fx::writeManyGroupsPreset (preset, first, 16, "Bench " + juce::String (n) + " sounds") && ok;
                print ("scale_preset", preset.getFullPathName());
            }
        }
        print ("fixtures", juce::String (ok ? "ok" : "failed"));
        return ok ? 0 : 1;
    }
}

int main (int argc, char** argv)
{
    Args a;
    for (int i = 0; i < argc; ++i)
        a.list.add (juce::String::fromUTF8 (argv[i]));
    const auto command = a.list[1];

    Args rest;
    rest.list = a.list;
    rest.list.remove (1);

    // Settings must point at the scratch folder before the framework starts.
    if (command == "render" || command == "load")
        useScratchSettings (fileArg (rest.positional (0)));

    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    if (command == "fixtures")     return commandFixtures (rest);
    if (command == "render")       return commandRender (rest);
    if (command == "load")         return commandLoad (rest);
    if (command == "fluid")        return commandFluid (rest);
    if (command == "fluid-check")  return commandFluidCheck (rest);

    const bool asked = command == "--help" || command == "-h";
    (asked ? std::cout : std::cerr) << "usage: ob-engine-bench fixtures|render|load|fluid|fluid-check ... (see the source's head)\n";
    return asked ? 0 : 2;
}
