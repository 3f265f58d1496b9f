#pragma once

#include <JuceHeader.h>
#include "instrument_ui/OBLabel.h"
#include "shell/OBModal.h"

class OBOnlineManager;

// Which store account is signed in, with buttons that open its pages on the
// web site already signed in (through the store's single-use code links,
// never the token). The state is read once, when the dialog is built; signed
// out, it shows the two labels alone. Shown at 400 x 210. Message thread only.
class OBMyAccountModal : public OBModal,
                         public juce::Button::Listener
{
public:
    explicit OBMyAccountModal (OBOnlineManager& onlineManager);
    ~OBMyAccountModal() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

    // The page path of each button, "" for any other.
    juce::String getPagePath (const juce::Button*) const;

    static constexpr int preferredWidth = 400, preferredHeight = 210;

private:
    void fitStatusFont();

    OBOnlineManager& onlineManager;
    OBLabel title, status;
    juce::TextButton accountDetailsButton { "ACCOUNT DETAILS", "ACCOUNT DETAILS" },
                     changePasswordButton { "CHANGE PASSWORD", "CHANGE PASSWORD" },
                     deleteAccountButton { "DELETE ACCOUNT", "DELETE ACCOUNT" };
    bool showsButtons = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBMyAccountModal)
};
