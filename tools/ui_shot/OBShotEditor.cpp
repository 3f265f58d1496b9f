// ob-ui-shot --editor: the whole editor (main view, library browser or
// sample editor) on a preset, rendered to PNG or kept in a real window that
// prints what happens in it.
#include <JuceHeader.h>

#include "OBShotBackground.h"
#include "OBShotEditor.h"
#include "OBShotEditorHost.h"
#include "OBUiShot.h"
#include "model/OBIdentifiers.h"
#include "model/OBInstrument.h"
#include "model/OBSampleTag.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBOfflineRender.h"
#include "sample_editor/OBSampleEditor.h"
#include "shell/OBAudioProcessorEditor.h"
#include "shell/OBChooser.h"
#include "shell/OBModalManager.h"

#include <cstdlib>
#include <iostream>

namespace id = OBIdentifiers;

namespace OBShotEditor
{
// Also reached through `EditorPointer`, so each editor handed out by `makeEditor` ends here, and
// its processor must still be alive at that moment.
void EditorDeleter::operator() (OBAudioProcessorEditor* editor) const
{
    if (editor == nullptr)
        return;
    auto& hosted = static_cast<juce::AudioProcessorEditor&> (*editor);
    // `editorBeingDeleted` clears the processor's record of its active editor, and JUCE's editor
    // destructor asserts that this has happened. Done after the delete, it would pass on a
    // dangling pointer.
    hosted.processor.editorBeingDeleted (&hosted);
    delete editor;
}

// The view state is written first because the editor is created from it. JUCE's
// `createEditorIfNeeded` returns the active editor when there is one, so calling this again while
// an earlier pointer lives would give one editor two owners. The result is null when the processor
// gives no editor of the expected class, which `runEditor` checks for the first window.
EditorPointer makeEditor (OBAudioProcessor& processor, int view, int width, int height)
{
    processor.editorViewState.width = width;
    processor.editorViewState.height = height;
    processor.editorViewState.firstScreenWidth = width;
    processor.editorViewState.firstScreenHeight = height;
    processor.editorViewState.currentScreen = view;
    return EditorPointer (dynamic_cast<OBAudioProcessorEditor*> (processor.createEditorIfNeeded()));
}

// Takes the editor as it stands, without scroll or background settings. The PNG of `--editor` goes
// through `OBShotBackground::render` instead, which is given both.
juce::Image render (OBAudioProcessorEditor& editor)
{
    return OBUiShot::renderComponent (editor, editor.getWidth(), editor.getHeight());
}
}

namespace
{
    const char* const usage = "[--preset FILE] [--view 1|2|3] [--scroll X,Y] [--no-background] --size WxH --out OUT.png | --window [--record-choosers] [--instances 2] [--host-state FILE] [--save-host-state FILE]";

    struct Settings
    {
        // A default `juce::File` stands for an option that was not given. `runEditor` compares
        // with it before loading the preset, reading the host state or writing it.
        juce::File preset;
        int view = 1;
        bool window = false;
        bool recordChoosers = false;
        juce::Point<int> scroll;
        bool noBackground = false;
        int instances = 1;
        // A host project's copy of the plug-in's state: handed in at start,
        // as a host opening the project does, and written when the window
        // closes, as a host saving it does.
        juce::File hostState, saveHostState;
    };

    // Walks the arguments once and stops at the first bad one, leaving in `s` whatever was set
    // before it. A repeated option simply overwrites the earlier value. With `--window --view 2`,
    // the first argument sets a flag, the second takes "2" as its value, and the loop ends.
    juce::Result parseSettings (const juce::StringArray& rest, Settings& s)
    {
        for (int i = 0; i < rest.size(); ++i)
        {
            const auto& arg = rest[i];
            // Flags come before the check for a following value, so that a flag may be the last
            // argument.
            if (arg == "--window")              { s.window = true; continue; }
            if (arg == "--record-choosers")     { s.recordChoosers = true; continue; }
            if (arg == "--no-background")       { s.noBackground = true; continue; }
            if (i + 1 >= rest.size())
                return juce::Result::fail ("unknown option or missing value: " + arg);

            // The increment consumes the value, so the loop's own step lands on the next option.
            const auto value = rest[++i];
            // Relative paths count from the working directory; `getChildFile` returns an absolute
            // path unchanged.
            if (arg == "--preset")
                s.preset = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            else if (arg == "--host-state")
                s.hostState = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            else if (arg == "--save-host-state")
                s.saveHostState = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            else if (arg == "--scroll")
            {
                if (! OBShotBackground::parsePoint (value, s.scroll))
                    return juce::Result::fail ("--scroll needs X,Y, for example 100,0");
            }
            else if (arg == "--view")
            {
                // The text is compared before it is converted, because `getIntValue` turns a word
                // into 0 and reads "2x" as 2.
                if (value != "1" && value != "2" && value != "3")
                    return juce::Result::fail ("--view takes 1, 2 or 3");
                s.view = value.getIntValue();
            }
            else if (arg == "--instances")
            {
                if (value != "1" && value != "2")
                    return juce::Result::fail ("--instances takes 1 or 2");
                s.instances = value.getIntValue();
            }
            else
                return juce::Result::fail ("unknown option: " + arg);
        }
        return juce::Result::ok();
    }

