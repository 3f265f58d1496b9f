// ob-ui-shot's preset editor: "--sample-editor PRESET" renders the whole
// panel over a real processor once the preset's samples have loaded, the
// scenes "sample-editor-mapper" and "sample-editor-table" show it on a small
// generated preset, and "--sample-editor-window PRESET" opens it in a real
// window that prints where the first region lies and every change of the
// first sample's key and velocity range.
#include <JuceHeader.h>

#include "model/OBIdentifiers.h"
#include "processor/OBAudioProcessor.h"
#include "engine/OBSamplerSound.h"
#include "processor/OBOfflineRender.h"
#include "sample_editor/OBSampleEditor.h"
#include "shell/OBModalManager.h"
#include "OBShotEditorHost.h"
#include "OBShotWindow.h"
#include "OBUiShot.h"

#include <iostream>

namespace
{
    namespace id = OBIdentifiers;

    // The processor, the panel and the modal manager over it. The panel is
    // laid out while hidden, so that a picture never stores a window size.
    struct PanelHost : public juce::Component
    {
        // The panel is built from the processor and the manager, so both have to be declared
        // before it. The manager is added after the panel, which places it on top, and stays
        // hidden until it has something to show.
        PanelHost() : panel (processor, manager, {})
        {
            addAndMakeVisible (panel);
            addChildComponent (manager);
        }

        // Runs before any member is destroyed, so the loading thread is told to stop while the
        // processor it belongs to is still whole.
        ~PanelHost() override { processor.getFileManager().stopLoadingThread (5000); }

        // Returns the error text, empty on success. The panel is refreshed only after a successful
        // load, since it was built before the processor had this preset.
        juce::String load (const juce::File& preset)
        {
            OBOfflineRender renderer (processor);
            if (auto error = renderer.loadPreset (preset, {}, 60000); error.isNotEmpty())
                return error;
            panel.refresh();
            return {};
        }

        // The shown sample's sound is handed its audio through the message
        // thread, and the thumbnail then reads on its cache's thread: a
        // picture waits for both (a missing file only so long).
        void waitForWaveform()
        {
            // To be called after choose, because the selection decides which sample the details
            // show.
            auto& details = panel.getSampleList().getDetails();
            // No sound at all also ends the wait, so a view without a shown sample does not use up
            // the limit.
            OBOfflineRender::pumpUntil ([&details]
                                        { return details.getSound() == nullptr || details.getSound()->isFileLoaded(); },
                                        3000);
            // The condition never holds, so this runs the message loop for its full limit and lets
            // messages already queued by the load be delivered before the thumbnail is asked for
            // its state.
            OBOfflineRender::pumpUntil ([] { return false; }, 50);
            auto& thumbnail = panel.getSampleList().getDetails().waveform.getThumbnail();
            // At most 500 sleeps of 10 ms, so five seconds. A thumbnail of zero length has nothing
            // to read and ends the loop at once. Plain sleeping is enough here because the reading
            // happens on another thread.
            for (int i = 0; i < 500 && thumbnail.getTotalLength() > 0.0 && ! thumbnail.isFullyLoaded(); ++i)
                juce::Thread::sleep (10);
        }

        void resized() override
        {
            // Copied first so that the whole layout follows one choice. Without storesSize the
            // panel is hidden while its bounds change and shown again right after.
            const auto remember = storesSize;
            if (! remember)
                panel.setVisible (false);
            panel.setBounds (getLocalBounds());
            panel.setVisible (true);
            manager.setBounds (getLocalBounds());
        }

