/*
 * Turns a dialog name into a picture. The name and size are checked first, then a fresh processor
 * and editor host are made, the matching dialog is stacked on the host's modal manager, the host
 * is drawn, and the dialogs are dismissed. Most kinds need just a constructor and some fixed
 * sample data. The loading dialog also needs time to pass, so its branch runs the message loop by
 * hand until the load ends or a waiting time is over. That dialog and the code here share the load
 * state owned by the processor's file manager.
 */
#include "OBShotLoadDialogs.h"
#include "OBUiShot.h"
#include "OBShotEditorHost.h"

#include "files/OBFileManager.h"
#include "processor/OBAudioProcessor.h"
#include "shell/OBChooseLibraryPresetModal.h"
#include "shell/OBFindMissingSampleLibraryModal.h"
#include "shell/OBMinVersionModal.h"
#include "shell/OBModalManager.h"
#include "shell/OBSampleLoadingModal.h"
#include "shell/OBSpecifySampleLibraryLocationModal.h"
#include "shell/OBWelcomeModal.h"

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace OBShotLoadDialogs
{
    namespace
    {
        // These names and the branches in render must stay in step. A name without a branch would
        // pass isKind and give a picture of the host with no dialog, and a branch without a name
        // here is never reached.
        const char* const names[] = { "loading", "minversion", "choose-preset", "choose-library", "welcome",
                                      "location", "missing-library" };

        // Dispatches waiting messages until done() holds or the time is up, so that timers and
        // asynchronous callbacks can run while the caller waits. done() is tested before the
        // clock, so a condition that already holds gives true even with a time of 0. The clock is
        // read between messages, which means that one slow message can stretch the wait beyond
        // timeOutMs.
        bool pumpUntil (const std::function<bool()>& done, int timeOutMs)
        {
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeOutMs;
            while (! done())
            {
                if (juce::Time::getMillisecondCounter() > end)
                    return false;
                // With true the call returns at once when no message is waiting. The short sleep
                // then keeps the loop from using a whole processor core.
                if (! juce::dispatchNextMessageOnSystemQueue (true))
                    juce::Thread::sleep (2);
            }
            return true;
        }

        // The loading dialog stacked as the main view stacks it, either over a
        // real load of the preset (shown at its end, also when it closed
        // itself) or over a load under way.
        bool showLoading (OBAudioProcessor& processor, OBModalManager& manager, const juce::File& preset,
                          std::shared_ptr<OBSampleLoadingModal>& keep, juce::String& error)
        {
            auto& fileManager = processor.getFileManager();
            auto& state = fileManager.getLoadState();
            // The caller's pointer keeps the dialog alive after it has closed itself, because
            // isLoadingNow is still asked and the same object may be shown a second time.
            keep = std::make_shared<OBSampleLoadingModal> (processor, state);
            manager.showModal (keep, OBSampleLoadingModal::defaultWidth, OBSampleLoadingModal::defaultHeight, true);

            // An empty path means no real load: a status and a fraction of 0.4 are written
            // straight into the state that the dialog was given.
            if (preset == juce::File())
            {
                state.status = OBLoadingProgress::loadingSamples;
                state.fraction = 0.4;
                keep->sampleLibraryLoadingBegins ({});
                // The progress bar glides to its value.
                pumpUntil ([] { return false; }, 800);
                return true;
            }

            if (! preset.existsAsFile())
            {
                error = "no preset file " + preset.getFullPathName();
                return false;
            }

            keep->sampleLibraryLoadingBegins ({});
            // No result is taken from this call. The end of the load is read from the dialog, with
            // up to 60 seconds allowed for it.
            fileManager.loadPresetFile (juce::URL (preset), juce::URL (preset), {}, false, OBLoadOrigin::user);
            if (! pumpUntil ([&] { return ! keep->isLoadingNow(); }, 60000))
            {
                error = "the load of " + preset.getFullPathName() + " did not end";
                return false;
            }

            // Without errors the dialog has closed itself: shown again as it ended.
            if (! manager.hasModals())
                manager.showModal (keep, OBSampleLoadingModal::defaultWidth, OBSampleLoadingModal::defaultHeight, true);
            pumpUntil ([] { return false; }, 200); // the progress bar's own tick
            return true;
        }

        // Gives paths for the list to show, and nothing here opens or creates the files. The names
        // differ in length and in the case of their first letter, so the picture has a short row
        // as well as a very long one.
        juce::Array<juce::URL> samplePresets()
        {
            const auto folder = juce::File ("/home/user/Sample Libraries/Harbour Strings/Presets");
            juce::Array<juce::URL> presets;
            for (auto* name : { "Spiccato.obpreset", "Legato Ensemble.obpreset", "a quiet pad.obpreset",
                                "Long Sustain with Slow Attack and Soft Release.obpreset", "Pizzicato.obpreset" })
                presets.add (juce::URL (folder.getChildFile (name)));
            return presets;
        }

        juce::Array<OBDatabaseSampleLibrary> sampleLibraries()
        {
            juce::Array<OBDatabaseSampleLibrary> libraries;
            // Just the name and the file address of each record are set, the other fields keep
            // their defaults. "Harbour Strings" becomes Harbour Strings.oblibrary in the downloads
            // folder.
            for (auto* name : { "Harbour Strings", "Harbour Strings Extras", "Harbour Strings Textures and Atmospheres" })
            {
                OBDatabaseSampleLibrary record;
                record.name = name;
                record.fileUrl = juce::URL (juce::File ("/home/user/Downloads").getChildFile (juce::String (name) + ".oblibrary"));
                libraries.add (record);
            }
            return libraries;
        }
    }

    juce::StringArray kindNames()
    {
        return juce::StringArray (names, (int) std::size (names));
    }

    bool isKind (const juce::String& name)
    {
        // The comparison is case-sensitive, so "Loading" is not a kind.
        return kindNames().contains (name);
    }

    juce::Image render (const Options& options, juce::String& error)
    {
        if (! isKind (options.kind))
        {
            error = "unknown dialog " + options.kind;
            return {};
        }
        // Both limits are inclusive: 100 and 8192 pass, 99 and 8193 are refused. The check comes
        // before the processor and the host are made, so a refused request costs nothing.
        if (options.width < 100 || options.height < 100 || options.width > 8192 || options.height > 8192)
        {
            error = "the size must be between 100x100 and 8192x8192";
            return {};
        }

        // Declared before the host and the dialog pointer, and therefore destroyed after them. The
        // dialogs are built on this processor, so it has to outlive them.
        OBAudioProcessor processor;
        auto& fileManager = processor.getFileManager();
        OBUiShot::EditorHost host;
        host.setSize (options.width, options.height);
        auto& manager = host.manager;
        std::shared_ptr<OBSampleLoadingModal> loading;

        const auto& kind = options.kind;
        if (kind == "loading")
        {
            if (! showLoading (processor, manager, options.preset, loading, error))
                return {};
        }
        else if (kind == "minversion")
        {
            auto dialog = std::make_shared<OBMinVersionModal> (processor);
            // The version text is handed over before the dialog is shown, so it is in place when
            // the picture is drawn.
            dialog->isNewerVersionRequired ("1.14.2");
            manager.showModal (dialog, OBMinVersionModal::defaultWidth, OBMinVersionModal::defaultHeight, true);
        }
        else if (kind == "choose-preset")
        {
            auto dialog = std::make_shared<OBChooseLibraryPresetModal> (processor, samplePresets(), juce::URL());
            manager.showModal (dialog, OBChooseLibraryPresetModal::defaultWidth, OBChooseLibraryPresetModal::defaultHeight, false);
            // Rows count from 0, so this marks the second one and the picture shows a selected row
            // between plain ones.
            dialog->getList().selectRow (1);
        }
        else if (kind == "choose-library")
        {
            auto dialog = std::make_shared<OBChooseProductLibraryModal> (processor, sampleLibraries());
            manager.showModal (dialog, OBChooseProductLibraryModal::defaultWidth, OBChooseProductLibraryModal::defaultHeight, false);
            dialog->getList().selectRow (0);
        }
        else if (kind == "welcome")
        {
            manager.showModal (std::make_shared<OBWelcomeModal> (processor),
                               OBWelcomeModal::defaultWidth, OBWelcomeModal::defaultHeight, false);
        }
        else if (kind == "location")
        {
            // A stored folder that has gone, as the editor finds it.
            fileManager.getLoadState().sampleLibraryLocationStatus = 2;
            // The status above is written before the dialog is built, so that the constructor can
            // already find it.
            manager.showModal (std::make_shared<OBSpecifySampleLibraryLocationModal> (processor, false),
                               OBSpecifySampleLibraryLocationModal::defaultWidth,
                               OBSpecifySampleLibraryLocationModal::defaultHeight, false);
        }
        else if (kind == "missing-library")
        {
            const juce::URL library (juce::File ("/home/user/Sample Libraries/Harbour Strings (2nd edition).oblibrary"));
            manager.showModal (std::make_shared<OBFindMissingSampleLibraryModal> (processor, library),
                               OBFindMissingSampleLibraryModal::defaultWidth,
                               OBFindMissingSampleLibraryModal::defaultHeight, true);
        }

        // The host is drawn while the dialog is still stacked. After dismissAll the picture would
        // show the host without it.
        auto image = OBUiShot::renderComponent (host, options.width, options.height, options.scale);
        manager.dismissAll();
        return image;
    }
}
