// A long set of preset switches into one processor, the way a performer
// goes through presets for hours: the next and previous arrows over a
// library folder, the browser, the recent files, an SFZ import, an archive
// opened without installing it and host state restores (a plug-in's project
// switch), while a thread renders blocks as a host's audio thread does, with
// notes held across the switches and a program change now and then. Every N
// switches it prints what could grow: resident memory, open file
// descriptors, threads (and the convolution ones), the wave cache, the undo
// history, the recent files, entries in the temporary folder (an archive
// opened without installing is unpacked afresh each time and stays until a
// start-up two days later) and the log's size (each load writes its lines).
//
//   ob-preset-soak [--switches 2000] [--every 100] [--scratch DIR] [--editor]
//
// Nothing passes or fails: the figures should flatten after the first
// switches.
#include <JuceHeader.h>
#include "../tools/OBToolArguments.h"
#include "OBEngineBenchFixtures.h"
#include "../tests/support/OBMessagePump.h"

#include "files/OBFileManager.h"
#include "files/OBRecentFiles.h"
#include "model/OBPathHelpers.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBLogger.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <map>
#include <thread>

namespace
{
    // One block is 256 / 48000 s, about 5.3 ms of sound.
    constexpr int blockSize = 256;
    constexpr double sampleRate = 48000.0;

    using OBEngineBenchFixtures::residentKiB;

    // Counts one level only. When the folder is /proc/self/fd, the descriptor opened to read the
    // listing is in the count too, so compare the figure between lines rather than take it as
    // exact.
    int countEntries (const char* folder)
    {
        return juce::File (folder).getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*");
    }

    // Threads by name (the kernel keeps the first 15 bytes).
    std::map<std::string, int> threadNames()
    {
        // Each thread of the process has a folder under /proc/self/task. A thread that ends
        // between the listing and the read gives an empty string and is counted under the empty
        // name.
        std::map<std::string, int> names;
        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
            ++names[task.getChildFile ("comm").loadFileAsString().trim().toStdString()];
        return names;
    }

    // Folders found below count as entries as well as files, and a folder that does not exist
    // gives 0.
    int countFilesBelow (const juce::File& folder)
    {
        return folder.isDirectory() ? (int) folder.findChildFiles (juce::File::findFilesAndDirectories, true).size() : 0;
    }

    // A host's audio thread: a chord held over many blocks, released and
    // struck again, a program change now and then.
    class AudioThread
    {
    public:
        // Rendering starts inside the constructor, so the processor must already be prepared and
        // must outlive this object.
        explicit AudioThread (OBAudioProcessor& p) : processor (p), thread ([this] { run(); }) {}
        // The flag has to be set before the join, as the loop in run() ends only when it sees it.
        // After the join no block can be in progress, so the processor may then be destroyed.
        ~AudioThread() { stopping = true; thread.join(); }

        // Written by the audio thread and read by the message thread for the closing summary,
        // hence atomics.
        std::atomic<int> blocks { 0 };
        std::atomic<int> peakVoices { 0 };
        std::atomic<bool> nonFinite { false };

