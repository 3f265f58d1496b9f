#pragma once

#include "instrument_ui/OBLabel.h"
#include "shell/OBModal.h"

// A message with one "OK" button (shown by OBModalManager::showMessage).
// A long text is fitted into the label; the dialog keeps its size.
class OBSimpleMessageModal : public OBModal,
                             public juce::Button::Listener
{
public:
    explicit OBSimpleMessageModal (const juce::String& message);
    ~OBSimpleMessageModal() override;

    void resized() override;
    void buttonClicked (juce::Button*) override;
    // Return answers the message as "OK" does, also from the panel itself.
    bool keyPressed (const juce::KeyPress&) override;

private:
    OBLabel label;
    juce::TextButton okButton { "OK" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBSimpleMessageModal)
};
