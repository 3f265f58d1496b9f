#include "shell/OBModal.h"
#include "shell/OBModalManager.h"
#include "instrument_ui/OBLabel.h"
#include "shell/OBEmbeddedFonts.h"

OBModal::OBModal() = default;

OBModal::~OBModal()
{
    dismissed = true;
}

bool OBModal::closesOnBackgroundClick()
{
    return closeOnBackgroundClick;
}

void OBModal::showMessage (const juce::String& text)
{
    if (auto* manager = getModalManager())
        manager->showMessage (text);
}

OBModalManager* OBModal::getModalManager() const noexcept
{
    return modalManager.getComponent();
}

juce::Colour OBModal::titleColour()
{
    return juce::Colour::fromFloatRGBA (0.1f, 0.1f, 0.1f, 0.9f);
}

void OBModal::makeTitle (OBLabel& label, const juce::String& text, float fontHeight)
{
    label.setText (text, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.weight = OBEmbeddedFonts::bold;
    label.fixedFontHeight = fontHeight;
    label.setColour (juce::Label::textColourId, titleColour());
    label.updateFont();
}

void OBModal::dismissSelf()
{
    if (dismissed)
        return;
    if (auto* manager = getModalManager())
        manager->dismissModal (this);
}

std::shared_ptr<OBModal> OBModal::keepAlive()
{
    return weak_from_this().lock();
}

void OBModal::setPanelColour (juce::uint32 colour, juce::uint8 alpha) noexcept
{
    panel = juce::Colour (colour).withAlpha (alpha);
}

void OBModal::paint (juce::Graphics& g)
{
    if (panel.isTransparent())
        return;
    g.setColour (panel);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), cornerSize);
}

juce::Rectangle<int> OBModal::getInsetArea() const
{
    return { inset, inset, juce::jmax (0, getWidth() - 2 * inset), juce::jmax (0, getHeight() - 2 * inset) };
}
