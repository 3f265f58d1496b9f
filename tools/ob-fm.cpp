// ob-fm: the file manager of one instrument instance, driven by hand.
//
//   ob-fm load FILE [--no-editor]
//       loads a preset file the way the standalone command line does, runs the
//       message loop until the load completes or fails, and prints the status
//       changes, the load messages as they arrive and the verification (the
//       dialogs an editor would show). --no-editor verifies as when no editor
//       is open.
//   ob-fm open FILE [--no-editor]
//       opens any file the instrument opens (preset, library folder, bundle,
//       ".oblibrary" / ".zip" archive, SFZ or EXS instrument) by its kind, as
//       the standalone command line does, then reports as load does.
//   ob-fm load|open FILE --save-as TARGET
//       then saves the loaded preset to TARGET as the editor's "Save
//       Preset..." does and prints whether it was written.
//   ob-fm install ARCHIVE [--into FOLDER] [--no-editor]
//       installs a library archive (or folder, or bundle) into the
//       sample-library folder (FOLDER for this run only, else the
//       instrument's own), opens it and prints the installed folder's tree.
//   Exit status: 0 loaded (and saved), 1 the open, load or save failed, 2 usage.
#include <JuceHeader.h>
#include "engine/OBMPESampler.h"
#include "engine/OBTuningManager.h"
#include "files/OBFileManager.h"
#include "files/OBFolderTree.h"
#include "files/OBPresetDialogs.h"
#include "model/OBPathHelpers.h"
#include "processor/OBAudioProcessor.h"
#include "OBToolArguments.h"

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace
{
    // Takes the place of the editor's dialogs: each override prints and returns at once, so a run
    // never waits for somebody to close a window. main registers it unless --no-editor is given.
    struct PrintingDialogs : public OBPresetDialogs
    {
        void showMinVersionModal (const juce::String& v) override
        {
            std::cout << "dialog: minimum version " << v << " (this program is " << OBProcessorConfig::productVersion << ")\n";
        }
        void showFindMissingSampleLibraryModal (const juce::URL& library) override
        {
            std::cout << "dialog: sample library not found: " << library.toString (false) << "\n";
        }
        void showSampleLoadingModal (bool) override { std::cout << "dialog: loading messages\n"; }
        // Lists the choices and picks none itself. Local files print as full paths, other
        // addresses as URLs without their query parameters.
        bool showLibraryPresetChooser (const juce::Array<juce::URL>& presets, const juce::URL&) override
        {
            std::cout << "dialog: choose one of " << presets.size() << " presets\n";
            for (const auto& p : presets)
                std::cout << "  " << (p.isLocalFile() ? p.getLocalFile().getFullPathName() : p.toString (false)) << "\n";
            return true;
        }
    };

    // Prints the file manager's callbacks among the watcher's lines. onRebuilt lets main hook in
    // Watcher::poll, so that messages pending at a rebuild print right after its line.
    struct PrintingListener : public OBFileManager::Listener
    {
        void sampleLibraryLoadingBegins (const juce::String&) override { std::cout << "listeners: loading begins\n"; }
        void presetRebuilt() override
        {
            std::cout << "listeners: preset rebuilt\n";
            // Calling an empty std::function throws, and the listener is registered before main
            // sets the hook.
            if (onRebuilt)
                onRebuilt();
        }
        void sampleLibraryLoadingFailed() override { std::cout << "listeners: loading failed\n"; }

        std::function<void()> onRebuilt;
    };

    // Takes a plain int, as the status is read from the load state as a number. A value without a
    // name gives "?"; poll prints the number beside it, so it can still be told apart.
    const char* statusName (int s)
    {
        switch (s)
        {
            case OBLoadingProgress::idle:            return "idle";
            case OBLoadingProgress::readingDocument: return "reading";
            case OBLoadingProgress::failed:          return "failed";
            case OBLoadingProgress::loadingSamples:  return "loading samples";
            case OBLoadingProgress::complete:        return "complete";
            default:                                 return "?";
        }
    }

    // Turns the shared load state into a log by comparing it with what was last printed. It sees
    // only what holds at the moment of a poll: a status that comes and goes between two polls
    // leaves no line. It keeps a reference, so the state must outlive it.
    struct Watcher
    {
        explicit Watcher (OBLoadingProgress& s) : state (s) {}

        void poll()
        {
            // Read once, so that the comparison, the printed line and the remembered value agree
            // even if the status changes meanwhile.
            const int s = state.status.load();
            if (s != lastStatus)
            {
                std::cout << "status " << s << " (" << statusName (s) << ")\n";
                lastStatus = s;
            }
            const auto messages = state.getMessages();
            // A list shorter than the count already printed has been started afresh. With 5
            // printed and 2 messages now present, the count returns to 0 and both print; otherwise
            // the loop below would skip them.
            if (messages.size() < printed)
                printed = 0;
            for (; printed < messages.size(); ++printed)
                std::cout << (messages[printed].isError ? "  error: " : "  ") << messages[printed].text << "\n";
        }

        OBLoadingProgress& state;
        // printed is both the number of messages written and the index of the next one. As long as
        // no status has the value -1, the first poll prints the current status.
        int lastStatus = -1, printed = 0;
    };
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // StringArray gives an empty string for an index out of range, so a run without arguments
    // leaves command empty and ends at the usage text below.
    auto command = args[0];
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    juce::File into, saveAs;
    bool editor = true;
    juce::String problem;
    // Options start at index 2, after the command and the file, so the file must come second: in
    // "load --no-editor x" the option is taken as the file and x is the unexpected argument. The
    // loop stops at the first problem, which is the one reported.
    for (int i = 2; i < args.size() && problem.isEmpty(); ++i)
    {
        // An option with a value advances i past it. One that doesn't suit the command falls
        // through to the last branch: "load f --into d" reports an unexpected argument, while
        // "load f --into" reports the lacking value.
        if (args[i] == "--no-editor")
            editor = false;
        else if (args[i] == "--into" && command == "install" && i + 1 < args.size())
            into = cwd.getChildFile (args[++i]);
        else if (args[i] == "--save-as" && command != "install" && i + 1 < args.size())
            saveAs = cwd.getChildFile (args[++i]);
        else
            problem = (args[i] == "--into" || args[i] == "--save-as") && i + 1 >= args.size()
                          ? args[i] + " needs a value"
                          : "unexpected argument " + args[i] + " for " + command;
    }
    // The command is checked before the number of arguments, so a lone "foo" is reported as
    // unknown rather than as needing a file. A problem found in the loop is kept.
    if (problem.isEmpty() && command.isNotEmpty() && ! OBToolArguments::isHelp (command)
        && command != "load" && command != "open" && command != "install")
        problem = "unknown command " + command;
    else if (problem.isEmpty() && args.size() < 2 && command.isNotEmpty() && ! OBToolArguments::isHelp (command))
        problem = command + " needs a file";

    if (problem.isNotEmpty() || command.isEmpty() || OBToolArguments::isHelp (command))
        return OBToolArguments::usage ("ob-fm",
                                       "usage: ob-fm load FILE [--no-editor] [--save-as TARGET]\n"
                                       "       ob-fm open FILE [--no-editor] [--save-as TARGET]\n"
                                       "       ob-fm install ARCHIVE [--into FOLDER] [--no-editor]\n",
                                       OBToolArguments::isHelp (command), problem);

    const auto file = cwd.getChildFile (args[1]);
    OBAudioProcessor processor;
    auto& fm = processor.getFileManager();
    auto& state = fm.getLoadState();

    // A default-constructed File means that --into was not given. The folder must be in place
    // before openFile runs, as the install is to go there.
    if (into != juce::File())
    {
        if (! into.isDirectory() && ! into.createDirectory().wasOk())
        {
            std::cerr << "ob-fm: cannot create " << into.getFullPathName() << "\n";
            return 1;
        }
        fm.getLibraryManager().useSampleLibraryDirectory (into);
    }

    // Both are declared after the processor and so are destroyed before it, which is why they are
    // unregistered at the end of main.
    PrintingDialogs dialogs;
    PrintingListener listener;
    if (editor)
        fm.setDialogs (&dialogs);
    fm.addListener (&listener);

    Watcher watcher (state);
    listener.onRebuilt = [&watcher] { watcher.poll(); };
    const auto url = juce::URL (file);
    PresetLoadResult result;
    // A load returns its result directly, so it counts as opened from the start; the other
    // commands clear the flag until their callback runs.
    bool opened = true;
    if (command == "load")
        result = fm.loadPresetFile (url, url, {}, false, OBLoadOrigin::commandLine);
    else
    {
        // Archives unpack in the background; the open's result follows.
        opened = false;
        // The callback writes to main's locals by reference. The flag is cleared before the call,
        // so a callback that already runs inside openFile is not undone.
        fm.openFile (url, command == "install", false, OBLoadOrigin::commandLine,
                     [&] (const PresetLoadResult& r) { result = r; opened = true; });
    }
    watcher.poll();

    // Both waits share this one deadline of 120000 ms: if opening takes 90 seconds, 30 are left
    // for the verification.
    const auto end = juce::Time::getMillisecondCounter() + 120000;
    while (! opened && juce::Time::getMillisecondCounter() < end)
    {
        // Messages must be dispatched here, since no application loop runs. The sleep comes only
        // when none is pending, which keeps the wait from spinning without delaying queued work.
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (5);
        watcher.poll();
    }
    // Entered only after a successful load, and left early if the preset stops counting as loaded.
    // After a timeout the report below prints "verified: no".
    while (result.loaded && (bool) state.presetLoaded.getValue() && ! state.verified.load()
           && juce::Time::getMillisecondCounter() < end)
    {
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (5);
        watcher.poll();
    }
    // Catches what arrived between the last poll and the test that ended the loop.
    watcher.poll();

    std::cout << "loaded: " << (result.loaded ? "yes" : "no") << "\n";
    if (! result.resultingFile.isEmpty())
        std::cout << (result.fromTemporaryFolder ? "opened from: " : "installed as: ")
                  << result.resultingFile.getLocalFile().getFullPathName() << "\n";
    if (result.fromTemporaryFolder)
        std::cout << "from a temporary folder\n";

    if (result.loaded && (bool) state.presetLoaded.getValue())
    {
        std::cout << "preset: " << fm.getPresetNameValue().toString() << "\n"
                  << "preset file: " << fm.getCurrentPresetAddress().toString (false) << "\n"
                  << "library: " << fm.getCurrentLibraryAddress().toString (false) << "\n"
                  << "samples: " << state.loaded.load() << " of " << state.total.load() << " loaded, "
                  << fm.getNumWaitingSounds() << " missing\n"
                  << "sounds in the sampler: " << processor.getSampler().getNumSounds() << "\n"
                  << "verified: " << (state.verified.load() ? "yes" : "no")
                  << ", dialogs shown: " << (state.dialogsShown.load() ? "yes" : "no") << "\n"
                  << "tuning: A4 " << processor.getTuningManager().getReferenceFrequency() << " Hz\n";
        auto& v = processor.getVelocityPreprocessor();
        std::cout << "velocity: out " << v.outLow.load() << ".." << v.outHigh.load() << ", drive " << v.drive.load()
                  << ", compression " << v.compression.load() << ", random " << v.randomisation.load() << "\n"
                  << "mpe sensitivity: pressure " << processor.getMpePressureSensitivity()
                  << ", timbre " << processor.getMpeTimbreSensitivity() << "\n";
    }

    if (command == "install")
    {
        // The installed copy, or (not installed) the temporary folder the
        // library was unpacked into.
        auto folder = ! result.fromTemporaryFolder && result.resultingFile.isLocalFile() ? result.resultingFile.getLocalFile()
                                                                                          : juce::File();
        if (folder == juce::File() && ! fm.getLibraryPresets().isEmpty())
        {
            folder = fm.getLibraryPresets().getFirst().getLocalFile().getParentDirectory();
            // Climbs from the preset's folder to the one directly inside the temporary folder:
            // from temp/a/Lib/Presets it stops at temp/a, so the whole unpacked tree is shown. A
            // preset elsewhere keeps its own parent folder.
            while (folder.isAChildOf (getTempFolder()) && folder.getParentDirectory() != getTempFolder())
                folder = folder.getParentDirectory();
        }
        if (folder != juce::File() && folder.isDirectory())
        {
            std::cout << folder.getFullPathName() << "/\n";
            for (const auto& line : OBFolderTree::describe (folder))
                std::cout << line << "\n";
        }
    }

    // Starts as true so that a run without --save-as depends on the load alone. After a failed
    // load nothing is saved, and the exit status is 1 anyway.
    bool saved = true;
    if (saveAs != juce::File() && result.loaded)
    {
        saved = fm.savePresetToFile (saveAs);
        std::cout << "saved: " << (saved ? "yes" : "no") << " (" << saveAs.getFullPathName() << ")\n";
    }

    // The file manager lives longer than these two locals, so it must let go of their addresses
    // before they are destroyed.
    fm.removeListener (&listener);
    fm.setDialogs (nullptr);
    return result.loaded && saved ? 0 : 1;
}
