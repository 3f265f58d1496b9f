// Command "--dialog": one of the dialogs over the modal backdrop (those of
// the load road come from OBShotLoadDialogs).
//
//   ob-ui-shot --dialog message|question|textbox|about|console|xml|message-over-question|
//                       loading|minversion|choose-preset|choose-library|welcome|location|missing-library|
//                       sequences|midi-import
//              [--preset FILE] [--select ROW]... [--text FILE] [--size WxH] --out OUT.png [--scale S]
#include "OBShotDialogs.h"
#include "OBShotLoadDialogs.h"
#include "OBShotSequenceDialogs.h"
#include "OBUiShot.h"
#include "OBShotEditorHost.h"

#include <iostream>
#include "files/OBFileManager.h"
#include "processor/OBAudioProcessor.h"
#include "shell/OBAboutBoxModal.h"
#include "shell/OBCodeViewerModal.h"
#include "shell/OBConsoleLogModal.h"
#include "shell/OBSimpleTextboxModal.h"

namespace OBShotDialogs
{
    namespace
    {
        // The order has to match the values of Kind, because parseKind turns an index in this list
        // straight into a Kind. A new name needs its place in both.
        const char* const names[] = { "message", "question", "textbox", "about", "console", "xml",
                                      "message-over-question" };

        // Shown when no --text file is given; the same holds for the question below.
        const char* const sampleMessage = "The preset could not be loaded:\nthe file is not a preset.";
        const char* const sampleQuestion = "Would you like to install this preset\ninto your instrument library?";

        // Opens the chosen dialog on the manager without drawing anything; render takes the
        // picture afterwards. processor is null for every kind but xml, the one case that
        // dereferences it.
        void show (const Options& options, OBModalManager& manager, OBAudioProcessor* processor)
        {
            // The host's size, from which the two large dialogs take theirs. In a host of 812x375
            // the console becomes 792x355 and the xml viewer 772x335.
            const auto w = options.width, h = options.height;
            const auto& consoleText = options.consoleText;
            const auto message = options.text.value_or (sampleMessage);
            const auto question = options.text.value_or (sampleQuestion);
            switch (options.kind)
            {
                case Kind::message:
                    manager.showMessage (message);
                    break;
                case Kind::question:
                    // The callback does nothing, since no one answers the question in a still
                    // picture.
                    manager.showYesNo (question, "Yes", "No", [] (bool) {});
                    break;
                case Kind::messageOverQuestion:
                    // The question is opened first so that the message lies over it. It keeps its
                    // sample text, because a --text file belongs to the message here.
                    manager.showYesNo (sampleQuestion, "Yes", "No", [] (bool) {});
                    manager.showMessage (message);
                    break;
                case Kind::textbox:
                    manager.showModal (std::make_shared<OBSimpleTextboxModal> (options.text.value_or ("Frequency for A 69"),
                                                                               "Frequency for A", "440.0",
                                                                               [] (bool, const juce::String&) {}),
                                       OBSimpleTextboxModal::defaultWidth, OBSimpleTextboxModal::defaultHeight, true);
                    break;
                case Kind::about:
                    manager.showModal (std::make_shared<OBAboutBoxModal>(),
                                       OBAboutBoxModal::defaultWidth, OBAboutBoxModal::defaultHeight, true);
                    break;
                case Kind::console:
                    // The main view fills the editor here.
                    manager.showModal (consoleText.has_value() ? std::make_shared<OBConsoleLogModal> (*consoleText)
                                                               : std::make_shared<OBConsoleLogModal>(),
                                       w - 20, h - 20, true);
                    break;
                case Kind::xml:
                    manager.showModal (std::make_shared<OBCodeViewerModal> (*processor), w - 40, h - 40, false);
                    break;
            }
        }

        // The names of all three groups of dialogs, for the error messages.
        juce::String allKindNames()
        {
            return kindNames().joinIntoString ("|") + "|" + OBShotLoadDialogs::kindNames().joinIntoString ("|") + "|"
                 + OBShotSequenceDialogs::kindNames().joinIntoString ("|");
        }