    // `std::endl` flushes each line, so a script reading through a pipe sees it at once and not
    // when a buffer fills.
    void say (const juce::String& line)
    {
        std::cout << line << std::endl;
    }

    // Answers every chooser with a cancel and prints what was asked.
    struct RecordingChooser : public OBChooser
    {
        void launch (const Request& request, Callback callback) override
        {
            say ("chooser: " + request.title + " " + request.patterns);
            // The answer comes from a later message, after `launch` has returned, so the caller
            // meets the same order of events as with an asynchronous dialog. The lambda holds its
            // own copy of the callback because the parameter is gone by then. It needs a running
            // message loop to be delivered.
            juce::MessageManager::callAsync ([callback] { callback ({}); });
        }
    };

    // The window of the editor. A window manager resizes the window without
    // asking the editor: the editor's constraints (its aspect ratio) are
    // applied afterwards, as a plug-in host does. A second instance's window
    // (two instances in one host share the settings) has " 2" in its title
    // and its lines start with "instance 2: ".
    class EditorWindow : public juce::DocumentWindow,
                         private juce::MidiKeyboardState::Listener,
                         private juce::Timer
    {
    public:
        // The window takes over the editor but only refers to the processor, which has to outlive
        // it: the keyboard listener, the timer and the editor's deleter all use it. The timer
        // starts last, once the content and the listener are in place.
        EditorWindow (OBShotEditor::EditorPointer e, OBAudioProcessor& p, int instance = 1)
            : juce::DocumentWindow (instance == 1 ? "ob-ui-shot editor" : "ob-ui-shot editor " + juce::String (instance),
                                    juce::Colours::black, juce::DocumentWindow::closeButton),
              editor (std::move (e)), processor (p), keyboardState (p.getKeyboardState()),
              prefix (instance == 1 ? juce::String() : "instance " + juce::String (instance) + ": ")
        {
            setUsingNativeTitleBar (true);
            // Resizable without JUCE's corner grip, which leaves resizing to the native frame.
            setResizable (true, false);
            // Non-owned, because the `editor` member deletes it through `EditorDeleter`. The
            // `true` fits the window to the editor, and the next line centres it at that size.
            setContentNonOwned (editor.get(), true);
            centreWithSize (getWidth(), getHeight());
            keyboardState.addListener (this);
            setVisible (true);
            startTimer (50);
        }

        ~EditorWindow() override
        {
            keyboardState.removeListener (this);
            // The window lets go of the content here, before the `editor` member is destroyed
            // after this body.
            clearContentComponent();
        }

        // Only ends the message loop; the windows are taken down later in `runEditor`. With two
        // instances, closing either window therefore ends the whole run.
        void closeButtonPressed() override { juce::MessageManager::getInstance()->stopDispatchLoop(); }

        void resized() override
        {
            juce::DocumentWindow::resized();
            // Only a flag is raised, and the next timer tick does the correction, since setting
            // the bounds here would re-enter this method. The constructor's own sizing passes
            // through here too, so the opening size is also checked.
            constrainPending = true;
        }

    private:
        // Polls the state every tick and prints a line only when its text differs from the last
        // one printed. A change that is undone between two ticks leaves no trace in the output, so
        // a script should wait for the resulting state and not for a passing one.
        void timerCallback() override
        {
            // What a user feels: the message thread was busy for that long
            // (the timer runs every 50 ms when it is free).
            const auto now = juce::Time::getMillisecondCounterHiRes();
            // The figure is the whole gap between two ticks, including the normal wait of 50 ms.
            // Ticks at 1000 and 1200 print 200 ms, while a gap of 100 ms stays silent. The first
            // tick has no predecessor, which `lastTick` at 0 marks.
            if (lastTick > 0.0 && now - lastTick > 120.0)
                say ("message thread held " + juce::String (juce::roundToInt (now - lastTick)) + " ms");
            lastTick = now;

            if (constrainPending)
            {
                // Cleared before `setBounds`, because a corrected size calls `resized()` and
                // raises the flag again. The next tick then checks the corrected bounds once more.
                constrainPending = false;
                if (auto* c = editor->getConstrainer())
                {
                    auto bounds = getBounds();
                    const auto previous = bounds;
                    // The last four arguments name the edges being dragged: top, left, bottom,
                    // right. Treating the change as a drag of the bottom right corner keeps the
                    // top left corner where it is.
                    c->checkBounds (bounds, previous, {}, false, false, true, true);
                    if (bounds != previous)
                        setBounds (bounds);
                }
            }

            // The main view takes the focus itself (the computer keyboard
            // plays through it); this only reports it, and the VOLUME field's
            // value and where it lies.
            const bool focused = editor->getMainView().hasKeyboardFocus (false);
            if (focused != mainViewFocused)
            {
                mainViewFocused = focused;
                say (focused ? "editor has the focus" : "editor lost the focus");
            }
            if (auto& field = editor->getMainView().getVolumeInput().getValueField(); field.isShowing())
            {
                const auto shown = "volume " + juce::String (field.getValue(), 2) + " dB";
                if (shown != lastVolume)
                {
                    lastVolume = shown;
                    say (shown);
                }

                // Positions are converted to the window's own coordinates, so they stay the same
                // when the window is moved on the screen.
                const auto centre = getLocalPoint (&field, field.getLocalBounds().getCentre());
                const auto place = "volume at " + juce::String (centre.x) + " " + juce::String (centre.y);
                if (place != lastVolumePlace)
                {
                    lastVolumePlace = place;
                    say (place);
                }
            }

            // Where the keys go, for walks with the keyboard alone: the
            // focused control's class, its text and its centre.
            const auto focus = OBUiShot::describeFocus (*this);
            if (focus != lastFocus)
            {
                lastFocus = focus;
                say (focus);
            }

            const auto size = juce::String (editor->getWidth()) + "x" + juce::String (editor->getHeight());
            // While a correction is pending the size is still provisional, so it is held back
            // until a tick ends with the flag down. A script thus reads the size after the aspect
            // ratio was applied.
            if (size != lastSize && ! constrainPending)
            {
                lastSize = size;
                say ("size " + size);
            }

            // What is loaded: the preset (or library) file, the samples in
            // the preset and the scale, for the tests that drop files on the
            // window.
            auto& fileManager = processor.getFileManager();
            const auto current = fileManager.getCurrentPresetAddress();
            // The loading mark is part of the compared text, so the end of a load prints a new
            // line even though the address stays the same. `reading` is an atomic and is read with
            // `load()`.
            const auto loaded = "current preset: " + (current.isLocalFile() ? current.getLocalFile().getFullPathName() : current.toString (false))
                              + (fileManager.getLoadState().reading.load() ? " (loading)" : "");
            if (loaded != lastLoaded)
            {
                lastLoaded = loaded;
                say (loaded);
            }
            int sampleCount = 0;
            // Groups may hold children of other types, so only those of the sample type are
            // counted.
            for (const auto& group : processor.getInstrument().getGroupsTree())
                for (const auto& sample : group)
                    sampleCount += sample.hasType (id::sample) ? 1 : 0;
            const auto samples = "samples " + juce::String (sampleCount);
            if (samples != lastSamples)
            {
                lastSamples = samples;
                say (samples);
            }
            // The note sequences, by name, for the sequence manager's test.
            juce::StringArray sequenceNames;
            for (const auto& sequence : processor.getInstrument().getCachedNoteSequencesTree())
                if (sequence.hasType (id::sequence))
                    sequenceNames.add (sequence[id::name].toString());
            const auto sequences = "sequences [" + juce::String (sequenceNames.size()) + "] " + sequenceNames.joinIntoString ("|");
            if (sequences != lastSequences)
            {
                lastSequences = sequences;
                say (sequences);
            }
            // The tags as the engine reads them (volume, on or off, voice
            // limit), for the tests that drive a tag's controls.
            juce::StringArray tagStates;
            auto& instrument = processor.getInstrument();
            // A null tag is skipped, so the number in brackets counts the tags listed. An entry
            // looks like "name 0.500 on 4": volume, switch, voice limit.
            for (int t = 0; t < instrument.getNumTags(); ++t)
                if (const auto* tag = instrument.getTag (t))
                    tagStates.add (tag->getName() + " " + juce::String (tag->getVolume(), 3)
                                   + (tag->isEnabled() ? " on " : " off ") + juce::String (tag->getPolyphony()));
            const auto tags = "tags [" + juce::String (tagStates.size()) + "] " + tagStates.joinIntoString ("|");
            if (tags != lastTags)
            {
                lastTags = tags;
                say (tags);
            }
            const auto scale = "scale file: " + processor.getTuningManager().getScaleFile().getFileName();
            if (scale != lastScale)
            {
                lastScale = scale;
                say (scale);
            }

            const auto learn = juce::String ("midi learn ") + (processor.isMidiLearnActive() ? "active" : "inactive");
            if (learn != lastLearn)
            {
                lastLearn = learn;
                say (learn);
            }

            juce::StringArray names;
            // `typeid` of the dereferenced pointer gives the class of the actual object and not
            // that of the pointer's declared type.
            for (const auto& entry : editor->getModalManager().getModals())
                names.add (OBUiShot::typeName (typeid (*entry.modal)));
            const auto modals = names.joinIntoString (",");
            if (modals != lastModals)
            {
                lastModals = modals;
                say ("modals [" + juce::String (names.size()) + "] " + modals);
            }

            reportSampleList();

            // The framework's own modal dialog (the folder chooser drawn over
            // the dialogs), after the stack, so that a script that waits for
            // it to go reads the stack of the same moment.
            auto* modalComponent = juce::Component::getCurrentlyModalComponent();
            const auto frameworkModal = "framework modal "
                                        + (modalComponent != nullptr ? OBUiShot::typeName (typeid (*modalComponent))
                                                                     : juce::String ("none"));
            if (frameworkModal != lastFrameworkModal)
            {
                lastFrameworkModal = frameworkModal;
                say (frameworkModal);
            }
        }

        // Runs of row numbers, "0-3,7"; "none" when empty.
        static juce::String describeRows (juce::Array<int> rowNumbers)
        {
            rowNumbers.sort();
            juce::StringArray runs;
            for (int i = 0; i < rowNumbers.size();)
            {
                auto j = i;
                while (j + 1 < rowNumbers.size() && rowNumbers[j + 1] == rowNumbers[j] + 1)
                    ++j;
                runs.add (juce::String (rowNumbers[i]) + (j > i ? "-" + juce::String (rowNumbers[j]) : juce::String()));
                i = j + 1;
            }
            return runs.isEmpty() ? juce::String ("none") : runs.joinIntoString (",");
        }

        // While the preset editor shows: the groups shown, which rows the
        // table, the mapper and the edit bar hold, what the edit bar shows,
        // and where the table's rows, the mapper's grid, the group table's
        // rows and the two EDIT buttons lie.
        void reportSampleList()
        {
            auto& sampleEditor = editor->getSampleEditor();
            // Nothing is reset while the editor is hidden, so showing it again prints only what
            // has changed since.
            if (! sampleEditor.isShowing())
                return;

            auto& list = sampleEditor.getSampleList();
            const auto& rows = list.getRows();
            juce::Array<int> tableRows, fieldRows;
            auto& table = list.getTable();
            const auto selected = table.getSelectedRows();
            // The selection comes as ranges whose end is exclusive: 2 to 5 stands for rows 2, 3
            // and 4.
            for (int r = 0; r < selected.getNumRanges(); ++r)
                for (auto i = selected.getRange (r).getStart(); i < selected.getRange (r).getEnd(); ++i)
                    tableRows.add (i);
            auto& bar = list.getMapperBox().regionEditBar;
            // The edit bar holds samples, not row numbers. Looking them up in the list's rows
            // makes them comparable with the table's and the mapper's selection on the same line.
            for (const auto& sample : bar.getSamples())
                fieldRows.add (rows.indexOf (sample));

            juce::StringArray shown;
            // This order is the order of the numbers after "showing". The cast cuts off any
            // fraction.
            for (auto* field : { &bar.rootNoteField, &bar.lowNoteField, &bar.highNoteField, &bar.lowVelocityField,
                                 &bar.highVelocityField })
                shown.add (juce::String ((int) field->getValueField().getValue()));

            const auto selection = "sample list groups " + describeRows (list.getSelectedGroups()) + " rows "
                                 + juce::String (rows.size()) + " table " + describeRows (tableRows) + " mapper "
                                 + describeRows (list.getStage().getSelection()) + " fields "
                                 + describeRows (fieldRows) + " showing " + shown.joinIntoString (" ");
            if (selection != lastSelection)
            {
                lastSelection = selection;
                say (selection);
            }

            // The point just below the header is the top of the first row while the table is not
            // scrolled. A script reaches other rows from it: with the top at 200 and a row height
            // of 22, the middle of row 3 is 200 + 3 * 22 + 11 = 277.
            const auto tableTop = getLocalPoint (&table, juce::Point<int> (0, table.getHeaderHeight()));
            auto& stage = list.getStage();
            const auto stageBox = getLocalArea (&stage, stage.getLocalBounds());
            auto places = "sample table rows at " + juce::String (tableTop.x) + " " + juce::String (tableTop.y)
                              + " " + juce::String (table.getWidth()) + " " + juce::String (table.getRowHeight())
                              + "\nmapper stage at " + juce::String (stageBox.getX()) + " " + juce::String (stageBox.getY())
                              + " " + juce::String (stageBox.getWidth()) + " " + juce::String (stageBox.getHeight());
            const std::pair<OBNumericInput*, const char*> fields[] = {
                { &bar.rootNoteField, "Root Note" }, { &bar.lowNoteField, "Low Note" }, { &bar.highNoteField, "Hi Note" },
                { &bar.lowVelocityField, "Low Vel" }, { &bar.highVelocityField, "Hi Vel" } };
            for (const auto& field : fields)
            {
                auto& value = field.first->getValueField();
                const auto centre = getLocalPoint (&value, value.getLocalBounds().getCentre());
                places << "\nedit bar " << field.second << " at " << centre.x << " " << centre.y;
            }
            auto& groupList = sampleEditor.getGroupList();
            auto& groupTable = groupList.getTable();
            const auto groupTop = getLocalPoint (&groupTable, juce::Point<int> (0, groupTable.getHeaderHeight()));
            places << "\ngroup table rows at " << groupTop.x << " " << groupTop.y << " " << groupTable.getWidth() << " "
                   << groupTable.getRowHeight();
            for (auto* bar : { &groupList.getMenuBar(), &list.getMenuBar() })
            {
                auto& button = bar->editButton;
                const auto centre = getLocalPoint (&button, button.getLocalBounds().getCentre());
                places << "\nEDIT " << (bar == &list.getMenuBar() ? "samples" : "groups") << " at " << centre.x << " " << centre.y;
            }
            // All the places are compared as one text, so one moved control prints the whole set
            // again. They are split into lines for printing so that each gets the instance's
            // prefix.
            if (places != lastPlaces)
            {
                lastPlaces = places;
                for (const auto& line : juce::StringArray::fromLines (places))
                    say (line);
            }
        }

        // Hides the free function of the same name inside this class, so the reports made here
        // carry the prefix.
        void say (const juce::String& line) const { ::say (prefix + line); }

        // Notes are reported as they arrive in the processor's keyboard state, not on the timer,
        // so repeated notes are not merged.
        void handleNoteOn (juce::MidiKeyboardState*, int, int note, float) override { say ("note on " + juce::String (note)); }
        void handleNoteOff (juce::MidiKeyboardState*, int, int note, float) override { say ("note off " + juce::String (note)); }

        OBShotEditor::EditorPointer editor;
        OBAudioProcessor& processor;
        juce::MidiKeyboardState& keyboardState;
        const juce::String prefix;
        // The focus starts as false, so the first focus line is a gain; no loss is printed for a
        // window that never had it.
        bool constrainPending = false, mainViewFocused = false;
        double lastTick = 0.0;
        // `lastModals` starts as "-" because an empty stack gives an empty text, which would equal
        // an empty start value. This way the first tick prints "modals [0]".
        juce::String lastSize, lastModals = "-", lastVolumePlace, lastVolume, lastFocus, lastLoaded, lastSamples, lastSequences, lastTags, lastScale, lastLearn, lastFrameworkModal,
                     lastSelection, lastPlaces;
    };

