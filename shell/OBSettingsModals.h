#pragma once

#include "shell/OBModal.h"
#include "shell/OBSettingsPanel.h"

class OBAudioProcessor;
class OBModalManager;

// The shape both settings dialogs share: a nearly opaque grey panel filled
// by a tabbed settings panel, with a close button at the top right. The
// backdrop closes it too. Message thread only.
class OBSettingsModal : public OBModal,
                        public juce::Button::Listener
{
public:
    static constexpr juce::uint8 settingsPanelAlpha = 0xF7;
    static constexpr int closeButtonSize = 18;
    static constexpr int closeButtonRightOffset = 28, closeButtonTop = 10;

    ~OBSettingsModal() override;

    void buttonClicked (juce::Button*) override;
    void resized() override;
    void modalDismissed() override {}

    juce::ImageButton& getCloseButton() noexcept { return closeButton; }

protected:
    explicit OBSettingsModal (OBAudioProcessor*);

    // Adds the panel and then the close button above it; call once from
    // the derived constructor.
    void addPanel (juce::Component& panel);

    OBAudioProcessor* const processor;

private:
    juce::ImageButton closeButton;
    juce::Component* panel = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBSettingsModal)
};

// The program's preferences dialog. Its members go before the base's, so
// the panel (and its screen) is destroyed before the close button.
class OBPreferencesModal : public OBSettingsModal
{
public:
    static constexpr int defaultWidth = 650, defaultHeight = 260;

    explicit OBPreferencesModal (OBAudioProcessor*);

    // Opens a new one over the dialogs shown already, at its size.
    static std::shared_ptr<OBPreferencesModal> show (OBModalManager&, OBAudioProcessor&);

    OBPreferencesPanel& getPanel() noexcept { return panel; }

private:
    OBPreferencesPanel panel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBPreferencesModal)
};

// The instance's MIDI input settings dialog.
class OBPerInstrumentUserSettingsModal : public OBSettingsModal
{
public:
    static constexpr int defaultWidth = 570, defaultHeight = 278;

    explicit OBPerInstrumentUserSettingsModal (OBAudioProcessor*);

    // Opens a new one over the dialogs shown already, at its size.
    static std::shared_ptr<OBPerInstrumentUserSettingsModal> show (OBModalManager&, OBAudioProcessor&);

    OBPerInstrumentUserSettingsPanel& getPanel() noexcept { return panel; }

private:
    OBPerInstrumentUserSettingsPanel panel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBPerInstrumentUserSettingsModal)
};
