#pragma once

// The preset editor over a whole processor playing a small preset of
// generated samples, with the dialogs answered by the test and the panel's
// timer ticked by hand.
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "model/OBIdentifiers.h"
#include "model/OBTreeHelpers.h"
#include "processor/OBLogger.h"
#include "sample_editor/OBSampleEditor.h"
#include "shell/OBModalManager.h"
#include "shell/OBYesNoModal.h"
#include "support/OBEngineTestSupport.h"
#include "../shell/OBModalTestSupport.h"

namespace obtest
{
    namespace sid = OBIdentifiers;

    struct PanelFixture
    {
        explicit PanelFixture (const juce::String& name) : engine ("editor_" + name) {}

        ~PanelFixture()
        {
            panel.reset();
            engine.processor->getFileManager().stopLoadingThread (5000);
        }

        // Loads the preset (samples named in it are written first) and
        // builds the panel, hidden, at the editor's size.
        bool load (const juce::String& body, const juce::StringArray& sampleFiles = { "a.wav", "b.wav", "c.wav", "d.wav" },
                   int frames = 2000)
        {
            for (const auto& s : sampleFiles)
                engine.writeSample (s, frames);
            if (! engine.load (body))
                return false;

            OBSampleEditor::EditorCommands commands;
            commands.setView = [this] (int view, bool force) { calls.add ("setView " + juce::String (view) + (force ? " force" : "")); };
            commands.openPresetFile = [this] { calls.add ("openPresetFile"); };
            commands.savePresetAs = [this] { calls.add ("savePresetAs"); };
            commands.showCodeViewer = [this] { calls.add ("showCodeViewer"); };
            commands.showSequenceManager = [this] { calls.add ("showSequenceManager"); };
            panel = std::make_unique<OBSampleEditor> (*engine.processor, modals, commands);
            panel->stopTimer();
            panel->setBounds (0, 0, 1024, 668);
            modals.setBounds (0, 0, 1024, 668);
            panel->refresh();
            return true;
        }

        OBSampleEditorGroupListBox& groupList() { return panel->getGroupList(); }
        OBSampleEditorSampleListBox& sampleList() { return panel->getSampleList(); }
        juce::ValueTree groups() { return engine.instrument().getCachedGroupsTree(); }
        juce::ValueTree group (int ordinal) { return getChildOfTypeAtIndex (groups(), sid::group, ordinal); }
        juce::UndoManager& undo() { return engine.processor->getUndoManager(); }

        void selectGroups (std::initializer_list<int> rows)
        {
            juce::SparseSet<int> set;
            for (auto r : rows)
                set.addRange ({ r, r + 1 });
            groupList().getTable().setSelectedRows (set);
        }

        void selectTableRows (std::initializer_list<int> rows)
        {
            juce::SparseSet<int> set;
            for (auto r : rows)
                set.addRange ({ r, r + 1 });
            sampleList().getTable().setSelectedRows (set);
        }

        void showTable()
        {
            auto& bar = sampleList().getMenuBar();
            bar.buttonClicked (&bar.tableViewButton);
        }

        // The open question's text, or empty when none is shown.
        juce::String question()
        {
            auto* modal = modals.getCurrentYesNoModal();
            if (modal == nullptr || ! modals.hasModals())
                return {};
            auto* label = findChild<juce::Label> (*modal);
            return label != nullptr ? label->getText() : juce::String();
        }

        void answer (bool yes)
        {
            auto* modal = modals.getCurrentYesNoModal();
            ASSERT_NE (modal, nullptr);
            modal->buttonClicked (findButton (*modal, yes ? "Yes" : "No"));
        }

        // The `path` attributes of the sample list's rows.
        juce::StringArray rowPaths()
        {
            juce::StringArray paths;
            for (const auto& s : sampleList().getRows())
                paths.add (s[sid::path].toString());
            return paths;
        }

        // Runs the message loop until the engine's sound of the sample has
        // its audio and has been handed to the sampler (it then leaves the
        // file manager's waiting sounds).
        bool soundLoaded (const juce::ValueTree& sample)
        {
            return OBOfflineRender::pumpUntil ([this, sample]
                                               {
                                                   if (engine.processor->getFileManager().getNumWaitingSounds() != 0)
                                                       return false;
                                                   for (auto* g : engine.instrument().getGroups())
                                                       if (auto sound = g->getSoundForSample (sample))
                                                           return sound->isFileLoaded();
                                                   return false;
                                               },
                                               10000);
        }

        EngineFixture engine;
        OBModalManager modals;
        juce::StringArray calls;
        std::unique_ptr<OBSampleEditor> panel;
    };

    // How often the log holds a text (info lines need detailed logging).
    inline int countInLog (const juce::String& text)
    {
        const auto log = OBLogger::getInstance()->getLogText();
        int n = 0;
        for (int i = log.indexOf (text); i >= 0; i = log.indexOf (i + 1, text))
            ++n;
        return n;
    }
}