    // Returns the exit code: 2 for bad options, 1 when an input cannot be loaded, the editor is
    // missing or the host state cannot be written, otherwise 0 or the result of writing the PNG.
    int runEditor (const juce::StringArray& args)
    {
        OBUiShot::Options options;
        Settings settings;
        // Both lambdas refer to `settings`, so the second one sees the `--window` flag that the
        // first has stored.
        if (! OBUiShot::parseRenderOrWindowOptions (
                args, options, [&settings] (const juce::StringArray& rest) { return parseSettings (rest, settings); },
                [&settings] { return settings.window; }, "--editor", usage))
            return 2;

        // Declared before the editor and the windows, so it is destroyed after them.
        OBAudioProcessor processor;
        if (settings.preset != juce::File())
        {
            // The loader lives only in this block and is gone before the editor is made. An empty
            // error text means that the preset was loaded.
            OBOfflineRender loader (processor);
            if (const auto error = loader.loadPreset (settings.preset, {}); error.isNotEmpty())
            {
                std::cerr << "ob-ui-shot: " << error << "\n";
                return 1;
            }
        }

        if (settings.hostState != juce::File())
        {
            juce::MemoryBlock state;
            if (! settings.hostState.loadFileAsData (state))
            {
                std::cerr << "ob-ui-shot: cannot read " << settings.hostState.getFullPathName() << "\n";
                return 1;
            }
            // Applied after the preset, so when both options are given the host state has the last
            // word. Both come before the editor is made, which therefore opens on the final state.
            processor.setStateInformation (state.getData(), (int) state.getSize());
        }

        RecordingChooser recorder;
        // Installed before the editor exists, so choosers it opens from the start reach the
        // recorder.
        if (settings.recordChoosers)
            OBChooser::setForTesting (&recorder);

        auto editor = OBShotEditor::makeEditor (processor, settings.view, options.width, options.height);
        if (editor == nullptr)
        {
            std::cerr << "ob-ui-shot: the processor made no editor\n";
            return 1;
        }

        int code = 0;
        if (settings.window)
        {
            // Has to come before the next line, where the editor moves into the window and the
            // local pointer becomes null.
            OBShotBackground::prepare (editor->getMainView(), settings.scroll, settings.noBackground);
            EditorWindow window (std::move (editor), processor);
            // The processor is declared before its window, so that the window, whose editor refers
            // to it, is destroyed first.
            std::unique_ptr<OBAudioProcessor> secondProcessor;
            std::unique_ptr<EditorWindow> secondWindow;
            if (settings.instances == 2)
            {
                // A fresh processor: the preset and the host state were given to the first one
                // only.
                secondProcessor = std::make_unique<OBAudioProcessor>();
                secondWindow = std::make_unique<EditorWindow> (
                    OBShotEditor::makeEditor (*secondProcessor, settings.view, options.width, options.height), *secondProcessor, 2);
                // Below the first window, so that both can be clicked.
                secondWindow->setTopLeftPosition (window.getX(), window.getBottom() + 40);
            }
            // Printed once all requested windows exist. The timers' reports come after it, as
            // their callbacks are delivered by the loop started below.
            say ("window shown");
            juce::MessageManager::getInstance()->runDispatchLoop();
            // The second instance is closed before the state is saved, while the first window is
            // still open. Only the first processor's state is written.
            secondWindow.reset();
            if (settings.saveHostState != juce::File())
            {
                juce::MemoryBlock state;
                processor.getStateInformation (state);
                if (! settings.saveHostState.replaceWithData (state.getData(), state.getSize()))
                    code = 1;
            }
        }
        else
        {
            code = OBUiShot::writeRendered (OBShotBackground::render (*editor, settings.scroll, settings.noBackground),
                                            "nothing was rendered", options.out);
            // Deletes the editor while its processor and the chooser override are still in place,
            // as leaving the block does for the windows in the other branch.
            editor.reset();
        }

        // The recorder is a local object, so its pointer is withdrawn before this return.
        OBChooser::setForTesting (nullptr);
        return code;
    }

    // A static object, so its constructor receives the option name, the usage text and the entry
    // point during static initialisation. `usage` is a constant address and is already set by
    // then.
    const OBUiShot::CommandRegistration registration ({ "--editor", usage, runEditor });
}
