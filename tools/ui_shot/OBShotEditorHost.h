#pragma once

#include <JuceHeader.h>
#include "shell/OBMainViewOptionsMenu.h"
#include "shell/OBModalManager.h"

#include <cstdlib>
#include <optional>
#include <typeinfo>

class OBFileBrowserTreeViewItem;

// What the dialog commands share: a stand-in for the editor, and the tail of
// a render command.
namespace OBUiShot
{
    // The editor's background under the backdrop, with the modal manager over
    // all of it, hidden until a dialog is shown.
    struct EditorHost : public juce::Component
    {
        EditorHost() { addChildComponent (manager); }
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff1e2228)); }
        void resized() override { manager.setBounds (getLocalBounds()); }

        OBModalManager manager;
    };

    // The FILE... menu's view for a menu that is printed or driven without
    // one: nothing is chosen through it, so its services do nothing.
    struct IdleMenuHost : public OBMainViewOptionsMenu::Host
    {
        void openPresetFile() override {}
        void savePresetAs() override {}
        void showCodeViewer() override {}
        void setView (int, bool) override {}
        void toggleSampleEditor() override {}
        bool isShowingBoundingBoxes() override { return false; }
        void setShowBoundingBoxes (bool) override {}
        juce::Image renderView (float, bool) override { return {}; }
        juce::Rectangle<int> getViewBounds() override { return { 0, 0, 812, 375 }; }
        juce::Component& getFileButton() override { return button; }
        juce::Component& getViewComponent() override { return view; }

        juce::Component button, view;
    };

    // Points the settings folder (settings, library database) at a fresh
    // scratch folder for the life of the object, so a render never reads or
    // writes the user's files.
    struct ScratchSettings
    {
        ScratchSettings();
        ~ScratchSettings();

        juce::File folder;
        std::optional<juce::String> previous;
    };

    // The readable name of a class ("OBYesNoModal"), for what a window prints.
    juce::String typeName (const std::type_info&);

    // The control that has the keys, as a window prints it: "focus CLASS
    // 'TEXT' at X Y" (its text, a hidden field's length only, else its id or
    // name; its centre in the window), "focus elsewhere CLASS" outside the
    // window, or "focus none".
    juce::String describeFocus (juce::Component& window);

    // Opens the item and every folder and library under it.
    void expandAll (OBFileBrowserTreeViewItem& item, int depth = 0);

    // Writes the rendered picture to `out` and prints where it went; an
    // invalid image prints `error` instead. Returns the command's exit code.
    int writeRendered (const juce::Image&, const juce::String& error, const juce::File& out);
}
