// A preset author's and a player's walk over a large preset panel, timed step
// by step: the whole editor over a processor that has loaded the preset that
// bench/make-large-panel.py writes (hundreds of controls, one knob bound to
// hundreds of targets, host parameters, learned controllers, sequences).
//
//   ob-panel-walk PRESET [--other PRESET] [--switches 50]
//
// Prints the wall-clock time of each step and what the step did (tree
// writes, undo steps, repaints); nothing passes or fails.
#include <JuceHeader.h>

#include "instrument_ui/OBLabeledKnob.h"
#include "instrument_ui/OBPerformanceView.h"
#include "model/OBIdentifiers.h"
#include "model/OBInstrument.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBOfflineRender.h"
#include "shell/OBAudioProcessorEditor.h"
#include "shell/OBMainViewScreen.h"
#include "shell/OBModalManager.h"
#include "shell/OBSequenceManagerModal.h"

#include <thread>

#include <cstdio>

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace
{
    namespace id = OBIdentifiers;

    // Counts property changes in the listened tree and in the trees below it. Children added,
    // removed or moved are not counted.
    struct Writes : juce::ValueTree::Listener
    {
        int count = 0;
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++count; }
    };

    // Every area a repaint asks of the editor's top: counted as it reaches
    // the editor's cached image.
    struct RepaintCounter : juce::CachedComponentImage
    {
        int count = 0;
        juce::RectangleList<int> areas;
        void paint (juce::Graphics&) override {}
        // A full repaint carries no area, so a square of 65536 stands in for it and shows up in
        // the bounds that take prints. Returning true, here and in invalidate, lets the repaint go
        // on its usual way.
        bool invalidateAll() override { ++count; areas.add ({ 0, 0, 1 << 16, 1 << 16 }); return true; }
        bool invalidate (const juce::Rectangle<int>& area) override { ++count; areas.add (area); return true; }
        void releaseResources() override {}
        // Reads and resets in one go, so each call reports what came since the last. The area is
        // the box around all the repaints, not their sum: 10 by 10 patches at 0,0 and 90,90 read
        // as "0 0 100 100".
        juce::String take()
        {
            const auto text = juce::String (count) + " repaints over " + juce::String (areas.getBounds().toString());
            count = 0;
            areas.clear();
            return text;
        }
    };

    // A line "VmRSS:   204800 kB" gives "200 MB", as getIntValue stops at the unit. Where there is
    // no such line, as on systems without /proc, the answer is "?".
    juce::String residentMegabytes()
    {
        for (const auto& line : juce::StringArray::fromLines (juce::File ("/proc/self/status").loadFileAsString()))
            if (line.startsWith ("VmRSS:"))
                return juce::String (line.fromFirstOccurrenceOf (":", false, false).trim().getIntValue() / 1024) + " MB";
        return "?";
    }

    struct Clock
    {
        double start = juce::Time::getMillisecondCounterHiRes();
        // The caller builds the note before lap is entered, so the note shows the state before the
        // waiting messages are dispatched, while the time includes dispatching them.
        void lap (const char* what, const juce::String& note = {})
        {
            while (juce::dispatchNextMessageOnSystemQueue (true)) {}
            const auto now = juce::Time::getMillisecondCounterHiRes();
            std::printf ("  %-40s %9.1f ms  %s\n", what, now - start, note.toRawUTF8());
            std::fflush (stdout);
            start = juce::Time::getMillisecondCounterHiRes();
        }
    };

    // The whole editor painted once off screen.
    void paintWhole (juce::Component& editor)
    {
        auto picture = editor.createComponentSnapshot (editor.getLocalBounds());
        juce::ignoreUnused (picture);
    }

    // First means first in the tab's element list. The result is nullptr when there is no tab or
    // it holds no knob.
    OBLabeledKnob* firstKnob (OBAudioProcessorEditor& editor)
    {
        auto* tab = editor.getMainView().getPerformanceView().getTab();
        if (tab == nullptr)
            return nullptr;
        for (auto& e : tab->getElements())
            if (auto* knob = dynamic_cast<OBLabeledKnob*> (e.get()))
                return knob;
        return nullptr;
    }

    // Builds an event by hand so the slider's handlers can be called directly, without a window or
    // a real pointer. Here p is the current position and down is where the press began; tick moves
    // the event's time on by that many milliseconds.
    juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p, juce::Point<float> down, bool dragged,
                              bool buttonDown = true, int tick = 0)
    {
        const auto when = juce::Time (juce::Time::currentTimeMillis() + tick);
        return { juce::Desktop::getInstance().getMainMouseSource(), p,
                 juce::ModifierKeys (buttonDown ? juce::ModifierKeys::leftButtonModifier : 0), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                 &c, &c, when, down, when, 1, dragged };
    }

    int run (const juce::File& presetFile, const juce::File& otherFile, int switches)
    {
        std::printf ("large panel walk: %s\n", presetFile.getFullPathName().toRawUTF8());
        OBAudioProcessor processor;
        OBOfflineRender renderer (processor);
        auto& undo = processor.getUndoManager();
        Writes writes;

        Clock c;
        if (const auto error = renderer.loadPreset (presetFile, {}, 300000); error.isNotEmpty())
        {
            std::fprintf (stderr, "load failed: %s\n", error.toRawUTF8());
            return 1;
        }
        c.lap ("load the preset");

        // Opened after the load, so it is built over the full panel. Holding it by pointer lets
        // the end of the walk close it as a timed step while the processor is still alive.
        auto editor = std::make_unique<OBAudioProcessorEditor> (processor, processor.getInstrument());
        editor->setSize (812, 520);
        c.lap ("open the editor");
        paintWhole (*editor);
        c.lap ("paint the panel");

        auto* knob = firstKnob (*editor);
        if (knob == nullptr)
        {
            std::fprintf (stderr, "the panel has no knob\n");
            return 1;
        }
        auto& slider = knob->getSlider();
        // A ValueTree listener belongs to the handle it was added to, not to the shared data, so
        // this variable must live as long as the counting goes on.
        auto state = processor.getStateTree();
        state.addListener (&writes);
        undo.clearUndoHistory();

        // Clearing the history here makes each step's undo count start from nothing. The write
        // count is not reset, so the steps set it to 0 themselves before they begin.
        auto report = [&]
        {
            const auto steps = undo.getUndoDescriptions().size();
            undo.clearUndoHistory();
            return juce::String (writes.count) + " tree writes, " + juce::String (steps) + " undo steps";
        };

        // A hidden component drops repaint requests, so without this the counter would see none.
        editor->setVisible (true);
        // The editor takes ownership of the counter; the plain pointer is good only until the
        // cached image is replaced.
        auto* counter = new RepaintCounter();
        editor->setCachedComponentImage (counter);
        // Installing the image asks for a repaint itself; this discards it before the first
        // measured step.
        counter->take();
        writes.count = 0;
        // Sync notification runs the slider's listeners inside the call, so what they write
        // directly is counted by the time report reads it.
        slider.setValue (0.5, juce::sendNotificationSync);
        c.lap ("turn the many-target knob once", report() + ", " + counter->take());

        // Takes the first knob other than the one above; that it has no bindings rests on the
        // preset and is not tested. It is sent to its maximum, and a knob already there would
        // notify nobody.
        if (auto* tab = editor->getMainView().getPerformanceView().getTab())
            for (auto& e : tab->getElements())
                if (auto* plain = dynamic_cast<OBLabeledKnob*> (e.get()); plain != nullptr && plain != knob)
                {
                    counter->take();
                    plain->getSlider().setValue (plain->getSlider().getMaximum(), juce::sendNotificationSync);
                    c.lap ("turn a knob without bindings", counter->take());
                    break;
                }

        writes.count = 0;
        const auto centre = slider.getLocalBounds().getCentre().toFloat();
        // A whole gesture: a press at the centre, 20 moves of 3 pixels upwards, and a release at
        // 60 pixels, where the last move ended.
        slider.mouseDown (mouseAt (slider, centre, centre, false));
        for (int step = 1; step <= 20; ++step)
            slider.mouseDrag (mouseAt (slider, centre.translated (0.0f, (float) -step * 3.0f), centre, true));
        slider.mouseUp (mouseAt (slider, centre.translated (0.0f, -60.0f), centre, true));
        c.lap ("drag it over 20 mouse moves", report());

        writes.count = 0;
        juce::MouseWheelDetails wheel { 0.0f, 0.1f, false, false, false };
        // The button is up because a slider ignores the wheel while one is held. The growing tick
        // gives each event a later time, since a slider takes two wheel events with the same time
        // for a duplicate.
        for (int step = 0; step < 10; ++step)
            slider.mouseWheelMove (mouseAt (slider, centre, centre, false, false, step + 1), wheel);
        c.lap ("turn it by 10 wheel steps", report());

        writes.count = 0;
        // Steps of 16 send the eight values 0, 16 and so on up to 112.
        for (int value = 0; value < 128; value += 16)
            processor.getInstrument().dispatchControllerBindings (74, value);
        c.lap ("move its controller 8 times", report());

        writes.count = 0;
        auto* parameter = processor.getParameters()[2];
        for (int step = 0; step < 8; ++step)
            parameter->setValueNotifyingHost ((float) step / 8.0f);
        c.lap ("automate its host parameter 8 times", report());

        writes.count = 0;
        // The thread runs the ramp from 0 to 0.9375 four times. The message thread is blocked in
        // join meanwhile, so setting the parameter must not wait for the message thread, or
        // neither would finish.
        std::thread automation ([parameter]
        {
            for (int step = 0; step < 64; ++step)
                parameter->setValueNotifyingHost ((float) (step % 16) / 16.0f);
        });
        automation.join();
        // Drained by hand after the join and before report, because report reads its counts before
        // lap dispatches anything.
        processor.getInstrument().getMessageThreadQueue().drain();
        c.lap ("automate it 64 times from a host thread", report());

        // Both read the tree afresh on each call. The knob is found by position, as the first
        // child of the first child under ui, so the preset must keep it there. A missing tree or
        // property reads as empty text.
        auto groupsVolume = [&] { return state.getChildWithName (id::groups).getProperty (id::volume).toString(); };
        auto knobValue = [&] { return state.getChildWithName (id::ui).getChild (0).getChild (0).getProperty (id::value).toString(); };
        const auto before = groupsVolume();
        const auto knobBefore = knobValue();
        undo.clearUndoHistory();
        // Starts a new transaction, so the undo below takes back this move alone.
        undo.beginNewTransaction();
        slider.setValue (0.9, juce::sendNotificationSync);
        const auto moved = groupsVolume();
        const auto knobMoved = knobValue();
        // The steps are counted directly, as report would clear the history that the undo and redo
        // below need.
        c.lap ("move it for the undo", juce::String (undo.getUndoDescriptions().size()) + " undo steps");
        undo.undo();
        c.lap ("undo", "groups volume " + before + " -> " + moved + " -> " + groupsVolume() + "; knob " + knobBefore
                           + " -> " + knobMoved + " -> " + knobValue() + ", slider shows " + juce::String (slider.getValue()));
        undo.redo();
        c.lap ("redo", "groups volume " + groupsVolume() + ", knob " + knobValue());

        auto& modals = editor->getModalManager();
        editor->showCodeViewer();
        c.lap ("open the XML viewer");
        paintWhole (*editor);
        c.lap ("paint it");
        modals.dismissAll();
        c.lap ("close it");

        modals.showModal (std::make_shared<OBSequenceManagerModal> (processor, modals), OBSequenceManagerModal::defaultWidth,
                          OBSequenceManagerModal::defaultHeight, true);
        c.lap ("open the sequence manager");
        paintWhole (*editor);
        c.lap ("paint it");
        modals.dismissAll();
        c.lap ("close it");

        // Written next to the given preset, so that folder must be writable. A file of this name
        // already there is replaced, and the walk leaves its own behind.
        auto saved = presetFile.getSiblingFile ("large-panel-saved.obpreset");
        auto xml = processor.getFileManager().getStateAsXml (false);
        if (xml == nullptr || ! xml->writeTo (saved))
        {
            std::fprintf (stderr, "save failed\n");
            return 1;
        }
        c.lap ("save");
        // Counting ends before the reload, whose writes belong to no step. The knob value printed
        // afterwards comes from a newly fetched state tree, not from this handle.
        state.removeListener (&writes);
        if (const auto error = renderer.loadPreset (saved, {}, 300000); error.isNotEmpty())
        {
            std::fprintf (stderr, "reload failed: %s\n", error.toRawUTF8());
            return 1;
        }
        c.lap ("reload", "knob value " + processor.getStateTree().getChildWithName (id::ui).getChild (0).getChild (0)
                                               .getProperty (id::value).toString());

        for (int i = 0; i < 4; ++i)
        {
            // Even rounds use 812 by 520 and odd rounds 1112 by 720.
            editor->setSize (812 + 300 * (i % 2), 520 + 200 * (i % 2));
            paintWhole (*editor);
        }
        c.lap ("resize and paint 4 times");

        // Without --other the file is empty and does not exist, so this step is left out.
        if (otherFile.existsAsFile())
        {
            // The first and the last ten switches: a switch that leaves
            // something behind makes the later ones slower.
            double first = 0.0, last = 0.0;
            const auto residentBefore = residentMegabytes();
            for (int i = 0; i < switches; ++i)
            {
                const auto t0 = juce::Time::getMillisecondCounterHiRes();
                // Even rounds load the other preset and odd rounds the saved one. The saved one is
                // loaded when the loop starts, so each round changes the preset.
                if (const auto error = renderer.loadPreset (i % 2 == 0 ? otherFile : saved, {}, 300000); error.isNotEmpty())
                {
                    std::fprintf (stderr, "switch failed: %s\n", error.toRawUTF8());
                    return 1;
                }
                // Waiting messages are run inside the timed part, as lap does, so work a load puts
                // off is charged to its own switch.
                while (juce::dispatchNextMessageOnSystemQueue (true)) {}
                const auto took = juce::Time::getMillisecondCounterHiRes() - t0;
                // With fewer than 20 switches the two sums share rounds: of 12, the first covers 0
                // to 9 and the last 2 to 11. With 10 or fewer they are the same.
                if (i < 10)
                    first += took;
                if (i >= switches - 10)
                    last += took;
            }
            c.lap ("switch presets", juce::String (switches) + " loads; the first ten " + juce::String (first, 1)
                                         + " ms, the last ten " + juce::String (last, 1) + " ms; resident "
                                         + residentBefore + " -> " + residentMegabytes());
        }

        // This deletes the counter, so it must not be used from here on.
        editor->setCachedComponentImage (nullptr);
        editor.reset();
        c.lap ("close the editor");
        return 0;
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::File preset, other;
    int switches = 50;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        // Moves i on to the value it returns, so the loop does not read it again as an argument.
        // After the last argument it gives empty text: --switches then means 0, and --other names
        // the working directory, which is no file and so skips the switching step.
        const auto next = [&] { return i + 1 < argc ? juce::String (argv[++i]) : juce::String(); };
        if (arg == "--other")
            other = juce::File::getCurrentWorkingDirectory().getChildFile (next());
        else if (arg == "--switches")
            switches = juce::jmax (0, next().getIntValue());
        else if (! arg.startsWith ("-") && preset == juce::File())
            preset = juce::File::getCurrentWorkingDirectory().getChildFile (arg);
        else
        {
            // An unknown option ends here, and so does a second PRESET, since only the first is
            // accepted.
            std::fprintf (stderr, "usage: ob-panel-walk PRESET [--other PRESET] [--switches N]\n");
            return 2;
        }
    }
    // Covers both a PRESET that was not given and one that does not exist or is a folder.
    if (! preset.existsAsFile())
    {
        std::fprintf (stderr, "usage: ob-panel-walk PRESET [--other PRESET] [--switches N]\n");
        return 2;
    }
    return run (preset, other, switches);
}