    private:
        // The counter n is the only clock. The chord starts at block 0 of every 400 and is
        // released at block 350, which leaves 50 blocks for the release to ring out before it is
        // struck again.
        void run()
        {
            // Allocated once before the loop. The channel count is read here and does not follow a
            // later change of layout.
            juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), blockSize);
            const int chord[] = { 48, 55, 60, 64 };
            for (int n = 0; ! stopping; ++n)
            {
                juce::MidiBuffer midi;
                // Offsets 3 and 7 put the chord's events inside the block instead of on its first
                // sample.
                if (n % 400 == 0)
                    for (auto note : chord)
                        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 3);
                if (n % 400 == 350)
                    for (auto note : chord)
                        midi.addEvent (juce::MidiMessage::noteOff (1, note), 7);
                // A short note over the chord every 40 blocks. As n is 20, 60, 100 and so on, the
                // pitches go 56, 48, 40, 80, 72, 64 and round again, so 48 and 64 double a note of
                // the chord.
                if (n % 40 == 20)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 36 + n % 48, (juce::uint8) 90), 0);
                // Ten blocks later n - 10 gives back the n of the note-on: at n = 70 the pitch is
                // 36 + 60 % 48 = 48, the one struck at n = 60. Change the two conditions together
                // or notes will hang.
                if (n % 40 == 30)
                    midi.addEvent (juce::MidiMessage::noteOff (1, 36 + (n - 10) % 48), 0);
                // Block 500 sends program 0, block 1500 program 1, and after program 127 it wraps
                // to 0.
                if (n % 1000 == 500)
                    midi.addEvent (juce::MidiMessage::programChange (1, (n / 1000) % 128), 0);

                // The buffer still holds the last block's output, which would otherwise go back in
                // as input.
                buffer.clear();
                processor.processBlock (buffer, midi);
                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                    if (! std::isfinite (buffer.getMagnitude (ch, 0, blockSize)))
                        nonFinite = true;
                // Load and store are two separate steps, which is enough because this thread is
                // the only writer.
                peakVoices = juce::jmax (peakVoices.load(), processor.getEngineStatus().activeVoices.load());
                blocks = n + 1;
                // The pause is far shorter than the 5.3 ms a block lasts, so blocks can come up to
                // about ten times faster than in real time, and more of them meet a switch in
                // progress.
                std::this_thread::sleep_for (std::chrono::microseconds (500));
            }
        }

        OBAudioProcessor& processor;
        std::atomic<bool> stopping { false };
        std::thread thread;
    };

    // An archive of one preset and its sample, as a library download comes.
    bool writeArchive (const juce::File& library, const juce::File& zip)
    {
        // The preset and the samples must already be on disk. The entries keep the library's
        // layout, with Samples beside the preset, so that its relative sample paths still resolve
        // once unpacked. The preset is compressed at level 9, the samples are stored as they are.
        juce::ZipFile::Builder builder;
        builder.addFile (library.getChildFile ("1 Plain.obpreset"), 9, "Archived/Archived.obpreset");
        for (int i = 0; i < 3; ++i)
            builder.addFile (library.getChildFile ("Samples/short" + juce::String (i) + ".wav"), 0,
                             "Archived/Samples/short" + juce::String (i) + ".wav");
        // A file output stream appends to an existing file, so an archive left by an earlier run
        // in the same scratch folder has to go first.
        zip.deleteFile();
        juce::FileOutputStream out (zip);
        return out.openedOk() && builder.writeToStream (out, nullptr);
    }

    // Fills in library and sfz for the caller and stops at the first file that cannot be written.
    // The order matters: the archive packs the first preset and the short samples, and the SFZ
    // import copies two of the samples.
    bool writeFixtures (const juce::File& scratch, juce::File& library, juce::File& sfz)
    {
        namespace fx = OBEngineBenchFixtures;
        library = scratch.getChildFile ("Soak Library");
        library.createDirectory();
        auto samples = library.getChildFile ("Samples");
        samples.createDirectory();

        // Three lengths of material: 1 s looping from 0.5 s, 30 s looping from 20 s, and a 1.5 s
        // impulse response for the convolution preset.
        fx::SampleSpec shortSpec;
        shortSpec.seconds = 1.0;
        shortSpec.loopStartSeconds = 0.5;
        fx::SampleSpec longSpec;
        longSpec.seconds = 30.0;
        longSpec.loopStartSeconds = 20.0;
        fx::SampleSpec ir;
        ir.seconds = 1.5;
        ir.loopStartSeconds = 1.0;
        for (int i = 0; i < 3; ++i)
        {
            auto spec = shortSpec;
            spec.variant = i;
            // Zero frames written is taken as failure.
            if (fx::writeSample (samples.getChildFile ("short" + juce::String (i) + ".wav"), spec).frames == 0)
                return false;
        }
        if (fx::writeSample (samples.getChildFile ("long.wav"), longSpec).frames == 0
            || fx::writeSample (samples.getChildFile ("room.wav"), ir).frames == 0)
            return false;

        // Shared by presets 1, 3 and 5. The key ranges 0 to 55, 56 to 67 and 68 to 127 meet
        // without gap or overlap, so each key has one sample: of the held chord, 48 and 55 play
        // short0, 60 and 64 play short1.
        const juce::String plainGroup = R"(<group name="plain">
      <sample path="Samples/short0.wav" rootNote="48" loNote="0" hiNote="55"/>
      <sample path="Samples/short1.wav" rootNote="60" loNote="56" hiNote="67"/>
      <sample path="Samples/short2.wav" rootNote="72" loNote="68" hiNote="127"/>
    </group>)";

        // The leading digits give the sort order, and run() measures on whichever preset sorts
        // first. The name "1 Plain" is also spelled out in writeArchive(), so rename it in both
        // places. Sample and impulse paths are relative to the library folder.
        const std::pair<const char*, juce::String> presets[] = {
            { "1 Plain", "<groups attack=\"0.001\" release=\"0.2\">" + plainGroup + "</groups>" },
            { "2 Long", R"(<groups release="0.3"><group name="long">
      <sample path="Samples/long.wav" rootNote="60" loNote="0" hiNote="127" loopEnabled="true"/>
    </group></groups>)" },
            { "3 Convolution", "<groups release=\"0.2\">" + plainGroup + "</groups>"
                               "<effects><effect type=\"convolution\" irFile=\"Samples/room.wav\" mix=\"0.4\"/></effects>" },
            { "4 Group Effects", R"(<groups release="0.2"><group name="fx">
      <sample path="Samples/short1.wav" rootNote="60" loNote="0" hiNote="127"/>
      <effects><effect type="lowpass" frequency="2000"/><effect type="delay" mix="0.2"/>
               <effect type="chorus"/><effect type="reverb" wetLevel="0.3"/></effects>
    </group></groups>
    <buses><bus><effects><effect type="delay" mix="0.1"/></effects></bus></buses>)" },
            { "5 Sequence", "<midi><note note=\"36\" swallowNotes=\"1\"><binding level=\"instrument\" type=\"note_sequence\""
                            " seqIndex=\"0\" seqLoopMode=\"forward\"/></note></midi>"
                            "<noteSequences><sequence rate=\"8\" length=\"4\"><note position=\"0\" note=\"60\"/>"
                            "<note position=\"2\" note=\"67\"/></sequence></noteSequences>"
                            "<groups release=\"0.1\">" + plainGroup + "</groups>"
                            "<modulators><lfo shape=\"sine\" frequency=\"3\"><binding level=\"group\" type=\"amp\""
                            " parameter=\"AMP_VOLUME\"/></lfo></modulators>"
                            "<ui><tab name=\"main\"><labeled-knob minValue=\"0\" maxValue=\"1\" value=\"0.5\"/></tab></ui>" },
        };
        // The bodies above hold only the inner elements; the root element is put round them here.
        for (const auto& [name, body] : presets)
            if (! library.getChildFile (juce::String (name) + ".obpreset")
                     .replaceWithText ("<Ombrellophone>\n  " + body + "\n</Ombrellophone>\n"))
                return false;

        // Kept in a folder beside the library, not in it, with its own copies of the samples.
        sfz = scratch.getChildFile ("Imported/Keys.sfz");
        sfz.getParentDirectory().createDirectory();
        if (! writeArchive (library, scratch.getChildFile ("Archived.zip")))
            return false;
        // The regions split between keys 59 and 60, so the held chord sounds both the short sample
        // (48, 55) and the looped long one (60, 64).
        return samples.getChildFile ("short0.wav").copyFileTo (sfz.getSiblingFile ("k0.wav"))
            && samples.getChildFile ("long.wav").copyFileTo (sfz.getSiblingFile ("k1.wav"))
            && sfz.replaceWithText ("<group> ampeg_release=0.2\n"
                                    "<region> sample=k0.wav lokey=0 hikey=59 pitch_keycenter=48\n"
                                    "<region> sample=k1.wav lokey=60 hikey=127 pitch_keycenter=60 loop_mode=loop_continuous\n");
    }

    // The figures of one table row. The thread names are kept as well, because run() lists them
    // when the number of threads reaches a new high and once more at the end.
    struct Counts
    {
        double rssKiB = 0;
        int fds = 0, threads = 0, convolutionThreads = 0, waveCache = 0, undo = 0, tempFiles = 0, recent = 0;
        juce::int64 logBytes = 0;
        std::map<std::string, int> names;
    };

    Counts measure (OBAudioProcessor& processor)
    {
        Counts c;
        // What the allocator keeps of freed memory in its arenas is given
        // back first, so that the figure follows what is still in use.
        malloc_trim (0);
        c.rssKiB = residentKiB();
        c.fds = countEntries ("/proc/self/fd");
        c.names = threadNames();
        for (const auto& [name, n] : c.names)
        {
            // The total is summed from the same listing as the names, so the two agree even if
            // threads come and go meanwhile.
            c.threads += n;
            // The impulse loader's pool, and the convolvers' tail threads
            // it starts (a name longer than 15 bytes is refused, so a
            // thread keeps the name of the thread that started it).
            if (name == "Pool")
                c.convolutionThreads += n;
        }
        c.waveCache = processor.getWaveCache().size();
        auto& um = processor.getUndoManager();
        // Growth can show as more finished transactions or as actions piling up in the open one,
        // so both are added. Read it as a trend, not as a number of undo steps.
        c.undo = um.getUndoDescriptions().size() + um.getNumActionsInCurrentTransaction();
        c.tempFiles = countFilesBelow (getTempFolder());
        c.recent = processor.getFileManager().getRecentFiles().getEntries().size();
        // Without a logger the size stays 0.
        if (auto* logger = OBLogger::getInstance())
            c.logBytes = logger->getLogFile().getSize();
        return c;
    }

    void printHeader()
    {
        // The column widths must match those of the row format in print().
        std::printf ("%8s %10s %5s %7s %6s %6s %5s %6s %6s %9s %8s  %s\n", "switches", "RSS KiB", "fds", "threads",
                     "pool", "waves", "undo", "temp", "recent", "log B", "ms each", "preset");
    }

    // msEach: the wall-clock time a switch took since the last line (a
    // load that slows down as switches pile up hints at something kept).
    void print (int switches, const Counts& c, OBFileManager& fm, double msEach)
    {
        // The address is a URL, so a name such as "1%20Plain.obpreset" has its spaces put back for
        // the table.
        std::printf ("%8d %10.0f %5d %7d %6d %6d %5d %6d %6d %9lld %8.1f  %s\n", switches, c.rssKiB, c.fds, c.threads,
                     c.convolutionThreads, c.waveCache, c.undo, c.tempFiles, c.recent, (long long) c.logBytes, msEach,
                     fm.getCurrentPresetAddress().getFileName().replace ("%20", " ").toRawUTF8());
        // Flushed row by row, so that a long run piped to a file can be followed and its rows
        // survive a crash.
        std::fflush (stdout);
    }

    // Writes the fixtures, loads the first preset, starts the audio thread, takes a baseline and
    // then makes the switches, all on the message thread. Returns 1 only when the fixtures cannot
    // be written; the measured figures never change the result.
    int run (int switches, int every, juce::File scratch, bool withEditor)
    {
        juce::File library, sfz;
        scratch.createDirectory();
        if (! writeFixtures (scratch, library, sfz))
        {
            std::fprintf (stderr, "ob-preset-soak: cannot write the fixtures in %s\n", scratch.getFullPathName().toRawUTF8());
            return 1;
        }
        // Sorted so that the first entry is "1 Plain", the preset every measurement is taken on.
        auto presets = library.findChildFiles (juce::File::findFiles, false, "*.obpreset");
        presets.sort();
        const auto settle = presets.getFirst();
        const auto archive = scratch.getChildFile ("Archived.zip");

        // Declared before the editor and the audio thread, and so destroyed after both, which use
        // it.
        auto processor = std::make_unique<OBAudioProcessor>();
        processor->prepareToPlay (sampleRate, blockSize);
        obPumpMessages (200);
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        if (withEditor)
        {
            editor.reset (processor->createEditor());
            editor->setVisible (true);
            // On the desktop the editor's components count as showing, which the search for the
            // arrow buttons requires.
            editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        }

        auto& fm = processor->getFileManager();
        // A load counts as done only when all of these hold: reading the document, loading
        // samples, waiting sounds and background opening are tracked apart, and one can end before
        // another.
        auto ready = [&]
        {
            auto& state = fm.getLoadState();
            return ! state.reading.load() && fm.getNumWaitingSounds() == 0 && ! fm.isOpeningInBackground()
                   && state.status.load() != OBLoadingProgress::readingDocument
                   && state.status.load() != OBLoadingProgress::loadingSamples;
        };

        int clicks = 0;
        // With the editor open the arrows are clicked as a user does (the
        // main view's buttons go the file manager's way).
        auto clickArrow = [&] (const char* arrowId)
        {
            // Depth-first search by component ID. It is a std::function because a lambda cannot
            // call itself by name. Buttons that are not showing are passed over, as a user could
            // not click them.
            std::function<juce::Button* (juce::Component&)> find = [&] (juce::Component& c) -> juce::Button*
            {
                if (auto* b = dynamic_cast<juce::Button*> (&c); b != nullptr && c.getComponentID() == arrowId && c.isShowing())
                    return b;
                for (auto* child : c.getChildren())
                    if (auto* found = find (*child))
                        return found;
                return nullptr;
            };
            auto* button = editor != nullptr ? find (*editor) : nullptr;
            // Without an editor, or with the arrow out of sight, the caller asks the file manager
            // directly.
            if (button == nullptr)
                return false;
            // triggerClick() only posts a message, so the loop has to run for a moment before the
            // click takes effect.
            button->triggerClick();
            obPumpMessages (3);
            ++clicks;
            return true;
        };

        // The arrows walk the library's presets: open the folder once.
        fm.openFile (juce::URL (library), false, false, OBLoadOrigin::user);
        obPumpMessages (10000, ready);
        // The same preset as the later measurements use, so that the baseline row can be compared
        // with them.
        fm.loadFileWithInstallPrompt (juce::URL (presets[0]), false, false, OBLoadOrigin::user);
        obPumpMessages (10000, ready);
        std::printf ("preset switch soak: %d switches, %d presets and an SFZ import, %s\n", switches, presets.size(),
                     withEditor ? "editor open" : "no editor");
        std::printf ("library presets for the arrows: %d\n", fm.getLibraryPresets().size());

        // Started before the baseline so that its own thread is in every count. As the last of the
        // three to be declared, it is joined first when run() returns.
        AudioThread audio (*processor);
        // The fixed seed repeats the same draws from run to run, so that two runs can be compared;
        // how far each load gets still depends on timing.
        juce::Random random (20261220);
        // Empty until the first save is drawn; a restore drawn before that does nothing, though it
        // still counts as a switch.
        juce::MemoryBlock hostState;
        int failedWaits = 0;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const Counts first = measure (*processor);
        std::printf ("measured on \"%s\" after its load (the allocator's free memory given back first)\n",
                     settle.getFileNameWithoutExtension().toRawUTF8());
        printHeader();
        print (0, first, fm, 0.0);
        double lapStart = juce::Time::getMillisecondCounterHiRes();
        Counts last = first;
        int mostThreads = first.threads;

        for (int i = 1; i <= switches; ++i)
        {
            // Eleven equal chances: four for the next arrow and one for each other kind. Kind 8
            // only saves the state and loads nothing.
            const int kind = random.nextInt (11);
            switch (kind)
            {
                case 0: case 1: case 2: case 3:
                    // With no next preset to go to, the library folder is opened again, so that
                    // later arrows have a list to walk.
                    if (fm.getNextPresetAddress().isEmpty())
                        fm.openFile (juce::URL (library), false, false, OBLoadOrigin::user);
                    else if (! clickArrow ("OBFileNameBox.RightArrowButton"))
                        fm.loadNextPreset();
                    break;
                case 4:
                    if (! clickArrow ("OBFileNameBox.LeftArrowButton"))
                        fm.loadPreviousPreset();
                    break;
                case 5:
                {
                    // The recent-files menu.
                    const auto& entries = fm.getRecentFiles().getEntries();
                    // nextInt() needs a range above zero, so an empty list is skipped.
                    if (! entries.isEmpty())
                        fm.loadFileWithInstallPrompt (entries[random.nextInt (entries.size())].file, false, false, OBLoadOrigin::user);
                    break;
                }
                case 6:
                    // The browser.
                    fm.loadFileWithInstallPrompt (juce::URL (presets[random.nextInt (presets.size())]), false, false, OBLoadOrigin::user);
                    break;
                case 7:
                    fm.openFile (juce::URL (sfz), false, false, OBLoadOrigin::user);
                    break;
                case 8:
                    processor->getStateInformation (hostState);
                    break;
                case 9:
                    // A host restores the project it saved a moment ago.
                    if (! hostState.isEmpty())
                        processor->setStateInformation (hostState.getData(), (int) hostState.getSize());
                    break;
                case 10:
                    // An archive opened without installing it (unpacked into the temporary folder).
                    fm.openFile (juce::URL (archive), false, false, OBLoadOrigin::user);
                    break;
            }

            // Most switches wait for their samples; some are cut short by the next.
            if (random.nextInt (4) != 0)
            {
                // A load that times out is counted and reported with its state, and the run goes
                // on to the next switch.
                if (! obPumpMessages (20000, ready))
                {
                    ++failedWaits;
                    auto& state = fm.getLoadState();
                    std::printf ("  switch %d (kind %d) not done after 20 s: status %d, reading %d, waiting sounds %d,"
                                 " opening in background %d\n", i, kind, state.status.load(), (int) state.reading.load(),
                                 fm.getNumWaitingSounds(), (int) fm.isOpeningInBackground());
                }
            }
            else
                obPumpMessages (random.nextInt (30));
            obPumpMessages (5);

            if (i % every == 0)
            {
                // Taken before the settling load below, whose time is thus left out. With 100
                // switches in 45 s it gives 450 ms, waits and pumping included.
                const double msEach = (juce::Time::getMillisecondCounterHiRes() - lapStart) / every;
                // Measured on the same preset each time, its samples in
                // and the players done with the old ones.
                fm.loadFileWithInstallPrompt (juce::URL (settle), false, false, OBLoadOrigin::user);
                obPumpMessages (20000, ready);
                // ready() covers loading only, so the players get a fixed half second to let go of
                // the old sounds.
                obPumpMessages (500);
                last = measure (*processor);
                print (i, last, fm, msEach);
                // The names are listed only at a new high, which shows which kind of thread was
                // added.
                if (last.threads > mostThreads)
                {
                    mostThreads = last.threads;
                    std::printf ("  threads:");
                    for (const auto& [name, n] : last.names)
                        std::printf (" %s x%d;", name.c_str(), n);
                    std::printf ("\n");
                }
                // Restarted after the measurement, so that settling and counting are not charged
                // to the next lap.
                lapStart = juce::Time::getMillisecondCounterHiRes();
            }
        }
        fm.loadFileWithInstallPrompt (juce::URL (settle), false, false, OBLoadOrigin::user);
        obPumpMessages (20000, ready);
        obPumpMessages (500);
        // Only the thread names of this last measurement are printed; its other figures do not
        // appear.
        last = measure (*processor);

        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        // The audio thread is still rendering, so these are the values of the moment. The failed
        // loads are those of the switches alone; a settling load that runs out of time is not
        // counted.
        std::printf ("%d switches in %.1f s; %d audio blocks, at most %d voices%s; %d loads did not finish in 20 s\n",
                     switches, seconds, audio.blocks.load(), audio.peakVoices.load(),
                     audio.nonFinite.load() ? ", NON-FINITE OUTPUT" : "", failedWaits);
        if (withEditor)
            std::printf ("the editor's arrows were clicked %d times\n", clicks);
        std::printf ("threads at the end:");
        for (const auto& [name, n] : last.names)
            std::printf (" %s x%d;", name.c_str(), n);
        std::printf ("\n");
        return 0;
    }
}

