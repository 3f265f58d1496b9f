#pragma once

#include <JuceHeader.h>
#include <functional>

// The one road to the system's file and folder choosers. Every dialog asks
// OBChooser::get() and gets its answer later on the message thread (the
// program runs no modal loops); a caller that can be destroyed meanwhile
// guards itself with a SafePointer in its callback. Tests replace the chooser
// with one of their own through setForTesting().
//
// Message thread only.
class OBChooser
{
public:
    struct Request
    {
        juce::String title;
        juce::File initialLocation;     // empty: the system's default place
        juce::String patterns = "*";    // e.g. "*.obpreset;*.zip"
        int flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
        juce::Component* parent = nullptr;
    };

    // The chosen items; empty when the user cancelled.
    using Callback = std::function<void (const juce::Array<juce::URL>& chosen)>;

    virtual ~OBChooser() = default;

    // Opens the chooser and returns at once; the callback comes once, unless
    // the component the chooser is drawn in goes first (it closes with it).
    virtual void launch (const Request& request, Callback callback) = 0;

    // Opens the chooser in use for a component that may be gone by the time
    // the answer comes: `onChosen` gets the first chosen item, and runs only
    // when the user confirmed one and `owner` still exists.
    static void chooseFor (juce::Component& owner, const Request& request,
                           std::function<void (const juce::URL& chosen)> onChosen);

    // The component the system's chooser is given as its parent. Where the
    // system has no dialog, the framework draws its own inside that parent,
    // fitted to it: inside a small dialog such as the library-location one
    // it showed a row and a half of files. So it is drawn over the whole
    // editor: for a dialog, in the modal manager that holds it (which covers
    // the editor and stays above its other children), so it lies above the
    // dialog that asked; otherwise in the editor itself.
    static juce::Component* hostFor (juce::Component* requestParent);

    // Where a chooser meant to open at `wanted` starts: that folder when it
    // exists, else its nearest parent that does (a folder since moved or
    // deleted, a drive not mounted); empty when `wanted` is. The framework's
    // own chooser, given a folder that is not there, opens in its parent
    // with the missing name typed in as the choice.
    static juce::File existingFolderFor (const juce::File& wanted);

    // The chooser in use: the system's, unless a test set its own.
    static OBChooser& get();

    // Makes `replacement` the chooser in use (null puts the system's back).
    // The caller keeps it alive while set.
    static void setForTesting (OBChooser* replacement);
};
