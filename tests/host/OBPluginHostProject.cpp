// A film composer's project: many instances of both formats in one host
// process, each restored from a state of its own (some naming the same
// samples, a large one, one whose sample has gone, one through a convolution
// reverb), opened, played, saved, closed and opened again the way a host
// does it several times a day.
//
// What must hold: the restores handed in at once all finish (nothing waits
// on another for ever); a state saved while its load is on its way is the
// state handed in; every instance renders the same audio alone, beside the
// others from one thread and spread over several threads, and the mix of all
// is finite; a project saved and opened again plays the same; the instances
// go in any order, the last while another thread still renders the first
// ones; nothing of theirs is left once they have all gone (descriptors,
// threads); the library database they open at once reports no error. The
// times it takes are printed for bench/host-project.sh, never judged here.
#include "OBPluginHostSupport.h"
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace obhost
{
namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    constexpr int largeKeys = 48;          // the large preset: one file a key from note 36
    constexpr double takeSeconds = 1.2;    // two notes, released at 0.4 s, and their tails
    constexpr int renderThreads = 4;

    double nowSeconds() { return juce::Time::getMillisecondCounterHiRes() / 1000.0; }

    // The project's sample folder: two tones the small presets share, the
    // large preset's files and a short impulse response.
    struct ProjectFolder
    {
        juce::File folder;

        ProjectFolder()
        {
            // One of its own for each host process: several may share the scratch folder.
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getChildFile ("ob-host-project-" + juce::String ((int) getpid()));
            folder.deleteRecursively();
            const auto tone = [] (double hz, double seconds)
            {
                juce::AudioBuffer<float> b (1, (int) (seconds * 44100.0));
                for (int i = 0; i < b.getNumSamples(); ++i)
                    b.setSample (0, i, 0.4f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / 44100.0));
                return b;
            };
            bool written = writeWav (folder.getChildFile ("Samples/alpha.wav"), tone (440.0, 2.0), 44100.0)
                        && writeWav (folder.getChildFile ("Samples/beta.wav"), tone (220.0, 2.0), 44100.0);
            for (int k = 0; k < largeKeys; ++k)
                written = writeWav (folder.getChildFile ("Large/key" + juce::String (36 + k) + ".wav"),
                                    tone (110.0 * std::pow (2.0, k / 12.0), 1.5), 44100.0) && written;
            juce::AudioBuffer<float> ir (1, 8820);
            ir.clear();
            for (int i = 0; i < ir.getNumSamples(); i += 441)
                ir.setSample (0, i, 0.5f * std::exp (-(float) i / 3000.0f));
            written = writeWav (folder.getChildFile ("ir.wav"), ir, 44100.0) && written;
            check (written, "project: the samples are written");
        }

        ~ProjectFolder() { folder.deleteRecursively(); }

        static juce::String kindOf (int index)
        {
            static const char* const kinds[] = { "Strings", "Basses", "Large", "Missing", "Hall", "Pads" };
            return kinds[index % 6];
        }

        static juce::String programOf (int index) { return kindOf (index) + " " + juce::String (index + 1); }

        // The host state of the project's instance `index`.
        juce::MemoryBlock state (int index) const
        {
            const auto kind = kindOf (index);
            const auto sample = [] (const juce::String& path, int lo, int hi, int root)
            {
                return "<sample path=\"" + path + "\" rootNote=\"" + juce::String (root) + "\" loNote=\"" + juce::String (lo)
                     + "\" hiNote=\"" + juce::String (hi) + "\" release=\"0.05\"/>";
            };
            juce::String root, groups;
            if (kind == "Large")
            {
                groups = "<group>";
                for (int k = 0; k < largeKeys; ++k)
                    groups << sample ("Large/key" + juce::String (36 + k) + ".wav", 36 + k, 36 + k, 36 + k);
                groups << "</group>";
            }
            else if (kind == "Missing")
                groups = "<group>" + sample ("Samples/gone.wav", 0, 127, 60) + "</group><group>" + sample ("Samples/alpha.wav", 0, 127, 60) + "</group>";
            else if (kind == "Hall")
                groups = "<group><effects><effect type=\"convolution\" irFile=\"ir.wav\" mix=\"0.5\"/></effects>"
                       + sample ("Samples/beta.wav", 0, 127, 60) + "</group>";
            else
            {
                groups = "<group>" + sample (kind == "Basses" ? "Samples/beta.wav" : "Samples/alpha.wav", 0, 127, 60) + "</group>";
                if (kind == "Pads")
                    root = " _tuningA69Frequency=\"432.0\"";
            }
            const auto text = "<Ombrellophone _presetName=\"" + programOf (index) + "\" _samplePath=\"" + folder.getFullPathName()
                            + "\"" + root + "><groups>" + groups + "</groups></Ombrellophone>";
            juce::MemoryBlock block;
            if (auto xml = juce::parseXML (text))
                juce::AudioProcessor::copyXmlToBinary (*xml, block);
            return block;
        }
    };

    struct Instance
    {
        Format format;
        int index;
        std::unique_ptr<juce::AudioPluginInstance> plugin;
        juce::AudioBuffer<float> take;   // the main output of the last render
        bool finite = true;
    };

    int outputChannels (juce::AudioPluginInstance& p) { return juce::jmax (2, p.getTotalNumOutputChannels()); }

    // One block of the take: note 60 at the start, 64 at 0.1 s, both
    // released at 0.4 s.
    void renderBlock (Instance& instance, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int block)
    {
        const int start = block * blockSize;
        midi.clear();
        const auto at = [&] (double seconds, const juce::MidiMessage& m)
        {
            const int offset = (int) (seconds * rate) - start;
            if (juce::isPositiveAndBelow (offset, blockSize))
                midi.addEvent (m, offset);
        };
        at (0.0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
        at (0.1, juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90));
        at (0.4, juce::MidiMessage::noteOff (1, 60));
        at (0.4, juce::MidiMessage::noteOff (1, 64));
        buffer.clear();
        instance.plugin->processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < blockSize; ++i)
                instance.finite = instance.finite && std::isfinite (buffer.getSample (ch, i));
            instance.take.copyFrom (ch, start, buffer, ch, 0, blockSize);
        }
    }

    constexpr int takeBlocks = (int) (takeSeconds * rate) / blockSize;

    void prepareTake (Instance& instance)
    {
        auto& p = *instance.plugin;
        p.setNonRealtime (true);
        p.setPlayConfigDetails (0, p.getTotalNumOutputChannels(), rate, blockSize);
        p.prepareToPlay (rate, blockSize);
        instance.take.setSize (2, takeBlocks * blockSize);
        instance.take.clear();
        instance.finite = true;
    }

    void endTake (Instance& instance)
    {
        instance.plugin->releaseResources();
        instance.plugin->setNonRealtime (false);
    }

    // The take of each instance alone, one after another, as an offline
    // bounce renders it (every block waits for the disk and the reverb).
    void renderAlone (std::vector<Instance>& instances)
    {
        for (auto& instance : instances)
        {
            prepareTake (instance);
            juce::AudioBuffer<float> buffer (outputChannels (*instance.plugin), blockSize);
            juce::MidiBuffer midi;
            for (int block = 0; block < takeBlocks; ++block)
                renderBlock (instance, buffer, midi, block);
            endTake (instance);
        }
    }

    // The takes of all instances at once: block by block, each block of
    // every instance before the next, from one thread as a host's audio
    // thread does, or from several that take the instances as they come, as
    // a host spreading its graph over the cores does (an instance rarely on
    // the same thread twice).
    void renderTogether (std::vector<Instance>& instances, int threads)
    {
        for (auto& instance : instances)
            prepareTake (instance);

        std::vector<juce::AudioBuffer<float>> buffers;
        for (auto& instance : instances)
            buffers.emplace_back (outputChannels (*instance.plugin), blockSize);

        // The block the workers render (-1 before the first), and how many
        // of them are through it.
        std::mutex mutex;
        std::condition_variable changed;
        int block = -1, done = 0;
        std::atomic<int> next { 0 };
        const int count = (int) instances.size();

        auto work = [&]
        {
            juce::MidiBuffer midi;
            for (int seen = -1;;)
            {
                {
                    std::unique_lock<std::mutex> lock (mutex);
                    changed.wait (lock, [&] { return block != seen; });
                    seen = block;
                    if (block >= takeBlocks)
                        return;
                }
                for (int i; (i = next.fetch_add (1)) < count;)
                    renderBlock (instances[(size_t) i], buffers[(size_t) i], midi, seen);
                std::lock_guard<std::mutex> lock (mutex);
                if (++done == threads)
                    changed.notify_all();
            }
        };

        if (threads <= 1)
        {
            juce::MidiBuffer midi;
            for (int b = 0; b < takeBlocks; ++b)
                for (int i = 0; i < count; ++i)
                    renderBlock (instances[(size_t) i], buffers[(size_t) i], midi, b);
        }
        else
        {
            std::vector<std::thread> workers;
            for (int t = 0; t < threads; ++t)
                workers.emplace_back (work);
            for (int b = 0; b <= takeBlocks; ++b)
            {
                std::unique_lock<std::mutex> lock (mutex);
                next = 0;
                done = 0;
                block = b;
                changed.notify_all();
                if (b < takeBlocks)
                    changed.wait (lock, [&] { return done == threads; });
            }
            for (auto& w : workers)
                w.join();
        }

        for (auto& instance : instances)
            endTake (instance);
    }

    // Hands every instance the state from `states` (by index) at once, then
    // waits until each has named its program and sounds; false when some
    // never did within the deadline (a load stuck behind another).
    bool restoreAll (std::vector<Instance>& instances, const std::vector<juce::MemoryBlock>& states, bool oneByOne,
                     juce::StringArray& stuck)
    {
        for (auto& instance : instances)
        {
            setProcessorState (instance.format, *instance.plugin, states[(size_t) instance.index]);
            if (oneByOne)
                waitForProgram (instance.format, *instance.plugin, ProjectFolder::programOf (instance.index));
        }
        for (auto& instance : instances)
            if (! waitForProgram (instance.format, *instance.plugin, ProjectFolder::programOf (instance.index))
                || ! waitUntilSounding (*instance.plugin, rate, blockSize))
                stuck.add (formatName (instance.format) + " " + ProjectFolder::programOf (instance.index));
        return stuck.isEmpty();
    }

    // The states of all instances saved at once, from as many threads as
    // the host saves them from, while its own message loop runs (the
    // framework's VST3 host takes the message thread's lock to save).
    std::vector<juce::MemoryBlock> saveAll (std::vector<Instance>& instances)
    {
        std::vector<juce::MemoryBlock> saved (instances.size());
        std::vector<std::thread> savers;
        std::atomic<int> finished { 0 };
        for (int t = 0; t < renderThreads; ++t)
            savers.emplace_back ([&, t]
            {
                for (size_t i = (size_t) t; i < instances.size(); i += renderThreads)
                    saved[i] = processorState (instances[i].format, *instances[i].plugin);
                ++finished;
            });
        while (finished.load() < renderThreads)
            runHostMessages (5);
        for (auto& s : savers)
            s.join();
        return saved;
    }

    // What a saved state must keep of the state given: the preset's name and
    // its whole preset tree (the tree read without the per-instance
    // attributes, which the instance writes out afresh).
    juce::String differenceFrom (const juce::MemoryBlock& given, const juce::MemoryBlock& saved)
    {
        auto a = juce::AudioProcessor::getXmlFromBinary (given.getData(), (int) given.getSize());
        auto b = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        if (a == nullptr || b == nullptr)
            return b == nullptr ? "no document saved" : "no document given";
        if (a->getStringAttribute ("_presetName") != b->getStringAttribute ("_presetName"))
            return "named \"" + b->getStringAttribute ("_presetName") + "\"";
        if (b->getStringAttribute ("_samplePath") != a->getStringAttribute ("_samplePath"))
            return "sample folder \"" + b->getStringAttribute ("_samplePath") + "\"";
        auto* ga = a->getChildByName ("groups");
        auto* gb = b->getChildByName ("groups");
        if (ga == nullptr || gb == nullptr || ga->getNumChildElements() != gb->getNumChildElements())
            return "groups differ";
        for (int g = 0; g < ga->getNumChildElements(); ++g)
        {
            int countA = 0, countB = 0;
            for (auto* s : ga->getChildElement (g)->getChildWithTagNameIterator ("sample"))
                countA += s != nullptr ? 1 : 0;
            for (auto* s : gb->getChildElement (g)->getChildWithTagNameIterator ("sample"))
                countB += s != nullptr ? 1 : 0;
            if (countA != countB)
                return "group " + juce::String (g) + " holds " + juce::String (countB) + " samples, not " + juce::String (countA);
        }
        return {};
    }

    // Lines of the plug-in's logs that tell of a database error.
    juce::StringArray databaseErrorsLogged (juce::Time since)
    {
        juce::StringArray found;
        for (const auto& entry : juce::RangedDirectoryIterator (pluginSettingsFolder().getParentDirectory().getParentDirectory(),
                                                                true, "*.log"))
        {
            if (entry.getModificationTime() < since)
                continue;
            juce::StringArray lines;
            lines.addLines (entry.getFile().loadFileAsString());
            for (const auto& line : lines)
                if (line.contains ("SQLite error") || line.containsIgnoreCase ("database is locked"))
                    found.add (line);
        }
        return found;
    }

    Holdings settle()
    {
        // Threads of a destroyed instance end on their own time.
        Holdings h = Holdings::now();
        for (int i = 0; i < 250; ++i)
        {
            runHostMessages (20);
            const auto n = Holdings::now();
            if (n.fds == h.fds && n.threads == h.threads && i > 10)
                return n;
            h = n;
        }
        return h;
    }

    float largestDifference (const std::vector<Instance>& instances, const std::vector<juce::AudioBuffer<float>>& reference,
                             juce::StringArray& wrong)
    {
        float worst = 0.0f;
        for (size_t i = 0; i < instances.size(); ++i)
        {
            float d = 0.0f;
            for (int ch = 0; ch < 2; ++ch)
                for (int k = 0; k < reference[i].getNumSamples(); ++k)
                {
                    const auto e = std::abs (instances[i].take.getSample (ch, k) - reference[i].getSample (ch, k));
                    if (! (e <= d))
                        d = std::isfinite (e) ? e : std::numeric_limits<float>::infinity();
                }
            if (d > 1.0e-6f || ! instances[i].finite)
                wrong.add (formatName (instances[i].format) + " " + ProjectFolder::programOf (instances[i].index)
                           + " by " + juce::String (d));
            worst = juce::jmax (worst, d);
        }
        return worst;
    }
}

