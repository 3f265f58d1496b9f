#pragma once

#include "instrument_ui/OBLabel.h"
#include "shell/OBModal.h"

class OBAudioProcessor;

// The greeting of a first start. A backdrop click never closes it; "NEXT"
// does, and leaving the stack (by "NEXT" or because another dialog replaces
// every one) opens the store's sign-in dialog in its welcome flow.
class OBWelcomeModal : public OBModal,
                       public juce::Button::Listener
{
public:
    explicit OBWelcomeModal (OBAudioProcessor& processor);
    ~OBWelcomeModal() override;

    void modalDismissed() override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

    static constexpr int defaultWidth = 320, defaultHeight = 300;
    static constexpr juce::uint8 welcomePanelAlpha = 0xfc;
    static const char* const welcomeText;

private:
    OBAudioProcessor& processor;
    OBLabel label;
    juce::TextButton nextButton { "NEXT" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBWelcomeModal)
};
