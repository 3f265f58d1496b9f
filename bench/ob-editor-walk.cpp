// A sound designer's walk through the preset editor on a large preset, timed
// step by step: the whole editor (main view and preset editor both follow the
// tree) over a processor that has loaded N generated samples in groups.
//
//   ob-editor-walk [--groups 200] [--per-group 25] [--scratch DIR]
//
// Prints the wall-clock time of each step; nothing passes or fails.
#include <JuceHeader.h>
#include "../tools/OBToolArguments.h"

#include "model/OBIdentifiers.h"
#include "model/OBTreeHelpers.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBOfflineRender.h"
#include "shell/OBAudioProcessorEditor.h"
#include "shell/OBModalManager.h"
#include "shell/OBYesNoModal.h"

#include <cstdio>

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace
{
    namespace id = OBIdentifiers;

    // Times consecutive steps: each lap closes the step that began at the previous one, or at
    // construction for the first. Laps pump the message queue, so they belong on the message
    // thread.
    struct Clock
    {
        double start = juce::Time::getMillisecondCounterHiRes();
        void lap (const char* what)
        {
            // What an edit posted runs before the step counts as done.
            while (juce::dispatchNextMessageOnSystemQueue (true)) {}
            // Read only after the queue is empty, so work that an edit posted, and work posted by
            // that in turn, is charged to the step that caused it.
            const auto now = juce::Time::getMillisecondCounterHiRes();
            std::printf ("  %-34s %9.1f ms\n", what, now - start);
            std::fflush (stdout);
            // Read afresh instead of reusing now, which keeps the printing and flushing above out
            // of the next step.
            start = juce::Time::getMillisecondCounterHiRes();
        }
    };

    // Writes a mono 16-bit sine at 44.1 kHz. The content depends on the frame count alone, so
    // files of equal length are interchangeable whatever their names. Returns false when no writer
    // could be made or the write failed.
    bool writeWave (const juce::File& file, int frames)
    {
        // A JUCE file output stream opens an existing file at its end, so without the delete new
        // data would follow the old.
        file.deleteFile();
        std::unique_ptr<juce::OutputStream> out (file.createOutputStream());
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), 44100.0, 1, 16, {}, 0));
        if (writer == nullptr)
            return false;
        // Once created, the writer owns the stream and deletes it; keeping it in out as well would
        // delete it twice. The release comes after the null check because a failed createWriterFor
        // leaves the stream with the caller.
        out.release();
        juce::AudioBuffer<float> buffer (1, frames);
        for (int i = 0; i < frames; ++i)
            buffer.setSample (0, i, 0.25f * std::sin ((float) i * 0.05f));
        return writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    }

    // Presses the confirmation's button by calling the modal's handler directly, with no mouse
    // event. The button is found by its visible text, so a changed label would leave the question
    // unanswered without an error here. Does nothing when no such modal is open.
    void answerYes (OBModalManager& modals)
    {
        if (auto* modal = modals.getCurrentYesNoModal())
            for (auto* child : modal->getChildren())
                if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && b->getButtonText() == "Yes")
                    modal->buttonClicked (b);
    }

    int run (int groupCount, int perGroup, juce::File scratch)
    {
        const auto n = groupCount * perGroup;
        std::printf ("preset editor walk: %d samples in %d groups\n", n, groupCount);
        scratch.createDirectory();

        juce::String body = "<Ombrellophone><groups>";
        for (int g = 0; g < groupCount; ++g)
        {
            body << "<group name=\"G" << g << "\">";
            for (int s = 0; s < perGroup; ++s)
            {
                // A running number over all groups: with 25 a group, group 2's sample 3 is number
                // 53, stored as s53.wav on key 53. Keys wrap at 128, so number 130 lands on key 2.
                const auto i = g * perGroup + s;
                const auto name = "s" + juce::String (i) + ".wav";
                // Files left in the folder by an earlier run are kept, which spares writing
                // thousands of them again.
                if (! scratch.getChildFile (name).existsAsFile() && ! writeWave (scratch.getChildFile (name), 200))
                {
                    std::fprintf (stderr, "cannot write %s\n", name.toRawUTF8());
                    return 1;
                }
                // Each region covers a single key, and its low velocity stays within 1 to 100,
                // below the high limit of 127.
                body << "<sample path=\"" << name << "\" rootNote=\"" << (i % 128) << "\" loNote=\"" << (i % 128)
                     << "\" hiNote=\"" << (i % 128) << "\" loVel=\"" << (1 + s % 100) << "\" hiVel=\"127\"/>";
            }
            body << "</group>";
        }
        body << "</groups></Ombrellophone>";
        auto presetFile = scratch.getChildFile ("walk.obpreset");
        presetFile.replaceWithText (body);

        OBAudioProcessor processor;
        // Started after the files are written and the processor is built, so the first lap leaves
        // both out.
        Clock c;
        OBOfflineRender renderer (processor);
        const auto error = renderer.loadPreset (presetFile, {}, 300000);
        if (error.isNotEmpty())
        {
            std::fprintf (stderr, "load failed: %s\n", error.toRawUTF8());
            return 1;
        }
        c.lap ("load the preset");

        auto editor = std::make_unique<OBAudioProcessorEditor> (processor, processor.getInstrument());
        editor->setSize (1024, 768);
        c.lap ("open the editor");
        editor->setView (OBEditorView::sampleEditor, false);
        c.lap ("open the preset editor");

        auto& panel = editor->getSampleEditor();
        auto& modals = editor->getModalManager();
        auto& undo = processor.getUndoManager();
        auto& list = panel.getSampleList();
        // Leaves the undo history holding only what the walk itself does from here on.
        undo.clearUndoHistory();

        juce::SparseSet<int> groupRows;
        // Ranges exclude their end: this one is row 0 alone, and the later one from 0 to
        // groupCount takes in every row.
        groupRows.addRange ({ 0, 1 });
        panel.getGroupList().getTable().setSelectedRows (groupRows);
        c.lap ("select a group");
        groupRows.addRange ({ 0, groupCount });
        panel.getGroupList().getTable().setSelectedRows (groupRows);
        c.lap ("select every group");
        list.selectAll();
        c.lap ("select all samples");
        // Each edit gets a transaction of its own, so that a later undo takes back that edit and
        // not the ones before it.
        undo.beginNewTransaction();
        // The synchronous notification runs the field's listeners inside this call, before the lap
        // ends.
        list.getDetails().tuningField.setValue (7, juce::sendNotificationSync);
        c.lap ("tuning of all selected");
        undo.beginNewTransaction();
        list.getMapperBox().regionEditBar.highNoteField.setValue (127, juce::sendNotificationSync);
        c.lap ("high note of all selected");

        auto& stage = list.getStage();
        stage.setSelectedRegions ({ 3 }, true);
        c.lap ("select one region");
        undo.beginNewTransaction();
        list.regionResized (3, { {}, 1, 100, 10, 20 });
        c.lap ("resize one region");

        juce::Array<int> some;
        // Spreads the picks evenly over the preset: 5,000 samples give a stride of 5, hence 0, 5,
        // up to 4995. With 1,000 samples or fewer the stride is 1 and all are picked.
        for (int i = 0; i < juce::jmin (1000, n); ++i)
            some.add (i * (n / juce::jmin (1000, n)));
        stage.setSelectedRegions (some, true);
        c.lap ("select 1,000 samples");
        undo.beginNewTransaction();
        list.deleteSelectedSamples();
        // The queue is not pumped between the delete and this call, so the question must already
        // be open when deleteSelectedSamples returns.
        answerYes (modals);
        c.lap ("delete them");
        undo.undo();
        c.lap ("undo the delete");
        undo.redo();
        c.lap ("redo the delete");
        // Ends with the deleted samples back in place, which the expected count after the reload
        // relies on.
        undo.undo();
        c.lap ("undo it again");

        some.clearQuick();
        for (int i = 0; i < juce::jmin (500, n); ++i)
            some.add (i);
        stage.setSelectedRegions (some, true);
        list.copySelectedSamples();
        c.lap ("copy 500 samples");
        undo.beginNewTransaction();
        list.pasteSamples();
        c.lap ("paste them");

        {
            auto picture = editor->createComponentSnapshot (editor->getLocalBounds());
            juce::ignoreUnused (picture);
        }
        c.lap ("paint the preset editor");
        editor->showCodeViewer();
        c.lap ("open the XML viewer");
        {
            // What the first paint of the open viewer costs.
            auto picture = editor->createComponentSnapshot (editor->getLocalBounds());
            juce::ignoreUnused (picture);
        }
        c.lap ("paint the editor with the viewer");
        modals.dismissAll();
        c.lap ("close the viewer");

        auto saved = scratch.getChildFile ("walk-saved.obpreset");
        auto xml = processor.getFileManager().getStateAsXml (false);
        if (xml == nullptr || ! xml->writeTo (saved))
        {
            std::fprintf (stderr, "save failed\n");
            return 1;
        }
        c.lap ("save");
        // Unlike the first load, this one runs with the editor open, so its time includes the
        // editor's response to the new preset.
        const auto reloadError = renderer.loadPreset (saved, {}, 300000);
        if (reloadError.isNotEmpty())
        {
            std::fprintf (stderr, "reload failed: %s\n", reloadError.toRawUTF8());
            return 1;
        }
        c.lap ("reload");
        // Counts the children of every group. The default 5,000 samples plus 500 pasted should
        // give 5500; a mismatch is only printed and does not change the exit code.
        std::printf ("  samples after the reload: %d (expected %d)\n",
                     processor.getInstrument().getCachedGroupsTree().isValid() ? [&] {
                         int count = 0;
                         for (const auto& g : processor.getInstrument().getCachedGroupsTree())
                             count += g.getNumChildren();
                         return count; }() : 0,
                     n + juce::jmin (500, n));
        editor->setView (OBEditorView::sampleEditor, true);
        c.lap ("preset editor on the reload");
        // The references panel, modals, list and stage lead into the editor and must not be used
        // after this. The processor, which the editor refers to, is still alive here.
        editor.reset();
        c.lap ("close the editor");
        return 0;
    }
}