        // Picks groups (the first one when none is given), samples and the
        // view as a user would. A group the preset does not have, or a
        // sample the chosen groups do not show, is refused: the text says
        // which (empty when all are there).
        juce::String choose (const juce::Array<int>& groups, const juce::Array<int>& samples, bool tableView)
        {
            // The order matters: the view comes first, then the groups, then the samples, whose
            // rows exist only once the groups are selected.
            auto& list = panel.getSampleList();
            auto& bar = list.getMenuBar();
            bar.buttonClicked (tableView ? &bar.tableViewButton : &bar.mapperViewButton);

            auto& groupTable = panel.getGroupList().getTable();
            // All group numbers are checked before the selection is touched, so a refusal leaves
            // the selected groups as they were, although the view has already been switched.
            // Negative numbers are not tested for; parseList cannot produce them.
            const int numGroups = groupTable.getNumRows();
            for (auto g : groups)
                if (g >= numGroups)
                    return "--groups " + juce::String (g) + ": the preset has " + countOf (numGroups, "group");
            {
                juce::SparseSet<int> rows;
                // Ranges are half open, so group 1 is added as 1 up to but not including 2. An
                // empty list stands for row 0.
                for (auto g : groups.isEmpty() ? juce::Array<int> { 0 } : groups)
                    rows.addRange ({ g, g + 1 });
                groupTable.setSelectedRows (rows);
            }

            // Read after the groups were selected, as the count depends on them. With only the
            // first group of the demo preset there are 3 samples, and "--select 3" is refused with
            // "3 samples (0 to 2)".
            const int numSamples = list.getTable().getNumRows();
            for (auto s : samples)
                if (s >= numSamples)
                    return "--select " + juce::String (s) + ": the groups chosen show " + countOf (numSamples, "sample");

            // Each view has a selection of its own: the table takes a set of rows, the mapper's
            // stage takes the list of region numbers directly.
            if (tableView)
            {
                juce::SparseSet<int> rows;
                for (auto s : samples)
                    rows.addRange ({ s, s + 1 });
                list.getTable().setSelectedRows (rows);
            }
            else
            {
                list.getStage().setSelectedRegions (samples, true);
            }
            return {};
        }

        // Gives "1 group (0 to 0)" or "3 samples (0 to 2)"; for zero the range is left out, as
        // there is no valid row to name.
        static juce::String countOf (int count, const char* what)
        {
            return juce::String (count) + " " + what + (count == 1 ? "" : "s")
                   + (count > 0 ? " (0 to " + juce::String (count - 1) + ")" : juce::String());
        }

        // The order of these members is needed: the panel uses the manager and the processor, so
        // it has to be built after them and destroyed before them.
        OBAudioProcessor processor;
        OBModalManager manager;
        OBSampleEditor panel;
        // Read on every resized, so it has to be set before the first setSize to have an effect on
        // it.
        bool storesSize = false;
    };

    //==============================================================================
    // Two groups of generated tones, written once to the temporary folder.
    juce::File demoPreset()
    {
        auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ob-ui-shot-sample-editor");
        auto preset = folder.getChildFile ("demo.obpreset");
        // The preset file alone decides whether anything is written. After a change to the tones
        // or the XML below, the old folder has to be deleted for the change to show.
        if (preset.existsAsFile())
            return preset;

        folder.createDirectory();
        // Writes half a second of mono sound, 22050 frames at 44100 Hz: a sine that starts at half
        // of full scale and fades by exp(-3t), to about 0.11 at the end.
        const auto writeTone = [&folder] (const juce::String& name, double hz)
        {
            constexpr double rate = 44100.0;
            constexpr int frames = 22050;
            juce::AudioBuffer<float> buffer (1, frames);
            for (int i = 0; i < frames; ++i)
                buffer.setSample (0, i, (float) (0.5 * std::exp (-3.0 * i / rate)
                                                 * std::sin (juce::MathConstants<double>::twoPi * hz * i / rate)));
            auto file = folder.getChildFile (name);
            juce::WavAudioFormat wav;
            // Destroying the writer at the end of the lambda completes the WAV header, so each
            // file is closed before the next tone is started.
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (new juce::FileOutputStream (file), rate, 1, 16, {}, 0));
            if (writer != nullptr)
                writer->writeFromAudioSampleBuffer (buffer, 0, frames);
        };

        writeTone ("Kick.wav", 60.0);
        writeTone ("Snare soft.wav", 180.0);
        writeTone ("Snare hard.wav", 200.0);
        writeTone ("Piano C3.wav", 261.6);

