#pragma once

#include <JuceHeader.h>

class OBApplicationProperties;
class OBLabel;
class OBNumericInput;

// The base of the screens inside the settings dialogs' tabs: each fills its
// whole area with the dialogs' grey, nearly opaque. Message thread only.
class OBSettingsScreen : public juce::Component
{
public:
    static constexpr juce::uint32 fillColour = 0xFF555555;
    static constexpr juce::uint8 fillAlpha = 0xF7;

    OBSettingsScreen() = default;

    void paint (juce::Graphics&) override;

    // A screen title: centred, text size 20.
    static void setUpTitle (OBLabel&, const juce::String& text);

    // A row label: right-aligned and vertically centred.
    static void setUpRowLabel (OBLabel&, const juce::String& text);

    // Lays the screen out as a column: the title (25 high, 5 above and 15
    // below it), then the rows, each `rowHeight` high with `gapBelow` under
    // it, then free space.
    static void layOutColumn (juce::Rectangle<int> area, juce::Component& title,
                              const juce::Array<juce::FlexBox*>& rows, float rowHeight, float gapBelow);

    // A settings number: its caption bold at 20, the range with a step of
    // one unit of the last decimal shown, and the double-click value.
    static void setUpInput (OBNumericInput&, const juce::String& caption, double minimum, double maximum,
                            int decimals, double doubleClickValue);

    static constexpr const char* saveDefaultText = "Save as User Default";
    static constexpr const char* restoreFactoryText = "Restore Factory Settings";

protected:
    // Called after a change that was saved at once: when the settings still
    // wait to be saved, they could not be written (a settings folder that
    // cannot be written; the settings file has logged why), and the first
    // time on this screen a message over it says so, since the change then
    // holds only until the program is closed.
    void reportUnsavedSettings (OBApplicationProperties&);

private:
    bool unsavedReported = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBSettingsScreen)
};
