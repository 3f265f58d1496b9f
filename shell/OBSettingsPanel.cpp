/*
 * Runs a column of radio-style tab buttons and swaps the screen beside them. A derived constructor
 * calls addTab for its tabs, and the first one is shown at once. Later clicks come in through the
 * button's onClick and end in showTab, which asks the derived createScreen for a component by
 * name. The tab name is therefore the key that ties button, current tab and screen together, and
 * it must match a name createScreen knows.
 */
#include "shell/OBSettingsPanel.h"

#include "shell/OBAdvancedMPESettingsScreen.h"
#include "shell/OBEnginePreferencesScreen.h"
#include "shell/OBGeneralPreferencesScreen.h"
#include "shell/OBMainMIDISettingsScreen.h"
#include "shell/OBSettingsModals.h"
#include "shell/OBVelocitySettingsScreen.h"

OBSettingsPanel::OBSettingsPanel (OBAudioProcessor* p, Geometry g) : processor (p), geometry (g) {}

OBSettingsPanel::~OBSettingsPanel()
{
    // The screen may refer to the tabs' owner while it goes.
    currentScreen.reset();
}

std::unique_ptr<juce::Drawable> OBSettingsPanel::makeIcon (OBSettingsIcons::Icon icon)
{
    auto drawable = std::make_unique<juce::DrawableImage>();
    drawable->setImage (OBSettingsIcons::getImage (icon));
    return drawable;
}

void OBSettingsPanel::addTab (const juce::String& name, std::unique_ptr<juce::Drawable> icon)
{
    auto* button = tabButtons.add (std::make_unique<juce::DrawableButton> (name, juce::DrawableButton::ImageAboveTextLabel));
    button->setImages (icon.get());
    icons.add (std::move (icon));
    button->setRadioGroupId (radioGroup);
    button->setClickingTogglesState (true);
    button->setWantsKeyboardFocus (false);
    // The radio group has switched the states before this runs, so the button that is on is the
    // chosen tab. Clicking the current tab again leaves it on, and showTab then returns early
    // without rebuilding the screen.
    button->onClick = [this]
    {
        for (auto* tab : tabButtons)
            if (tab->getToggleState())
            {
                showTab (tab->getName());
                return;
            }
    };

    addAndMakeVisible (button);
    resized();
    // This reaches the pure virtual createScreen, so tabs can be added from a derived
    // constructor's body but not from this class's own, where the override does not exist yet.
    if (currentScreen == nullptr)
        showTab (name);
}

void OBSettingsPanel::showTab (const juce::String& name)
{
    if (name == currentTabName)
        return;

    currentTabName = name;
    // The old screen is destroyed before its successor is built, so two screens never exist side
    // by side.
    currentScreen.reset();
    currentScreen = createScreen (name);

    if (currentScreen != nullptr)
    {
        ++screensBuilt;
        addAndMakeVisible (*currentScreen);
        // A new screen would otherwise lie in front of the tab buttons added earlier.
        currentScreen->toBack();
        resized();
    }

    for (auto* tab : tabButtons)
        if (tab->getName() == name)
        {
            // Needed when the tab was chosen by code and not by a click. It turns the group's
            // other buttons off, and without a notification it does not come back here through
            // onClick.
            tab->setToggleState (true, juce::dontSendNotification);
            break;
        }
}

void OBSettingsPanel::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (dividerColour));
    g.fillRect (geometry.dividerX, 0, 1, getHeight());
}

void OBSettingsPanel::resized()
{
    for (int i = 0; i < tabButtons.size(); ++i)
    {
        // With a tabTop of 10, three tabs start at y 10, 80 and 150.
        if (verticalTabs)
            tabButtons[i]->setBounds (0, tabSize * i + geometry.tabTop, tabSize, tabSize);
        else
            tabButtons[i]->setBounds (tabSize * i, geometry.tabTop, tabSize, tabSize);
    }

    if (currentScreen != nullptr)
    {
        // A panel 570 wide with an inset of 15 gives 570 - 75 - 15 = 480. While the panel still
        // has no size, as during construction, the limits keep the width at 0 instead of negative.
        const int width = juce::jmax (0, juce::jmax (0, getWidth() - screenLeft) - geometry.screenRightInset);
        currentScreen->setBounds (screenLeft, 0, width, getHeight());
    }
}

//==============================================================================
OBPreferencesPanel::OBPreferencesPanel (OBAudioProcessor* p, OBPreferencesModal* owner)
    : OBSettingsPanel (p, { 0, 0, 72 }), modal (owner)
{
    // The first tab added is the one the dialog opens with.
    addTab ("General", makeIcon (OBSettingsIcons::Icon::general));
    addTab ("Engine", makeIcon (OBSettingsIcons::Icon::engine));
}

std::unique_ptr<juce::Component> OBPreferencesPanel::createScreen (const juce::String& name)
{
    if (name == "General")
        return std::make_unique<OBGeneralPreferencesScreen> (processor, this);
    if (name == "Engine")
        return std::make_unique<OBEnginePreferencesScreen> (processor);
    return nullptr;
}

OBModalManager* OBPreferencesPanel::getModalManager() const
{
    return modal != nullptr ? modal->getModalManager() : nullptr;
}

//==============================================================================
OBPerInstrumentUserSettingsPanel::OBPerInstrumentUserSettingsPanel (OBAudioProcessor* p)
    : OBSettingsPanel (p, { 10, 15, 70 })
{
    addTab ("Main", makeIcon (OBSettingsIcons::Icon::main));
    addTab ("Velocity", makeIcon (OBSettingsIcons::Icon::velocity));
    addTab ("MPE", makeIcon (OBSettingsIcons::Icon::mpe));
}

std::unique_ptr<juce::Component> OBPerInstrumentUserSettingsPanel::createScreen (const juce::String& name)
{
    if (name == "Main")
        return std::make_unique<OBMainMIDISettingsScreen> (*processor);
    if (name == "Velocity")
        return std::make_unique<OBVelocitySettingsScreen> (*processor);
    if (name == "MPE")
        return std::make_unique<OBAdvancedMPESettingsScreen> (*processor);
    return nullptr;
}
