// Command "--screen": a tab of the settings dialogs inside its dialog.
//
//   ob-ui-shot --screen midi|midi-mpe|velocity|mpe|preferences|general|engine|engine-ram|engine-disk
//              [--size WxH] --out OUT.png [--scale S]
//
// The tool runs its processor on a settings folder of its own, made fresh
// for the run and removed afterwards, so that the picture shows the factory
// settings and the user's own settings file is never read or written.
#include "OBShotSettings.h"
#include "OBUiShot.h"
#include "OBShotEditorHost.h"

#include <cstdlib>
#include <iostream>
#include "engine/OBMPESampler.h"
#include "processor/OBAudioProcessor.h"
#include "shell/OBSettingsModals.h"

namespace OBShotSettings
{
    namespace
    {
        // The position of a name is its Screen value, as parseScreen casts the index. A new name
        // therefore has to go in the same place as its enumerator; swapping two entries would
        // silently draw the wrong tab.
        const char* const names[] = { "midi", "midi-mpe", "velocity", "mpe", "preferences",
                                      "general", "engine", "engine-ram", "engine-disk" };

        using OBUiShot::ScratchSettings;

        int runScreen (const juce::StringArray& args)
        {
            OBUiShot::Options common;
            juce::StringArray rest;
            if (const auto parsed = OBUiShot::parseOptions (args, common, rest); parsed.failed())
            {
                std::cerr << "ob-ui-shot: " << parsed.getErrorMessage() << "\n";
                return 2;
            }

            // Anything but exactly one leftover argument counts as no screen, so an unknown name,
            // a missing one and an extra one all end in the same usage message.
            const auto screen = rest.size() == 1 ? parseScreen (rest[0]) : std::nullopt;
            if (! screen.has_value() || common.out == juce::File())
            {
                std::cerr << "ob-ui-shot: --screen " << screenNames().joinIntoString ("|")
                          << " [--size WxH] --out OUT.png\n";
                return 2;
            }

            Options options;
            options.screen = *screen;
            // Without a size the defaults of Options stay in force. Both numbers are taken over
            // together, and render checks their range.
            if (common.width > 0)
            {
                options.width = common.width;
                options.height = common.height;
            }
            options.scale = common.scale;

            juce::Image image;
            juce::String error;
            {
                // The block ends the processor's life before that of the scratch settings it runs
                // on, and both before the file is written. The image and the error text are
                // declared outside because they are needed afterwards.
                OBUiShot::ScratchSettings scratch;
                OBAudioProcessor processor;
                image = render (options, processor, error);
            }
            return OBUiShot::writeRendered (image, error, common.out);
        }

        const OBUiShot::CommandRegistration screenCommand ({
            "--screen",
            "midi|midi-mpe|velocity|mpe|preferences|general|engine|engine-ram|engine-disk [--size WxH] "
            "--out OUT.png: a settings tab inside its dialog in an editor-sized host (812x375), on factory "
            "settings (the engine tab in automatic mode, or set by hand to memory or disk streaming)",
            runScreen });
    }

    std::optional<Screen> parseScreen (const juce::String& name)
    {
        // The match is exact, including case: "mpe" is found at index 3, while "MPE" gives
        // nullopt.
        for (int i = 0; i < (int) std::size (names); ++i)
            if (name == names[i])
                return (Screen) i;
        return std::nullopt;
    }

    juce::StringArray screenNames()
    {
        return juce::StringArray (names, (int) std::size (names));
    }

    // Changes the processor it is given, its engine settings or its MPE switch, and does not set
    // them back, so a caller that draws several screens with one processor carries the state over.
    // A size out of range is refused before anything is changed.
    juce::Image render (const Options& options, OBAudioProcessor& processor, juce::String& error)
    {
        if (options.width < 100 || options.height < 100 || options.width > 8192 || options.height > 8192)
        {
            error = "the size must be between 100x100 and 8192x8192";
            return {};
        }

        OBUiShot::EditorHost host;
        host.setSize (options.width, options.height);

        if (options.screen == Screen::preferences || options.screen == Screen::general)
        {
            // Neither name picks a tab, so both show the one the dialog opens with.
            OBPreferencesModal::show (host.manager, processor);
        }
        else if (options.screen == Screen::engine || options.screen == Screen::engineRam
                 || options.screen == Screen::engineDisk)
        {
            if (options.screen != Screen::engine)
            {
                auto& sampler = processor.getSampler();
                // Done before the dialog is shown, so that it is built on the new settings. The
                // voices and buffer sizes are passed back as they were read; what differs is the
                // mode, 1 for engine-ram and 2 for engine-disk. The plain engine screen skips this
                // and keeps the processor's settings.
                processor.setEngineSettings (processor.getMaxVoices(), false, options.screen == Screen::engineRam ? 1 : 2,
                                             sampler.getReadBufferSize(), sampler.getPreloadBufferSize());
            }
            OBPreferencesModal::show (host.manager, processor)->getPanel().showTab ("Engine");
        }
        else
        {
            const bool mpe = options.screen == Screen::midiMpe;
            // MPE is on only for midi-mpe. The velocity and mpe tabs are drawn with it off, even
            // if the processor came with it on.
            if (processor.isMpeEnabled() != mpe)
                processor.setMpeEnabled (mpe);

            // For midi and midi-mpe no tab is picked afterwards, so these two differ only by the
            // MPE switch set above.
            auto modal = OBPerInstrumentUserSettingsModal::show (host.manager, processor);
            if (options.screen == Screen::velocity)
                modal->getPanel().showTab ("Velocity");
            else if (options.screen == Screen::mpe)
                modal->getPanel().showTab ("MPE");
        }
        return OBUiShot::renderComponent (host, options.width, options.height, options.scale);
    }
}
