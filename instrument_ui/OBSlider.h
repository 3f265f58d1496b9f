#pragma once

#include <JuceHeader.h>

// The slider behind the preset panel's knobs, the preference screens and the
// numeric input field. On top of the framework slider it snaps dragged values
// (to decimals or to a list of stop points; Shift defeats it while dragging),
// can draw a film-strip skin from one image, and tells its own listeners of
// right-clicks instead of moving or showing the framework's pop-up menu.
// Message thread only.
class OBSlider : public juce::Slider,
                 private juce::Label::Listener,
                 private juce::KeyListener
{
public:
    enum SnapMode
    {
        noSnapping = 0,
        wholeNumbers = 1,
        tenths = 2,
        hundredths = 3,
        thousandths = 4,
        stopPointSnapping = 5
    };

    class Listener : public juce::Slider::Listener
    {
    public:
        ~Listener() override = default;

        // A right button released over the slider (the value has not moved).
        virtual void sliderRightClicked (OBSlider*, const juce::MouseEvent&) = 0;
    };

    OBSlider();
    ~OBSlider() override;

    // Registers with the framework slider's listeners (value changes, drags)
    // and with the right-click listeners, each at most once.
    void addListener (Listener*);
    void removeListener (Listener*);
    using juce::Slider::addListener;
    using juce::Slider::removeListener;

    void setStopPoints (const juce::Array<float>& points);
    const juce::Array<float>& getStopPoints() const noexcept { return stopPoints; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void childrenChanged() override;
    double snapValue (double attemptedValue, DragMode) override;

    // The film-strip frame shown for the current value (0 when no skin).
    int getCustomSkinFrameIndex();

    int snapMode = noSnapping;
    bool shiftDefeatsSnapping = true;
    // Scale of the rotary drawing (inset and line width).
    float drawingScale = 1.0f;

    bool useCustomSkin = false;
    juce::Image customSkinImage;
    int customSkinFrameCount = 0;
    // true: frames side by side from left to right; false: stacked top to bottom.
    bool customSkinHorizontal = false;

    // Set where one field stands for several values (the sample editor's
    // fields over a selection of samples): a typed text for which it answers
    // true tells the listeners of a change even when it reads as the value
    // already shown, so that the value reaches every one of them (the
    // framework only tells of a value that differs). Text it refuses (no
    // number in it) changes nothing.
    std::function<bool (const juce::String&)> isValueText;

    // Sets a value the user asked for (a double-click's default) with an
    // asynchronous notification; with isValueText set, one is sent also for
    // the value already shown.
    void enterValue (double value);

private:
    void labelTextChanged (juce::Label*) override {}
    void editorShown (juce::Label*, juce::TextEditor&) override;
    void editorHidden (juce::Label*, juce::TextEditor&) override;
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;
    // The value the framework would set for `value` is the current one, on
    // a field that tells of such entries (isValueText).
    bool entersCurrentValue (double value) const;
    void tellValueEntered();

    juce::Array<float> stopPoints;
    // The text in the box's editor was changed by the user; Escape closed it
    // (its text is not taken).
    bool entryEdited = false, entryCancelled = false;
    // The listeners added as OBSlider listeners (right-clicks and typed
    // values).
    juce::ListenerList<Listener> sliderListeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBSlider)
};