int main (int argc, char** argv)
{
    // Must outlive the processor and the editor. Both are gone by the time run() returns.
    juce::ScopedJuceInitialiser_GUI gui;
    int switches = 2000, every = 100;
    bool withEditor = false;
    // The default scratch folder is reused by later runs and is not removed at the end.
    auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ob-preset-soak");
    for (int i = 1; i < argc; ++i)
    {
        const juce::String a (argv[i]);
        const juce::String value = i + 1 < argc ? juce::String (argv[i + 1]) : juce::String();
        bool ok = true;
        // Takes no value, so it continues past the extra step at the end of the loop that skips
        // the value of the other options.
        if (a == "--editor")        { withEditor = true; continue; }
        // The lower limit of 1 matters for --every, which run() divides by. A scratch path is
        // taken relative to the current folder unless it is absolute.
        if (a == "--switches")      ok = OBToolArguments::readInteger (value, switches, 1, 1000000);
        else if (a == "--every")    ok = OBToolArguments::readInteger (value, every, 1, 1000000);
        else if (a == "--scratch")  scratch = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else
        {
            std::fprintf (stderr, "usage: ob-preset-soak [--switches N] [--every N] [--scratch DIR] [--editor]\n");
            return 2;
        }
        if (! ok)
        {
            std::fprintf (stderr, "ob-preset-soak: %s needs a whole number\n", a.toRawUTF8());
            return 2;
        }
        ++i;
    }
    // The exit code is 0 after a full run, 1 when the fixtures could not be written and 2 for
    // wrong arguments.
    return run (switches, every, scratch, withEditor);
}
