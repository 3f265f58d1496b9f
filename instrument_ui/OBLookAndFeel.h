#pragma once

#include <JuceHeader.h>

// The program's appearance: the framework's version-4 look (dark scheme) with
// flat, square-cornered buttons, combo boxes and tooltips, half-transparent
// black surfaces, the embedded Work Sans fonts for button, combo-box,
// slider-box and tab texts, and controls that fade when disabled (itself or
// through a parent). Message thread only.
class OBLookAndFeel : public juce::LookAndFeel_V4
{
public:
    // The colours this look-and-feel puts over the framework's (ARGB).
    struct ColourEntry
    {
        int colourId;
        juce::uint32 argb;
    };
    static const std::vector<ColourEntry>& getColourTable();

    static constexpr juce::uint32 surfaceColour = 0x8C000000;    // black at alpha 0.55
    static constexpr juce::uint32 tooltipTextColour = 0xFF454545; // grey 0.27
    static constexpr float maximumTooltipWidth = 400.0f;
    static constexpr float tooltipFontHeight = 13.0f;

    OBLookAndFeel();
    ~OBLookAndFeel() override;

    // The alpha factor a button draws with: 1 when enabled, otherwise its own
    // disabled opacity (text buttons of ours) or 0.5.
    static float getButtonAlphaFactor (const juce::Button&);

    // A button surface: saturation x 1.3 (capped) with keyboard focus, else
    // x 0.9; alpha times the factor; then a contrast of 0.2 when down or 0.05
    // when only highlighted.
    static juce::Colour getButtonSurfaceColour (juce::Colour background, bool focused, float alphaFactor,
                                                bool highlighted, bool down);

    // The look-and-feel's button surface in the button's on or off colour
    // (by its toggle state), for buttons that paint themselves.
    static void drawToggleSurface (juce::Graphics&, juce::Button&, bool highlighted, bool down);

    // The height of button and combo-box texts for a control of this height.
    static float getControlFontHeight (int controlHeight);

    // A plain font in this look-and-feel's default typeface.
    juce::Font getDefaultTypefaceFont (float height);

    // The system font a font names, drawing the characters it lacks from
    // another installed font that has them (as the embedded faces do).
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    //  Buttons
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    //  Image buttons
    void drawImageButton (juce::Graphics&, juce::Image*, int imageX, int imageY, int imageW, int imageH,
                          const juce::Colour& overlayColour, float imageOpacity, juce::ImageButton&) override;

    //  Pop-up menus
    void drawPopupMenuBackgroundWithOptions (juce::Graphics&, int width, int height,
                                             const juce::PopupMenu::Options&) override;

    //  Combo boxes
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    void drawComboBoxTextWhenNothingSelected (juce::Graphics&, juce::ComboBox&, juce::Label&) override;

    //  Sliders
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;

    //  Text boxes: those of the framework's alert windows are drawn as fields
    //  on the combo-box surface with this look's text-box outline; every other
    //  text box as the framework draws it.
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    //  Tooltips
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    //  Tab bars
    void drawTabButton (juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBLookAndFeel)
};

// Gives the first text box of a framework alert window (the file chooser's
// "New Folder" name, for one) the keyboard focus when the alert first takes
// it: the framework hands it to the alert's first button, where typed letters
// go nowhere. Later focus moves inside the alert are left alone. Message
// thread only; lives beside the program's look-and-feel.
class OBAlertFieldFocus : private juce::FocusChangeListener
{
public:
    OBAlertFieldFocus();
    ~OBAlertFieldFocus() override;

private:
    void globalFocusChanged (juce::Component* focusedComponent) override;

    juce::Component::SafePointer<juce::AlertWindow> lastAlert;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBAlertFieldFocus)
};
