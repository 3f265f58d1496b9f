#pragma once

#include <JuceHeader.h>
#include "instrument_ui/OBMidiKeyboardComponent.h"
#include "instrument_ui/OBModWheelSlider.h"
#include "instrument_ui/OBPitchBendSlider.h"
#include "instrument_ui/OBVolumeMeter.h"

#include <vector>

class OBAudioProcessor;

// The keyboard with its wheels and the level meter on one processor, set up
// as the main view sets them up (black keys 0xff555555, computer-keyboard
// input after the setting, tints and scroll after the loaded preset) and laid
// out in one row: meter, pitch-bend wheel, modulation wheel, keyboard. Used by
// the shot tool and its window.
//
// Message thread only.
class OBKeyboardPreview : public juce::Component
{
public:
    static constexpr int margin = 10;
    static constexpr int gap = 5;
    static constexpr int meterWidth = 15;
    static constexpr int minimumWheelWidth = 20;

    explicit OBKeyboardPreview (OBAudioProcessor& processor);
    ~OBKeyboardPreview() override;

    // After a preset load: the tints from its ranges (or its mapped notes),
    // and the keyboard scrolled to the notes its samples cover.
    void refreshFromPreset();

    // Picks up the wheels' state and the levels now rather than at the next
    // timer ticks.
    void pollNow();

    void paint (juce::Graphics&) override;
    void resized() override;

    OBAudioProcessor& processor;
    OBMidiKeyboardComponent keyboard;
    OBPitchBendSlider pitchBendWheel;
    OBModWheelSlider modWheel;
    OBVolumeMeter levelMeter;

private:
    void scrollToMappedNotes();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBKeyboardPreview)
};
