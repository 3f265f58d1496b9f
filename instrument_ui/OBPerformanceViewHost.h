#pragma once

#include <JuceHeader.h>

// What the preset's panel needs of the view around it (the main view): the
// bare-bones switch, the offset of the background picture behind a scrolled
// panel, and the MIDI-learn menu for a control. Message thread only.
class OBPerformanceViewHost
{
public:
    virtual ~OBPerformanceViewHost() = default;

    // True while the bare-bones layout is forced: the panel then never scales.
    virtual bool isForcingBarebones() const = 0;

    virtual juce::Point<int> getBackgroundOffset() const = 0;
    // Stores the offset and repaints the whole view, so that the background
    // picture follows the scrolled panel.
    virtual void setBackgroundOffset (juce::Point<int>) = 0;

    // The MIDI-learn menu for a control's element; kind 0 is a knob.
    virtual void showMidiLearnMenu (const juce::ValueTree& element, int controlKind) = 0;

    static constexpr int knobControlKind = 0;
};
