/*
 * Builds the sequence manager in a temporary host of the requested size, puts the import settings
 * over it when that kind is asked for, and returns a picture of the whole. The kind and size are
 * checked first, then the optional preset is loaded into a processor made for this one call, and
 * the rows are selected before rendering. A refused request returns a null image and leaves the
 * reason in `error`.
 */
#include "OBShotSequenceDialogs.h"
#include "OBShotEditorHost.h"
#include "OBUiShot.h"

#include "files/OBFileManager.h"
#include "processor/OBAudioProcessor.h"
#include "shell/OBSequenceManagerModal.h"

namespace OBShotSequenceDialogs
{
    juce::StringArray kindNames()
    {
        return { "sequences", "midi-import" };
    }

    bool isKind (const juce::String& name)
    {
        return kindNames().contains (name);
    }

    juce::Image render (const Options& options, juce::String& error)
    {
        if (! isKind (options.kind))
        {
            error = "no sequence dialog " + options.kind;
            return {};
        }
        if (options.width < 100 || options.height < 100 || options.width > 8192 || options.height > 8192)
        {
            error = "the size must be between 100x100 and 8192x8192";
            return {};
        }

        OBAudioProcessor processor;
        if (options.preset != juce::File())
        {
            if (! options.preset.existsAsFile())
            {
                error = "no preset file " + options.preset.getFullPathName();
                return {};
            }
            const auto result = processor.getFileManager().openFile (juce::URL (options.preset), false, false,
                                                                     OBLoadOrigin::user);
            if (! result.loaded)
            {
                error = "cannot load the preset " + options.preset.getFullPathName();
                return {};
            }
        }

        // Declared after the processor, so that the host goes first and no dialog outlives the
        // processor it was given.
        OBUiShot::EditorHost host;
        host.setSize (options.width, options.height);

        auto dialog = std::make_shared<OBSequenceManagerModal> (processor, host.manager);
        host.manager.showModal (dialog, OBSequenceManagerModal::defaultWidth, OBSequenceManagerModal::defaultHeight, true);
        // A JUCE list ignores rows beyond its last known count, so it has to count them before any
        // is selected. The last argument keeps earlier rows, so 0 and 2 end up selected together.
        dialog->getTable().updateContent();
        for (const int row : options.selected)
            dialog->getTable().selectRow (row, false, false);

        if (options.kind == "midi-import")
            host.manager.showModal (std::make_shared<OBMidiImportSettingsModal> ([] (bool, int) {}),
                                    OBMidiImportSettingsModal::defaultWidth, OBMidiImportSettingsModal::defaultHeight, true);

        return OBUiShot::renderComponent (host, options.width, options.height, options.scale);
    }
}
