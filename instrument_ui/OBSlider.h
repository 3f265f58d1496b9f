#pragma once

#include <JuceHeader.h>

// The slider behind the preset panel's knobs, the preference screens and the
// numeric input field. On top of the framework slider it snaps dragged values
// (to decimals or to a list of stop points; Shift defeats it while dragging),
// can draw a film-strip skin from one image, and tells its own listeners of
// right-clicks instead of moving or showing the framework's pop-up menu.
// Message thread only.
class OBSlider : public juce::Slider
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
    void paint (juce::Graphics&) override;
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

private:
    juce::Array<float> stopPoints;
    juce::ListenerList<Listener> rightClickListeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBSlider)
};
