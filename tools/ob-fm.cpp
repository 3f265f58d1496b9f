// ob-fm: the file manager of one instrument instance, driven by hand.
//
//   ob-fm load FILE [--no-editor]
//       loads a preset file the way the standalone command line does, runs the
//       message loop until the load completes or fails, and prints the status
//       changes, the load messages as they arrive and the verification (the
//       dialogs an editor would show). --no-editor verifies as when no editor
//       is open. Exit status: 0 loaded, 1 the load failed, 2 usage.
#include <JuceHeader.h>
#include "engine/OBMPESampler.h"
#include "engine/OBTuningManager.h"
#include "files/OBFileManager.h"
#include "files/OBPresetDialogs.h"
#include "processor/OBAudioProcessor.h"

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace
{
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
    };

    struct PrintingListener : public OBFileManager::Listener
    {
        void sampleLibraryLoadingBegins (const juce::String&) override { std::cout << "listeners: loading begins\n"; }
        void presetRebuilt() override
        {
            std::cout << "listeners: preset rebuilt\n";
            if (onRebuilt)
                onRebuilt();
        }
        void sampleLibraryLoadingFailed() override { std::cout << "listeners: loading failed\n"; }

        std::function<void()> onRebuilt;
    };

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

    struct Watcher
    {
        explicit Watcher (OBLoadingProgress& s) : state (s) {}

        void poll()
        {
            const int s = state.status.load();
            if (s != lastStatus)
            {
                std::cout << "status " << s << " (" << statusName (s) << ")\n";
                lastStatus = s;
            }
            const auto messages = state.getMessages();
            if (messages.size() < printed)
                printed = 0;
            for (; printed < messages.size(); ++printed)
                std::cout << (messages[printed].isError ? "  error: " : "  ") << messages[printed].text << "\n";
        }

        OBLoadingProgress& state;
        int lastStatus = -1, printed = 0;
    };
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    if (args[0] != "load" || args.size() < 2)
    {
        std::cerr << "usage: ob-fm load FILE [--no-editor]\n";
        return 2;
    }

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (args[1]);
    OBAudioProcessor processor;
    auto& fm = processor.getFileManager();
    auto& state = fm.getLoadState();

    PrintingDialogs dialogs;
    PrintingListener listener;
    if (! args.contains ("--no-editor"))
        fm.setDialogs (&dialogs);
    fm.addListener (&listener);

    Watcher watcher (state);
    listener.onRebuilt = [&watcher] { watcher.poll(); };
    const auto result = fm.loadPresetFile (juce::URL (file), juce::URL (file), {}, false, OBLoadOrigin::commandLine);
    watcher.poll();

    const auto end = juce::Time::getMillisecondCounter() + 120000;
    while (result.loaded && ! state.verified.load() && juce::Time::getMillisecondCounter() < end)
    {
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (5);
        watcher.poll();
    }
    watcher.poll();

    std::cout << "loaded: " << (result.loaded ? "yes" : "no") << "\n";
    if (result.loaded)
    {
        std::cout << "preset: " << fm.getPresetNameValue().toString() << "\n"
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

    fm.removeListener (&listener);
    fm.setDialogs (nullptr);
    return result.loaded ? 0 : 1;
}
