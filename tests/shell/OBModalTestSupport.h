#pragma once

// A host component with a modal manager, a dialog that records what happens
// to it, and helpers to reach the buttons and editors inside a dialog.
#include <JuceHeader.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "shell/OBModal.h"
#include "shell/OBModalManager.h"
#include "support/OBMouseEvents.h"

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace obtest
{
    using EventLog = std::vector<std::string>;

    // Logs "shown NAME" and "dismissed NAME"; answers backdrop clicks with
    // `closes`; `onDismissed` runs inside modalDismissed().
    class RecordingModal : public OBModal
    {
    public:
        RecordingModal (std::string modalName, EventLog& eventLog, bool closesOnBackdrop = true)
            : name (std::move (modalName)), log (eventLog), closes (closesOnBackdrop) {}

        bool closesOnBackgroundClick() override { return closes; }
        void modalShown() override { log.push_back ("shown " + name); }
        void modalDismissed() override
        {
            log.push_back ("dismissed " + name);
            if (onDismissed)
                onDismissed();
        }

        // What the dialog's own close button does.
        void closeFromOwnButton() { dismissSelf(); }

        std::string name;
        EventLog& log;
        bool closes;
        std::function<void()> onDismissed;
    };

    // Stands in for the editor: the manager covers it.
    struct ModalHost : public juce::Component
    {
        ModalHost()
        {
            addChildComponent (manager); // hidden until a dialog is shown
            setSize (812, 375);
        }
        void resized() override { manager.setBounds (getLocalBounds()); }

        // A click on the backdrop, outside every dialog.
        void clickBackdrop() { OBMouseEvents::click (manager, { 1.0f, 1.0f }); }

        OBModalManager manager;
    };

    template <typename Type>
    Type* findChild (juce::Component& parent, const std::function<bool (Type&)>& matches = {})
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* typed = dynamic_cast<Type*> (child))
                if (! matches || matches (*typed))
                    return typed;
            if (auto* deeper = findChild<Type> (*child, matches))
                return deeper;
        }
        return nullptr;
    }

    inline juce::Button* findButton (juce::Component& parent, const juce::String& text)
    {
        return findChild<juce::Button> (parent, [&] (juce::Button& b) { return b.getButtonText() == text; });
    }

    // Runs the message loop until `done`, for at most a few seconds.
    inline bool pumpMessagesUntil (const std::function<bool()>& done)
    {
        for (int i = 0; i < 2000 && ! done(); ++i)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
        return done();
    }
}
