/*
 * Turns a dialog kind and a size into a still image. One name table serves both directions between
 * text and Kind. The render function checks the size, fills a processor of its own when the XML
 * viewer is asked for, sizes a host so that its modal manager covers it, shows the dialog through
 * that manager and paints the host into an image. A failure returns early with a null image and a
 * text in error; on success error is left untouched.
 */
#include "shell/OBDialogShot.h"
#include "files/OBFileManager.h"
#include "processor/OBAudioProcessor.h"
#include "shell/OBAboutBoxModal.h"
#include "shell/OBCodeViewerModal.h"
#include "shell/OBConsoleLogModal.h"
#include "shell/OBModalManager.h"
#include "shell/OBSimpleTextboxModal.h"

namespace OBDialogShot
{
    namespace
    {
        // The position is the Kind value, since parseKind casts the index: "xml" sits at index 5,
        // as Kind::xml does. A new kind needs the same place in both lists.
        const char* const names[] = { "message", "question", "textbox", "about", "console", "xml",
                                      "message-over-question" };

        // Stands in for the editor: its background under the backdrop.
        struct Host : public juce::Component
        {
            void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff1e2228)); }
            void resized() override { manager.setBounds (getLocalBounds()); }

            OBModalManager manager;
        };

        const juce::String sampleMessage = "The preset could not be loaded:\nthe file is not a preset.";
        const juce::String sampleQuestion = "Would you like to install this preset\ninto your instrument library?";
    }

    // Compares the whole name with its case, so "Message" gives no kind.
    std::optional<Kind> parseKind (const juce::String& name)
    {
        for (int i = 0; i < (int) std::size (names); ++i)
            if (name == names[i])
                return (Kind) i;
        return std::nullopt;
    }

    juce::StringArray kindNames()
    {
        return juce::StringArray (names, (int) std::size (names));
    }

    juce::Image render (const Options& options, juce::String& error)
    {
        // Both limits are themselves accepted. The lower one also keeps the sizes computed further
        // down positive: at 100 the XML viewer is still 60 wide.
        if (options.width < 100 || options.height < 100 || options.width > 8192 || options.height > 8192)
        {
            error = "the size must be between 100 x 100 and 8192 x 8192";
            return {};
        }

        // Declared before the host, so it is destroyed after the host and its manager, which is
        // given a viewer built on this processor.
        std::unique_ptr<OBAudioProcessor> processor;
        if (options.kind == Kind::xml)
        {
            processor = std::make_unique<OBAudioProcessor>();
            if (options.preset != juce::File())
            {
                const auto result = processor->getFileManager().openFile (juce::URL (options.preset), false, false,
                                                                          OBLoadOrigin::user);
                if (! result.loaded)
                {
                    error = "cannot load the preset " + options.preset.getFullPathName();
                    return {};
                }
            }
        }

        Host host;
        host.addChildComponent (host.manager);
        // Calls Host::resized at once, so the manager has its full bounds before a dialog is shown
        // in it.
        host.setSize (options.width, options.height);
        auto& manager = host.manager;
        const int w = options.width, h = options.height;

        switch (options.kind)
        {
            case Kind::message:
                manager.showMessage (sampleMessage);
                break;
            case Kind::question:
                manager.showYesNo (sampleQuestion, "Yes", "No", [] (bool) {});
                break;
            case Kind::messageOverQuestion:
                manager.showYesNo (sampleQuestion, "Yes", "No", [] (bool) {});
                manager.showMessage (sampleMessage);
                break;
            case Kind::textbox:
                manager.showModal (std::make_shared<OBSimpleTextboxModal> ("Frequency for A 69", "Frequency for A",
                                                                           "440.0", [] (bool, const juce::String&) {}),
                                   OBSimpleTextboxModal::defaultWidth, OBSimpleTextboxModal::defaultHeight, true);
                break;
            case Kind::about:
                manager.showModal (std::make_shared<OBAboutBoxModal>(),
                                   OBAboutBoxModal::defaultWidth, OBAboutBoxModal::defaultHeight, true);
                break;
            case Kind::console:
            {
                // An empty text that was set still counts as given; only an unset one falls back
                // to the log file.
                auto console = options.consoleText.has_value() ? std::make_shared<OBConsoleLogModal> (*options.consoleText)
                                                               : std::make_shared<OBConsoleLogModal>();
                // The main view fills the editor here.
                manager.showModal (console, w - 20, h - 20, true);
                break;
            }
            case Kind::xml:
                manager.showModal (std::make_shared<OBCodeViewerModal> (*processor), w - 40, h - 40, false);
                break;
        }

        // The scale of 1 makes one pixel of each unit, so the image measures exactly width x
        // height.
        return host.createComponentSnapshot (host.getLocalBounds(), true, 1.0f);
    }
}