        // Sorts the arguments into one dialog kind and its options, refuses options that don't
        // belong to that kind, and passes the work to the renderer of the group the kind comes
        // from. Wrong arguments return 2; otherwise writeRendered gives the exit code.
        int runDialog (const juce::StringArray& args)
        {
            OBUiShot::Options common;
            juce::StringArray rest;
            if (const auto parsed = OBUiShot::parseOptions (args, common, rest); parsed.failed())
            {
                std::cerr << "ob-ui-shot: " << parsed.getErrorMessage() << "\n";
                return 2;
            }

            Options options;
            std::optional<Kind> kind;
            juce::String loadKind;     // a dialog of the load road (OBShotLoadDialogs)
            juce::String sequenceKind; // a note-sequence dialog (OBShotSequenceDialogs)
            juce::Array<int> selectedRows;
            juce::File textFile;       // the message's, question's or text entry's text
            for (int i = 0; i < rest.size(); ++i)
            {
                // Worked out anew for every argument, so a second kind matches no branch and ends
                // in the error below. It also makes the assignment to kind in the condition
                // harmless: that runs only while kind is empty, and a name that doesn't match
                // leaves it empty.
                const bool noKindYet = ! kind.has_value() && loadKind.isEmpty() && sequenceKind.isEmpty();
                // Needs a following argument, as --text and --select do. Without one the option
                // falls through to the error branch.
                if (rest[i] == "--preset" && i + 1 < rest.size())
                    options.preset = juce::File::getCurrentWorkingDirectory().getChildFile (rest[++i]);
                else if (rest[i] == "--select" && i + 1 < rest.size() && rest[i + 1].containsOnly ("0123456789"))
                    selectedRows.add (rest[++i].getIntValue());
                else if (rest[i] == "--text" && i + 1 < rest.size())
                    textFile = juce::File::getCurrentWorkingDirectory().getChildFile (rest[++i]);
                else if (noKindYet && (kind = parseKind (rest[i])).has_value())
                    continue;
                else if (noKindYet && OBShotLoadDialogs::isKind (rest[i]))
                    loadKind = rest[i];
                else if (noKindYet && OBShotSequenceDialogs::isKind (rest[i]))
                    sequenceKind = rest[i];
                else
                {
                    std::cerr << "ob-ui-shot: --dialog needs one of " << allKindNames()
                              << " [--preset FILE]; not " << rest[i] << "\n";
                    return 2;
                }
            }
            // Reached with no kind when the arguments held none at all, or just options. The
            // output path has to come from --out, since this command takes no bare path.
            if ((! kind.has_value() && loadKind.isEmpty() && sequenceKind.isEmpty()) || common.out == juce::File())
            {
                std::cerr << "ob-ui-shot: --dialog " << allKindNames()
                          << " [--preset FILE] [--size WxH] --out OUT.png\n";
                return 2;
            }

            // Refused rather than ignored, so that a picture isn't taken for one of the preset. An
            // empty kind compares unequal to Kind::xml, which lets the load and sequence names be
            // tested in the same condition.
            if (options.preset != juce::File() && ! (kind == Kind::xml || loadKind == "loading" || sequenceKind.isNotEmpty()))
            {
                std::cerr << "ob-ui-shot: --preset belongs to the xml, loading and sequence dialogs\n";
                return 2;
            }
            if (! selectedRows.isEmpty() && sequenceKind.isEmpty())
            {
                std::cerr << "ob-ui-shot: --select belongs to the sequence dialogs\n";
                return 2;
            }
            if (textFile != juce::File())
            {
                // These four are the kinds for which show() reads options.text.
                if (! (kind == Kind::message || kind == Kind::messageOverQuestion || kind == Kind::question
                       || kind == Kind::textbox))
                {
                    std::cerr << "ob-ui-shot: --text belongs to the message, question and textbox dialogs\n";
                    return 2;
                }
                if (! textFile.existsAsFile())
                {
                    std::cerr << "ob-ui-shot: no text file " << textFile.getFullPathName() << "\n";
                    return 2;
                }
                // An empty file still sets the value, so the dialog then shows an empty text and
                // not the sample.
                options.text = textFile.loadFileAsString();
            }
            // The fallback matters only for load and sequence dialogs, whose branches below don't
            // use options.kind.
            options.kind = kind.value_or (Kind::message);
            // Without --size the defaults in Options stay in force.
            if (common.width > 0)
            {
                options.width = common.width;
                options.height = common.height;
            }
            options.scale = common.scale;

            // The renderers report a failure through error, and writeRendered receives it together
            // with the image.
            juce::String error;
            juce::Image image;
            if (sequenceKind.isNotEmpty())
                image = OBShotSequenceDialogs::render ({ sequenceKind, options.width, options.height, options.scale,
                                                         options.preset, selectedRows }, error);
            else if (loadKind.isNotEmpty())
                image = OBShotLoadDialogs::render ({ loadKind, options.width, options.height, options.scale, options.preset }, error);
            else
                image = render (options, error);
            return OBUiShot::writeRendered (image, error, common.out);
        }

