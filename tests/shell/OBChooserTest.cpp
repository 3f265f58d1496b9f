#include <gtest/gtest.h>
#include "processor/OBOfflineRender.h"
#include "shell/OBChooser.h"

// A host closes the plug-in's window, or the project, while the system's
// chooser is open in it: the chooser and its dialog go with the window at
// once. The dialog was left to the framework's modal list, which freed it,
// a member of the chooser, when the library was unloaded before the list
// had caught up: the host crashed ("free(): invalid pointer").
TEST (OBChooser, AChooserOpenInAWindowThatGoesGoesWithIt)
{
    auto& modals = *juce::ModalComponentManager::getInstance();
    ASSERT_EQ (modals.getNumModalComponents(), 0);

    int answers = 0;
    auto window = std::make_unique<juce::Component>();
    window->setSize (800, 600);
    OBChooser::Request request;
    request.title = "Select a MIDI (.mid) file...";
    request.parent = window.get();
    OBChooser::get().launch (request, [&answers] (const juce::Array<juce::URL>&) { ++answers; });
    ASSERT_EQ (modals.getNumModalComponents(), 1) << "the system's chooser did not open";

    juce::Component::SafePointer<juce::Component> dialog (modals.getModalComponent (0));
    window.reset();
    EXPECT_EQ (dialog.getComponent(), nullptr) << "the chooser's dialog outlived the window it was drawn in";
    OBOfflineRender::pumpUntil ([&] { return modals.getNumModalComponents() == 0; }, 2000);
    EXPECT_EQ (modals.getNumModalComponents(), 0) << "the chooser's dialog is still modal";
    EXPECT_EQ (answers, 0) << "no answer goes to what asked, which is gone";

    // The next chooser opens and answers as before.
    auto next = std::make_unique<juce::Component>();
    request.parent = next.get();
    OBChooser::get().launch (request, [&answers] (const juce::Array<juce::URL>& chosen) { answers += chosen.isEmpty() ? 10 : 100; });
    ASSERT_EQ (modals.getNumModalComponents(), 1);
    modals.getModalComponent (0)->exitModalState (0);
    OBOfflineRender::pumpUntil ([&] { return answers != 0 && modals.getNumModalComponents() == 0; }, 2000);
    EXPECT_EQ (answers, 10);
    next.reset();
    OBOfflineRender::pumpUntil ([] { return false; }, 50);
}
