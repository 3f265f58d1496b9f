#pragma once

#include <JuceHeader.h>
#include "shell/OBModalManager.h"

#include <cstdlib>
#include <optional>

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

    // Points the settings folder at a fresh scratch folder for the life of
    // the object, so that a processor built for a picture neither reads nor
    // writes the user's settings.
    struct ScratchSettings
    {
        ScratchSettings()
            : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("ob-ui-shot-settings", "", false))
        {
            folder.createDirectory();
            if (const char* old = std::getenv ("XDG_CONFIG_HOME"))
                previous = old;
            setenv ("XDG_CONFIG_HOME", folder.getFullPathName().toRawUTF8(), 1);
        }

        ~ScratchSettings()
        {
            if (previous.has_value())
                setenv ("XDG_CONFIG_HOME", previous->toRawUTF8(), 1);
            else
                unsetenv ("XDG_CONFIG_HOME");
            folder.deleteRecursively();
        }

        juce::File folder;
        std::optional<juce::String> previous;
    };

    // Writes the rendered picture to `out` and prints where it went; an
    // invalid image prints `error` instead. Returns the command's exit code.
    int writeRendered (const juce::Image&, const juce::String& error, const juce::File& out);
}