int main (int argc, char** argv)
{
    // Must outlive run, whose components and message pumping need JUCE's message manager.
    juce::ScopedJuceInitialiser_GUI gui;
    int groups = 200, perGroup = 25;
    // A fixed name, not a unique one, so the next run finds the samples again.
    auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ob-editor-walk");

    for (int i = 1; i < argc; ++i)
    {
        const auto arg = juce::String::fromUTF8 (argv[i]);
        // Advances i past the value so that the loop does not take it for an option; gives an
        // empty string when the option came last.
        const auto next = [&] { return i + 1 < argc ? juce::String::fromUTF8 (argv[++i]) : juce::String(); };
        const char* const usage = "usage: ob-editor-walk [--groups N] [--per-group N] [--scratch DIR]\n";
        if (OBToolArguments::isHelp (arg))
            return OBToolArguments::usage ("ob-editor-walk", usage, true);
        if (arg == "--groups" || arg == "--per-group")
        {
            if (! OBToolArguments::readInteger (next(), arg == "--groups" ? groups : perGroup, 1, 100000))
                return OBToolArguments::usage ("ob-editor-walk", usage, false, arg + " needs a whole number from 1 to 100000");
        }
        else if (arg == "--scratch" && i + 1 < argc)
            scratch = juce::File::getCurrentWorkingDirectory().getChildFile (next());
        else
            return OBToolArguments::usage ("ob-editor-walk", usage, false,
                                           arg == "--scratch" ? "--scratch needs a folder" : "unknown argument " + arg);
    }

    return run (groups, perGroup, scratch);
}
