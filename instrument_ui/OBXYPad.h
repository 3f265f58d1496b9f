#pragma once

#include "instrument_ui/OBUIElement.h"

#include <atomic>

// A rectangle with a round marker dragged to set two values between 0 and 1
// at once: x from the left edge (0) to the right (1), y from the bottom (0)
// to the top (1). The marker's centre stays half a diameter inside the pad.
// Message thread only.
class OBXYPad : public juce::Component,
                public juce::SettableTooltipClient
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void xyPadValueChanged (OBXYPad*, float x, float y) = 0;
        // A press on the pad, before the value it sets, and its release.
        virtual void xyPadDragStarted (OBXYPad*) {}
        virtual void xyPadDragEnded (OBXYPad*) {}
    };

    OBXYPad();

    // Each value is clamped to 0 .. 1; listeners hear of every change.
    void setValues (float x, float y);
    float getXValue() const noexcept { return xValue; }
    float getYValue() const noexcept { return yValue; }

    void setPadEnabled (bool);

    void setBackgroundColour (juce::Colour);
    void setOutlineColour (juce::Colour);
    void setMarkerFillColour (juce::Colour);
    void setMarkerOutlineColour (juce::Colour);
    void setMarkerDiameter (float);
    float getMarkerDiameter() const noexcept { return markerDiameter; }

    // The marker's area for the current values and size.
    juce::Rectangle<float> getMarkerBounds() const;

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    static constexpr juce::uint8 disabledMarkerAlpha = 0x80;

private:
    void setFromPosition (juce::Point<float>);

    float xValue = 0.5f;
    float yValue = 0.5f;
    float markerDiameter = 10.0f;
    juce::Colour outlineColour { 0xFFFFFFFF };
    juce::Colour backgroundColour { 0xFF808080 };
    juce::Colour markerFillColour { 0x00FFFFFF };
    juce::Colour markerOutlineColour { 0xFFFFFFFF };
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBXYPad)
};

// A preset's `xyPad`: a pad filling the element, writing its position into
// `xValue` and `yValue` without undo and following later changes of those
// and of `enabled` and `visible`.
class OBXYPadUIElement : public OBUIElement,
                         private juce::ValueTree::Listener,
                         private juce::AsyncUpdater,
                         private OBXYPad::Listener
{
public:
    explicit OBXYPadUIElement (const bool* showBounds);
    ~OBXYPadUIElement() override;

    void setValueTree (const juce::ValueTree& element) override;

    OBXYPad& getPad() noexcept { return pad; }

    void resized() override;

private:
    void xyPadValueChanged (OBXYPad*, float x, float y) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void handleAsyncUpdate() override;
    void applyPending();

    OBXYPad pad;
    std::atomic<float> pendingX { 0.0f };
    std::atomic<float> pendingY { 0.0f };
    std::atomic<bool> pendingEnabled { true };
    std::atomic<bool> pendingVisible { true };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBXYPadUIElement)
};