        // Written after the tones, because its existence is what makes later calls return early.
        // Rows count through the groups in order: the kick is 0, the snares 1 and 2, the piano 3.
        // The snares share keys 48 to 53 and split the velocities at 63 and 64. The second group
        // has no name and its sample no velocity range, so the pictures also show how the editor
        // fills such gaps.
        preset.replaceWithText (
            "<Ombrellophone><groups>"
            "<group name=\"Drums\">"
            "<sample path=\"Kick.wav\" rootNote=\"36\" loNote=\"36\" hiNote=\"40\" loVel=\"1\" hiVel=\"127\"/>"
            "<sample path=\"Snare soft.wav\" rootNote=\"50\" loNote=\"48\" hiNote=\"53\" loVel=\"1\" hiVel=\"63\"/>"
            "<sample path=\"Snare hard.wav\" rootNote=\"50\" loNote=\"48\" hiNote=\"53\" loVel=\"64\" hiVel=\"127\"/>"
            "</group>"
            "<group>"
            "<sample path=\"Piano C3.wav\" rootNote=\"C3\" loNote=\"55\" hiNote=\"72\"/>"
            "</group>"
            "</groups></Ombrellophone>");
        return preset;
    }

    std::unique_ptr<juce::Component> makeDemoScene (bool tableView)
    {
        // The host gets its size before the preset is loaded, the same size as the scenes are
        // registered with.
        auto host = std::make_unique<PanelHost>();
        host->setSize (1024, 668);
        // A failed load is only reported; the scene is still returned and then shows the panel
        // without the demo samples.
        if (const auto error = host->load (demoPreset()); error.isNotEmpty())
            std::cerr << "ob-ui-shot: the demo preset did not load: " << error << "\n";
        // Both groups, with the kick (row 0) and the hard snare (row 2) selected. The returned
        // text is dropped, since the demo preset has these rows.
        host->choose ({ 0, 1 }, { 0, 2 }, tableView);
        host->waitForWaveform();
        return host;
    }

    // The lambda only fixes the view; the processor and the preset are not made until the scene
    // function is called.
    const OBUiShot::SceneRegistration mapperScene ({ "sample-editor-mapper",
        "preset editor, mapper view: two groups, two samples selected", 1024, 668,
        [] { return makeDemoScene (false); } });
    const OBUiShot::SceneRegistration tableScene ({ "sample-editor-table",
        "preset editor, table view: two groups, two samples selected", 1024, 668,
        [] { return makeDemoScene (true); } });

    //==============================================================================
    const char* const usage = "PRESET|--demo [--groups 0,1] [--select 0,2] [--view table|mapper] --size WxH OUT.png";

    // Accepts "0, 2" because each item is trimmed, and refuses "0,,2", "-1" and "a". An empty text
    // has no items and gives an empty list. After a failure the list may hold the items before the
    // bad one.
    juce::Result parseList (const juce::String& text, juce::Array<int>& list)
    {
        list.clear();
        for (const auto& item : juce::StringArray::fromTokens (text, ",", {}))
        {
            const auto t = item.trim();
            // Six digits at most keep the number, up to 999999, far inside the range of int.
            if (t.isEmpty() || ! t.containsOnly ("0123456789") || t.length() > 6)
                return juce::Result::fail ("not a list of row numbers: \"" + text + "\"");
            list.add (t.getIntValue());
        }
        return juce::Result::ok();
    }

    // An empty `groups` later selects the first group, and an empty `samples` selects none.
    struct Arguments
    {
        OBUiShot::Options options;
        juce::File preset;
        juce::Array<int> groups;
        juce::Array<int> samples;
        bool tableView = false;
    };

    // Goes through what parseOptions left over. An empty File means "not given yet": the first
    // plain argument becomes the preset, the second the output, and a further one is an error, as
    // is a second one when parseOptions has already set the output. "--demo" counts as the preset
    // and is refused as unknown once there is one.
    juce::Result parseArguments (const juce::StringArray& args, Arguments& a, bool needsOutput)
    {
        juce::StringArray rest;
        auto result = OBUiShot::parseOptions (args, a.options, rest);

        // The first failure ends the loop, so its message is the one reported.
        for (int i = 0; result.wasOk() && i < rest.size(); ++i)
        {
            const auto& arg = rest[i];
            // Checked ahead of the branches so that their ++i, which also skips the value in the
            // loop, cannot run past the end.
            const bool takesValue = arg == "--groups" || arg == "--select" || arg == "--view";
            if (takesValue && i + 1 >= rest.size())
                result = juce::Result::fail (arg + " needs a value");
            else if (arg == "--groups")
                result = parseList (rest[++i], a.groups);
            else if (arg == "--select")
                result = parseList (rest[++i], a.samples);
            else if (arg == "--view")
            {
                const auto view = rest[++i];
                if (view != "table" && view != "mapper")
                    result = juce::Result::fail ("--view takes table or mapper");
                a.tableView = view == "table";
            }
            else if (arg == "--demo" && a.preset == juce::File())
                a.preset = demoPreset();
            else if (arg.startsWith ("--"))
                result = juce::Result::fail ("unknown option: " + arg);
            else if (a.preset == juce::File())
                a.preset = juce::File::getCurrentWorkingDirectory().getChildFile (arg);
            else if (a.options.out == juce::File())
                a.options.out = juce::File::getCurrentWorkingDirectory().getChildFile (arg);
            else
                result = juce::Result::fail ("one preset and one output only: " + arg);
        }

        // Each check runs only while the result is still good, so an earlier message is never
        // replaced. A width above zero is taken as the sign that a size was given.
        if (result.wasOk() && a.preset == juce::File())
            result = juce::Result::fail ("a preset file is needed");
        if (result.wasOk() && needsOutput && (a.options.out == juce::File() || a.options.width <= 0))
            result = juce::Result::fail ("--size WxH and an output PNG are needed");
        if (result.wasOk() && ! a.preset.existsAsFile())
            result = juce::Result::fail ("no such file: " + a.preset.getFullPathName());
        return result;
    }

    // Returns 2 for a wrong command line, including rows the preset does not have, and 1 when the
    // preset does not load.
    int runSampleEditor (const juce::StringArray& args)
    {
        Arguments a;
        if (const auto parsed = parseArguments (args, a, true); parsed.failed())
        {
            std::cerr << "ob-ui-shot: " << parsed.getErrorMessage() << "\nusage: ob-ui-shot --sample-editor " << usage << "\n";
            return 2;
        }

        // Has to come before the host: the processor inside it then starts on the scratch settings
        // and is gone before they are removed.
        const OBUiShot::ScratchSettings scratch;
        PanelHost host;
        host.setSize (a.options.width, a.options.height);
        if (const auto error = host.load (a.preset); error.isNotEmpty())
        {
            std::cerr << "ob-ui-shot: " << a.preset.getFullPathName() << ": " << error << "\n";
            return 1;
        }
        if (const auto refused = host.choose (a.groups, a.samples, a.tableView); refused.isNotEmpty())
        {
            std::cerr << "ob-ui-shot: " << refused << "\n";
            return 2;
        }
        // Comes after choose, so that the wait is for the waveform of the selected sample and not
        // of the one shown before.
        host.waitForWaveform();

        const auto image = OBUiShot::renderComponent (host, a.options.width, a.options.height, a.options.scale);
        return OBUiShot::writeRendered (image, "nothing was rendered", a.options.out);
    }

    const OBUiShot::CommandRegistration sampleEditorCommand ({ "--sample-editor", usage, runSampleEditor });

    //==============================================================================
    // The panel in a window that, once its size holds on screen, prints the
    // first region's place in window coordinates, the semitone width and
    // the undo button's centre; and then, on every change, the first
    // sample's range.
    class PanelWindow : public OBUiShot::SettlingWindow,
                        private juce::ValueTree::Listener
    {
    public:
        PanelWindow (const Arguments& a, int width, int height)
            : OBUiShot::SettlingWindow ("ob-ui-shot preset editor", host, width, height)
        {
            // Set before setSize, so that the panel stays visible during the layout, unlike in the
            // pictures.
            host.storesSize = true;
            host.setSize (width, height);
            loadError = host.load (a.preset);
            // Samples are chosen only on a loaded preset. A constructor has no return value, so
            // both texts are kept for runSampleEditorWindow, which reads them before it starts the
            // message loop.
            if (loadError.isEmpty())
                chooseError = host.choose (a.groups, a.samples, a.tableView);
            showAndSettle();
        }

        // Takes the listener off before the host and its preset are destroyed; it also runs when
        // nothing was ever watched.
        ~PanelWindow() override { watched.removeListener (this); }

        juce::String loadError, chooseError;

    private:
        void settled() override { printGeometry(); }

        void printGeometry()
        {
            auto& list = host.panel.getSampleList();
            auto& stage = list.getStage();
            if (! list.getRows().isEmpty() && stage.getNumRegionComponents() > 0)
            {
                // JUCE ties a listener to the ValueTree object it was added to, not to the shared
                // data. The row is therefore copied into a member first; with a local copy the
                // notifications would end with this method.
                watched = list.getRows().getFirst();
                watched.addListener (this);
                printRange();
                auto* region = stage.getRegionComponent (0);
                // Starts from the region's own bounds at 0, 0 and converts them through all
                // parents in between, the result being relative to the host.
                const auto b = host.getLocalArea (region, region->getLocalBounds());
                std::cout << "region 0 at " << b.getX() << " " << b.getY() << " " << b.getWidth() << " " << b.getHeight() << std::endl;
            }
            // getBounds is relative to the button's parent, so this conversion starts from the
            // panel and not from the button.
            const auto undo = host.getLocalArea (&host.panel, host.panel.undoButton.getBounds()).getCentre();
            // std::endl flushes each line, so a program reading through a pipe gets it at once.
            // "window shown" comes last and tells such a reader that the positions are complete.
            std::cout << "semitone " << stage.getSemitoneWidth() << std::endl
                      << "undo at " << undo.getX() << " " << undo.getY() << std::endl
                      << "window shown" << std::endl;
        }

        void printRange()
        {
            std::cout << "sample 0";
            // A property the sample does not have is printed as "-". The demo's kick gives "sample
            // 0 loNote 36 hiNote 40 loVel 1 hiVel 127".
            for (auto* name : { "loNote", "hiNote", "loVel", "hiVel" })
                std::cout << " " << name << " " << watched.getProperty (name, "-").toString();
            std::cout << std::endl;
        }

        void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override
        {
            // A listener also hears of changes in the tree's descendants, hence the comparison
            // with `watched`. An edit that moves both ends of a range prints two lines, the first
            // with only one end changed.
            if (tree == watched && (property == id::loNote || property == id::hiNote || property == id::loVel || property == id::hiVel))
                printRange();
        }

        PanelHost host;
        juce::ValueTree watched;
    };

    // Opens the window and stays in the message loop until that is told to quit. The exit codes
    // are those of runSampleEditor.
    int runSampleEditorWindow (const juce::StringArray& args)
    {
        Arguments a;
        if (const auto parsed = parseArguments (args, a, false); parsed.failed())
        {
            std::cerr << "ob-ui-shot: " << parsed.getErrorMessage()
                      << "\nusage: ob-ui-shot --sample-editor-window PRESET|--demo [--groups 0,1] [--select 0,2] [--view table|mapper] [--size WxH]\n";
            return 2;
        }

        const OBUiShot::ScratchSettings scratch;
        const auto lookAndFeel = OBUiShot::makeLookAndFeel();
        // JUCE does not take ownership of the default look and feel, so the local pointer has to
        // outlive its use. It is set before the window is built, so that the components find it
        // from the start.
        juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());
        int status = 0;
        {
            // The inner block destroys the window while the look and feel is still in place; only
            // then is the default reset and the object released. Width and height fall back
            // separately.
            PanelWindow window (a, a.options.width > 0 ? a.options.width : 1024, a.options.height > 0 ? a.options.height : 668);
            if (window.loadError.isNotEmpty())
            {
                std::cerr << "ob-ui-shot: " << window.loadError << "\n";
                status = 1;
            }
            else if (window.chooseError.isNotEmpty())
            {
                std::cerr << "ob-ui-shot: " << window.chooseError << "\n";
                status = 2;
            }
            else
            {
                // Reached only without an error. It blocks, and the range lines are printed from
                // inside it as the sample is edited.
                juce::MessageManager::getInstance()->runDispatchLoop();
            }
        }
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        return status;
    }

    const OBUiShot::CommandRegistration sampleEditorWindowCommand ({ "--sample-editor-window",
        "PRESET|--demo [--groups 0,1] [--select 0,2] [--view table|mapper] [--size WxH]: the preset editor in a real window "
        "(--demo: two groups of generated tones)",
        runSampleEditorWindow });
}
