/*
 * Builds the two settings dialogs and closes them from a button of their own. A static show makes
 * a dialog in a shared pointer and gives it to the manager at its default size. The derived
 * constructor has by then put its panel in through addPanel, so resized has something to fill the
 * dialog with. A click on the close button goes back to that same manager.
 */
#include "shell/OBSettingsModals.h"

#include "shell/OBModalManager.h"

OBSettingsModal::OBSettingsModal (OBAudioProcessor* p) : processor (p)
{
    setPanelColour (darkPanelColour, settingsPanelAlpha);

    const auto icon = OBSettingsIcons::getImage (OBSettingsIcons::Icon::close);
    closeButton.setImages (false, true, true,
                           icon, 1.0f, juce::Colours::transparentBlack,
                           icon, 0.8f, juce::Colours::transparentBlack,
                           icon, 0.3f, juce::Colours::transparentBlack);
}

OBSettingsModal::~OBSettingsModal()
{
    closeButton.removeListener (this);
}

void OBSettingsModal::addPanel (juce::Component& p)
{
    panel = &p;
    addAndMakeVisible (p);
    // Added after the panel, the button lies above it and gets the clicks where the two overlap.
    closeButton.addListener (this);
    addAndMakeVisible (closeButton);
}

void OBSettingsModal::buttonClicked (juce::Button* button)
{
    if (button != &closeButton || isDismissed())
        return;
    if (auto* manager = getModalManager())
    {
        // Holds the dialog until this handler returns, since the button being clicked is its
        // member and the dismissal may release it.
        const auto self = keepAlive();
        manager->dismissModal (this);
    }
}

void OBSettingsModal::resized()
{
    if (panel != nullptr)
        panel->setBounds (getLocalBounds());
    // At a width of 650 the button spans x 622 to 640, leaving 10 at the right as at the top.
    closeButton.setBounds (getWidth() - closeButtonRightOffset, closeButtonTop, closeButtonSize, closeButtonSize);
}

//==============================================================================
OBPreferencesModal::OBPreferencesModal (OBAudioProcessor* p) : OBSettingsModal (p), panel (p, this)
{
    addPanel (panel);
}

std::shared_ptr<OBPreferencesModal> OBPreferencesModal::show (OBModalManager& manager, OBAudioProcessor& p)
{
    auto modal = std::make_shared<OBPreferencesModal> (&p);
    manager.showModal (modal, defaultWidth, defaultHeight, true);
    return modal;
}

OBPerInstrumentUserSettingsModal::OBPerInstrumentUserSettingsModal (OBAudioProcessor* p)
    : OBSettingsModal (p), panel (p)
{
    addPanel (panel);
}

std::shared_ptr<OBPerInstrumentUserSettingsModal> OBPerInstrumentUserSettingsModal::show (OBModalManager& manager,
                                                                                         OBAudioProcessor& p)
{
    auto modal = std::make_shared<OBPerInstrumentUserSettingsModal> (&p);
    manager.showModal (modal, defaultWidth, defaultHeight, true);
    return modal;
}
