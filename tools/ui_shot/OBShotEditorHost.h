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

    // A window for the window tests. The window manager may place a new
    // window at a size of its own before it takes the one asked for
    // (openbox now and then maps it at 128x128), and then printed geometry
    // would not be the one on screen: the window insists on its content
    // size and calls contentSettled() once that size has held for a few
    // ticks. Closing it ends the dispatch loop.
    class SettlingWindow : public juce::DocumentWindow,
                           private juce::Timer
    {
    public:
        SettlingWindow (const juce::String& title, int width, int height);

        void closeButtonPressed() override;

    protected:
        // Called by the subclass once its content is built: shows it.
        void showContent (juce::Component& content);
        virtual void contentSettled() = 0;

    private:
        static constexpr int ticksToSettle = 4;
        static constexpr int ticksToGiveUp = 60;

        void timerCallback() override;

        juce::Component* content = nullptr;
        const int wantedWidth, wantedHeight;
        int ticks = 0, steadyTicks = 0;
    };

    // Writes the rendered picture to `out` and prints where it went; an
    // invalid image prints `error` instead. Returns the command's exit code.
    int writeRendered (const juce::Image&, const juce::String& error, const juce::File& out);
}
