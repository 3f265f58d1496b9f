#pragma once

// A processor with an editor, as a window opens it, on presets the test
// writes. The editor is built as the processor's active one.
#include <JuceHeader.h>
#include <gtest/gtest.h>
#include <memory>

#include "files/OBFileManager.h"
#include "processor/OBAudioProcessor.h"
#include "shell/OBAudioProcessorEditor.h"
#include "support/OBMessagePump.h"
#include "support/OBProcessorTestSupport.h"
#include "support/OBScratchFolder.h"
#include "OBModalTestSupport.h"

namespace obtest
{
    struct EditorRig
    {
        // The welcome dialog is taken as seen unless a test wants it.
        explicit EditorRig (bool welcomeSeen = true)
        {
            if (welcomeSeen)
                writeGlobalSettings ({ { "welcomeScreenAlreadyShown", "1" } });
            else
                removeGlobalSettings();
            processor = std::make_unique<OBAudioProcessor>();
            processor->stopTimer();
        }

        ~EditorRig()
        {
            editor.reset();
            processor.reset();
            removeGlobalSettings();
        }

        OBFileManager& fm() { return processor->getFileManager(); }

        // A preset with the given `ui` attributes, the controls of its tab
        // and `groups` attributes; its one sample need not exist.
        juce::File preset (const juce::String& name, const juce::String& uiAttributes = {},
                           const juce::String& groupsAttributes = {}, const juce::String& tabChildren = {})
        {
            const auto xml = "<Ombrellophone><ui " + uiAttributes + "><tab name=\"main\">" + tabChildren + "</tab></ui>"
                             "<groups " + groupsAttributes + "><group><sample path=\"missing.wav\" loNote=\"48\""
                             " hiNote=\"72\" rootNote=\"60\"/></group></groups></Ombrellophone>";
            return scratch.write (name, xml);
        }

        // Loads the preset as the user opens it and waits until it is in.
        void load (const juce::File& file, const juce::Array<juce::URL>& libraryPresets = {},
                   const juce::URL& library = {})
        {
            fm().getLoadState().status = OBLoadingProgress::idle;
            ASSERT_TRUE (fm().loadPresetFile (juce::URL (file), library.isEmpty() ? juce::URL (file) : library,
                                              libraryPresets, false, OBLoadOrigin::user).loaded);
            ASSERT_TRUE (pumpMessagesUntil ([this] { return fm().getLoadState().status.load() == OBLoadingProgress::complete; }));
            obDispatchPendingMessages();
        }

        // The editor as a window opens it, after one of width x height
        // (0 x 0: none before) that showed the view.
        OBAudioProcessorEditor& open (int width = 0, int height = 0, int view = 1)
        {
            editor.reset();
            auto& state = processor->editorViewState;
            state.width = state.firstScreenWidth = width;
            state.height = state.firstScreenHeight = height;
            state.currentScreen = view;
            editor.reset (dynamic_cast<OBAudioProcessorEditor*> (processor->createEditorIfNeeded()));
            return *editor;
        }

        std::unique_ptr<OBAudioProcessor> processor;
        std::unique_ptr<OBAudioProcessorEditor> editor;
        OBScratchFolder scratch;
    };
}