void checkHostProject (juce::AudioPluginFormatManager& formats, const Loaded& vst3, const Loaded& vst2, int count,
                       bool withEditor, bool oneByOne)
{
    const auto what = juce::String ("project: ");
    const int failuresBefore = failures, passesBefore = passes;
    const ProjectFolder project;
    const auto since = juce::Time::getCurrentTime() - juce::RelativeTime::seconds (1.0);

    // One instance of each format first, played and gone: the libraries and
    // what they keep for the process (their message threads) are there
    // before anything is counted.
    for (const auto* loaded : { &vst3, &vst2 })
        if (auto p = createInstance (formats, loaded->description, rate, blockSize))
        {
            setProcessorState (loaded->format, *p, project.state (4));
            waitForProgram (loaded->format, *p, ProjectFolder::programOf (4));
            waitUntilSounding (*p, rate, blockSize);
        }
    const auto empty = settle();
    std::cout << what << "before the project: " << empty.describe() << std::endl;

    std::vector<juce::MemoryBlock> states;
    for (int i = 0; i < count; ++i)
        states.push_back (project.state (i));

    std::vector<juce::AudioBuffer<float>> firstTakes;
    for (int cycle = 0; cycle < 2; ++cycle)
    {
        const auto when = what + (cycle == 0 ? "opened: " : "opened again: ");

        // The host makes every instance first, then hands each its state.
        const auto start = nowSeconds();
        std::vector<Instance> instances;
        for (int i = 0; i < count; ++i)
        {
            const auto& loaded = i % 2 == 0 ? vst3 : vst2;
            if (auto p = createInstance (formats, loaded.description, rate, blockSize))
                instances.push_back ({ loaded.format, i, std::move (p), {}, true });
        }
        check ((int) instances.size() == count, when + juce::String (instances.size()) + " of " + juce::String (count) + " instances made");
        const auto created = nowSeconds();

        juce::StringArray stuck;
        const bool restored = restoreAll (instances, states, oneByOne, stuck);
        const auto sounding = nowSeconds();
        check (restored, when + "every instance loads its state and sounds"
                             + (restored ? juce::String() : ", not: " + stuck.joinIntoString (", ")));
        std::cout << when << count << " instances made in " << juce::String (created - start, 2) << " s, "
                  << (oneByOne ? "restored one by one" : "restored at once") << " and sounding in "
                  << juce::String (sounding - created, 2) << " s" << std::endl;

        const auto loadedHoldings = Holdings::now();
        std::cout << when << loadedHoldings.describe() << "; each instance "
                  << juce::String ((double) (loadedHoldings.threads - empty.threads) / count, 1) << " threads, "
                  << juce::String ((double) (loadedHoldings.fds - empty.fds) / count, 1) << " descriptors, "
                  << juce::String ((double) (loadedHoldings.residentKb - empty.residentKb) / 1024.0 / count, 1) << " MB" << std::endl;

        if (cycle == 0)
        {
            // Each alone; all from one thread; all from several threads.
            renderAlone (instances);
            for (auto& instance : instances)
                firstTakes.push_back (instance.take);
            juce::StringArray silent;
            for (auto& instance : instances)
                if (instance.take.getMagnitude (0, 0, instance.take.getNumSamples()) < 0.05f)
                    silent.add (ProjectFolder::programOf (instance.index));
            check (silent.isEmpty(), when + "every instance sounds alone" + (silent.isEmpty() ? juce::String() : ", not: " + silent.joinIntoString (", ")));

            for (const int threads : { 1, renderThreads })
            {
                renderTogether (instances, threads);
                juce::StringArray wrong;
                const auto worst = largestDifference (instances, firstTakes, wrong);
                check (wrong.isEmpty(), when + "rendered together from " + juce::String (threads) + " thread(s), each instance renders "
                                            "what it renders alone (largest difference " + juce::String (worst) + ")"
                                            + (wrong.isEmpty() ? juce::String() : ": " + wrong.joinIntoString (", ")));
                juce::AudioBuffer<float> mix (2, firstTakes.front().getNumSamples());
                mix.clear();
                for (auto& instance : instances)
                    for (int ch = 0; ch < 2; ++ch)
                        mix.addFrom (ch, 0, instance.take, ch, 0, mix.getNumSamples());
                bool finite = true;
                for (int ch = 0; ch < 2; ++ch)
                    for (int k = 0; k < mix.getNumSamples(); ++k)
                        finite = finite && std::isfinite (mix.getSample (ch, k));
                check (finite && mix.getMagnitude (0, mix.getNumSamples()) > 0.05f,
                       when + "the mix of all instances is finite and sounds (from " + juce::String (threads) + " thread(s))");
            }
        }
        else
        {
            renderTogether (instances, renderThreads);
            juce::StringArray wrong;
            const auto worst = largestDifference (instances, firstTakes, wrong);
            check (wrong.isEmpty(), when + "the project plays as it did before it was saved (largest difference "
                                        + juce::String (worst) + ")" + (wrong.isEmpty() ? juce::String() : ": " + wrong.joinIntoString (", ")));
        }

        if (withEditor)
        {
            std::vector<std::unique_ptr<juce::AudioProcessorEditor>> editors;
            int opened = 0;
            for (auto& instance : instances)
            {
                editors.emplace_back (instance.plugin->createEditorIfNeeded());
                if (editors.back() != nullptr)
                {
                    editors.back()->addToDesktop (0);
                    editors.back()->setVisible (true);
                    ++opened;
                }
            }
            runHostMessages (1000);
            for (auto it = editors.rbegin(); it != editors.rend(); ++it)
                it->reset();
            runHostMessages (300);
            check (opened == count, when + juce::String (opened) + " of " + juce::String (count) + " editors opened and closed");
        }

        // The host saves the project: every state at once.
        const auto saveStart = nowSeconds();
        auto saved = saveAll (instances);
        std::cout << when << count << " states saved at once in " << juce::String (nowSeconds() - saveStart, 3) << " s" << std::endl;
        juce::StringArray lost;
        for (size_t i = 0; i < instances.size(); ++i)
            if (const auto d = differenceFrom (states[(size_t) instances[i].index], saved[i]); d.isNotEmpty())
                lost.add (ProjectFolder::programOf (instances[i].index) + ": " + d);
        check (lost.isEmpty(), when + "every state saved at once keeps its preset" + (lost.isEmpty() ? juce::String() : ": " + lost.joinIntoString ("; ")));

        // Saved again the moment a restore was handed in, before its load
        // could run: the state handed in is what the host must get back.
        for (auto& instance : instances)
            setProcessorState (instance.format, *instance.plugin, states[(size_t) instance.index]);
        auto early = saveAll (instances);
        lost.clear();
        for (size_t i = 0; i < instances.size(); ++i)
            if (const auto d = differenceFrom (states[(size_t) instances[i].index], early[i]); d.isNotEmpty())
                lost.add (ProjectFolder::programOf (instances[i].index) + ": " + d);
        check (lost.isEmpty(), when + "every state saved while its load is on its way is the state handed in"
                                   + (lost.isEmpty() ? juce::String() : ": " + lost.joinIntoString ("; ")));
        // And saved over and over while those loads go on and write what
        // they found into the presets (a host's autosave as a project opens).
        int saves = 0;
        lost.clear();
        for (const auto end = juce::Time::getMillisecondCounter() + 2000; juce::Time::getMillisecondCounter() < end; ++saves)
        {
            const auto during = saveAll (instances);
            for (size_t i = 0; i < instances.size(); ++i)
                if (const auto d = differenceFrom (states[(size_t) instances[i].index], during[i]); d.isNotEmpty())
                    lost.addIfNotAlreadyThere (ProjectFolder::programOf (instances[i].index) + ": " + d);
        }
        check (lost.isEmpty(), when + "every state saved while the loads go on keeps its preset (" + juce::String (saves) + " saves)"
                                   + (lost.isEmpty() ? juce::String() : ": " + lost.joinIntoString ("; ")));
        for (auto& instance : instances)
            waitForProgram (instance.format, *instance.plugin, ProjectFolder::programOf (instance.index));
        if (cycle == 0)
            states = std::move (saved);

        // The project closes: the instances go in another order than they
        // came, the last made ones while a thread still renders the first
        // ones in real time.
        const auto closeStart = nowSeconds();
        {
            const int rendered = juce::jmin (4, count);
            std::atomic<bool> stop { false }, finite { true };
            std::atomic<int> blocks { 0 };
            std::thread render ([&]
            {
                std::vector<juce::AudioBuffer<float>> buffers;
                for (int i = 0; i < rendered; ++i)
                {
                    auto& p = *instances[(size_t) i].plugin;
                    p.setPlayConfigDetails (0, p.getTotalNumOutputChannels(), rate, blockSize);
                    p.prepareToPlay (rate, blockSize);
                    buffers.emplace_back (outputChannels (p), blockSize);
                }
                juce::MidiBuffer midi;
                for (int b = 0; ! stop.load(); ++b)
                {
                    for (int i = 0; i < rendered; ++i)
                    {
                        midi.clear();
                        if (b % 20 == 0)
                            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
                        if (b % 20 == 10)
                            midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
                        buffers[(size_t) i].clear();
                        instances[(size_t) i].plugin->processBlock (buffers[(size_t) i], midi);
                        for (int ch = 0; ch < 2; ++ch)
                            for (int k = 0; k < blockSize; ++k)
                                if (! std::isfinite (buffers[(size_t) i].getSample (ch, k)))
                                    finite = false;
                    }
                    ++blocks;
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                }
                for (int i = 0; i < rendered; ++i)
                    instances[(size_t) i].plugin->releaseResources();
            });

            // The last one first, then every other one from the end, then the rest.
            std::vector<int> order;
            for (int i = count - 1; i >= rendered; i -= 2)
                order.push_back (i);
            for (int i = count - 2; i >= rendered; i -= 2)
                order.push_back (i);
            for (const int i : order)
            {
                instances[(size_t) i].plugin.reset();
                runHostMessages (10);
            }
            const auto seen = blocks.load();
            const auto end = juce::Time::getMillisecondCounter() + 5000;
            while (blocks.load() < seen + 20 && juce::Time::getMillisecondCounter() < end)
                runHostMessages (5);
            check (blocks.load() >= seen + 20, when + "the first instances render on while the others go");
            stop = true;
            render.join();
            check (finite.load(), when + "and their audio stays finite");
            for (int i = rendered; --i >= 0;)
                instances[(size_t) i].plugin.reset();
        }
        std::cout << when << "closed in " << juce::String (nowSeconds() - closeStart, 2) << " s" << std::endl;

        const auto after = settle();
        check (after.fds <= empty.fds && after.threads <= empty.threads,
               when + "nothing is left once every instance has gone: before " + empty.describe() + ", after " + after.describe());
    }

    const auto errors = databaseErrorsLogged (since);
    check (errors.isEmpty(), what + "the library database opened by every instance at once logs no error"
                                 + (errors.isEmpty() ? juce::String() : ":\n    " + errors.joinIntoString ("\n    ")));
    std::cout << what << (passes - passesBefore) << " passed, " << (failures - failuresBefore) << " failed" << std::endl;
}
}
