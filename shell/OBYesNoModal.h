#pragma once

#include <functional>
#include "instrument_ui/OBLabel.h"
#include "shell/OBModal.h"

// A question with two buttons. The callback gets true for the yes button and
// runs while the question is still on the stack; the question then closes
// itself. OBModalManager::showYesNo builds it; some callers build it directly
// and show it at a size of their own.
class OBYesNoModal : public OBModal,
                     public juce::Button::Listener
{
public:
    using Callback = std::function<void (bool)>;

    // An empty callback is a caller's mistake: the question then only closes.
    OBYesNoModal (const juce::String& question, const juce::String& yesText, const juce::String& noText,
                  Callback callback);
    ~OBYesNoModal() override;

    void resized() override;
    void buttonClicked (juce::Button*) override;


private:
    OBLabel label;
    juce::TextButton yesButton, noButton;
    Callback callback;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBYesNoModal)
};