        // The kinds are spelled out by hand in this help text, while the error messages take them
        // from allKindNames(). A new kind has to be added here as well.
        const OBUiShot::CommandRegistration dialogCommand ({
            "--dialog",
            "message|question|textbox|about|console|xml|message-over-question|loading|minversion|choose-preset|"
            "choose-library|welcome|location|missing-library|sequences|midi-import [--preset FILE] [--select ROW]... "
            "[--text FILE] [--size WxH] --out OUT.png: a dialog over the backdrop in an editor-sized host (812x375); "
            "--preset FILE is the xml viewer's preset, a preset the loading dialog follows a real load of, or the "
            "preset whose sequences are listed (--select ROW selects rows of that list); --text FILE is the message's "
            "text (the top one's over a question), the question's or the text entry's label",
            runDialog });
    }

    // Needs an exact match, including case. "question" is at index 1 and so becomes the Kind with
    // the value 1; a name from the load or sequence group gives nullopt, and runDialog then tries
    // those groups.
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

    // Draws one of this file's own dialogs in a fresh host. On failure it returns a null image and
    // puts the reason in error.
    juce::Image render (const Options& options, juce::String& error)
    {
        // The lower limit also keeps the dialogs that are sized from the host positive: at 100x100
        // the xml viewer still gets 60x60.
        if (options.width < 100 || options.height < 100 || options.width > 8192 || options.height > 8192)
        {
            error = "the size must be between 100x100 and 8192x8192";
            return {};
        }

        // Created for the xml viewer alone, which reads from it. Declared before host, so it is
        // destroyed after the host and the dialogs the host's manager holds.
        std::unique_ptr<OBAudioProcessor> processor;
        if (options.kind == Kind::xml)
        {
            processor = std::make_unique<OBAudioProcessor>();
            // Without a preset the viewer is given the processor just as it was constructed.
            if (options.preset != juce::File())
            {
                if (! options.preset.existsAsFile())
                {
                    error = "no preset file " + options.preset.getFullPathName();
                    return {};
                }
                // Loaded before the dialog is created, so the viewer is built on a processor that
                // already holds the preset.
                const auto result = processor->getFileManager().openFile (juce::URL (options.preset), false, false,
                                                                          OBLoadOrigin::user);
                if (! result.loaded)
                {
                    error = "cannot load the preset " + options.preset.getFullPathName();
                    return {};
                }
            }
        }

        OBUiShot::EditorHost host;
        // The host gets the same size as options, from which show() works out the large dialogs,
        // and the same size is drawn below.
        host.setSize (options.width, options.height);
        show (options, host.manager, processor.get());
        return OBUiShot::renderComponent (host, options.width, options.height, options.scale);
    }
}
