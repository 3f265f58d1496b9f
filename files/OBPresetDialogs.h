#pragma once

#include <JuceHeader.h>
#include "library/OBDatabaseSampleLibrary.h"

// What the file manager asks of the active editor after a load: the dialogs
// its verification shows and the refresh after an unload. The editor's modal
// manager implements it; without an editor the file manager shows nothing and
// verifies again once one is set.
//
// Every call comes on the message thread.
class OBPresetDialogs
{
public:
    virtual ~OBPresetDialogs() = default;

    // The preset asks for a newer program (`minVersion` is its text; the
    // dialog builds its own message, including the unreadable case).
    virtual void showMinVersionModal (const juce::String& minVersion) = 0;

    // A host-state restore did not find the library's samples.
    virtual void showFindMissingSampleLibraryModal (const juce::URL& libraryAddress) = 0;

    // The loading dialog, listing the load messages; reset clears its text.
    virtual void showSampleLoadingModal (bool reset) = 0;

    // The preset was emptied (an unload); the editor refreshes its views.
    virtual void refreshFromPreset() {}

    // A yes/no question; the answer (true for the first button) arrives
    // later on the message thread. False when nothing could be shown.
    virtual bool showYesNo (const juce::String& /*question*/, const juce::String& /*yesText*/,
                            const juce::String& /*noText*/, std::function<void (bool)> /*onAnswer*/) { return false; }

    // The chooser of a library's presets (the choice loads with the library
    // address and the list); false when nothing could be shown.
    virtual bool showLibraryPresetChooser (const juce::Array<juce::URL>& /*presets*/, const juce::URL& /*library*/) { return false; }

    // The chooser of a store product's installed libraries; false when
    // nothing could be shown.
    virtual bool showProductLibraryChooser (const juce::Array<OBDatabaseSampleLibrary>& /*libraries*/) { return false; }

    // A message over the dialogs that are up (the chooser of a library's
    // presets, say); false when nothing could be shown.
    virtual bool showMessage (const juce::String& /*text*/) { return false; }
};
