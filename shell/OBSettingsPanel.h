#pragma once

#include <JuceHeader.h>
#include <memory>

#include "resources/OBSettingsIcons.h"

class OBAudioProcessor;
class OBModalManager;
class OBPreferencesModal;

// A column of icon tabs at the left and the screen of the chosen tab beside
// it. A screen is built when its tab is shown and destroyed when another
// tab is shown or the panel goes; screens read their values when built.
//
// The tab buttons form one radio group; a click shows the first tab whose
// button is on. Derived panels add their tabs from their constructors and
// build the screens in createScreen. Message thread only.
class OBSettingsPanel : public juce::Component,
                        public juce::Button::Listener
{
public:
    // Where a derived panel puts its tabs, its screen and its divider.
    struct Geometry
    {
        int tabTop = 0;            // the first tab's y
        int screenRightInset = 0;  // kept free right of the screen
        int dividerX = 72;
    };

    static constexpr int screenLeft = 75;
    static constexpr int radioGroup = 1;
    static constexpr juce::uint32 dividerColour = 0xFF808080;

    OBSettingsPanel (OBAudioProcessor*, Geometry);
    ~OBSettingsPanel() override;

    // Appends a tab button named after the tab; shows the tab if no screen
    // is shown yet.
    void addTab (const juce::String& name, std::unique_ptr<juce::Drawable> icon);

    // Shows the named tab (nothing happens when it is shown already).
    void showTab (const juce::String& name);

    // A new screen for the tab name, or null for a name it does not know.
    virtual std::unique_ptr<juce::Component> createScreen (const juce::String& name) = 0;

    const juce::String& getCurrentTabName() const noexcept { return currentTabName; }
    juce::Component* getCurrentScreen() const noexcept { return currentScreen.get(); }
    int getNumTabs() const noexcept { return tabButtons.size(); }
    juce::DrawableButton* getTabButton (int index) const noexcept { return tabButtons[index]; }
    // How many screens this panel has built.
    int getScreensBuilt() const noexcept { return screensBuilt; }

    void buttonClicked (juce::Button*) override {}
    void paint (juce::Graphics&) override;
    void resized() override;

    // A tab icon as a drawable of the picture's size.
    static std::unique_ptr<juce::Drawable> makeIcon (OBSettingsIcons::Icon);

protected:
    OBAudioProcessor* const processor;

private:
    const Geometry geometry;
    juce::String currentTabName;
    std::unique_ptr<juce::Component> currentScreen;
    juce::OwnedArray<juce::DrawableButton> tabButtons;
    juce::OwnedArray<juce::Drawable> icons;
    const int tabSize = 70;
    const bool verticalTabs = true;
    int screensBuilt = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBSettingsPanel)
};

// The program's preferences: "General" and "Engine".
class OBPreferencesPanel : public OBSettingsPanel
{
public:
    OBPreferencesPanel (OBAudioProcessor*, OBPreferencesModal* owner);

    std::unique_ptr<juce::Component> createScreen (const juce::String& name) override;

    // The owning dialog's manager (null before it is shown or without one).
    OBModalManager* getModalManager() const;

private:
    OBPreferencesModal* const modal;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBPreferencesPanel)
};

// The instance's MIDI input settings: "Main", "Velocity" and "MPE".
class OBPerInstrumentUserSettingsPanel : public OBSettingsPanel
{
public:
    explicit OBPerInstrumentUserSettingsPanel (OBAudioProcessor*);

    std::unique_ptr<juce::Component> createScreen (const juce::String& name) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBPerInstrumentUserSettingsPanel)
};
