/*
 * Lines up the level meter, the two wheels and the keyboard, and binds them to one processor's
 * keyboard state, pitch-bend state and output levels. The processor is held by reference, so it
 * must outlive this component. The scroll position depends on both the preset and the keyboard's
 * width, which is why refreshFromPreset and resized each end by working it out again.
 */
#include "instrument_ui/OBKeyboardPreview.h"

#include "instrument_ui/OBKeyboardColorRange.h"
#include "model/OBInstrument.h"
#include "processor/OBAudioProcessor.h"

OBKeyboardPreview::OBKeyboardPreview (OBAudioProcessor& p)
    : processor (p),
      keyboard (p.getKeyboardState()),
      pitchBendWheel (p.getPitchBendState()),
      modWheel (p.getPitchBendState()),
      levelMeter (p.getEngineStatus().leftLevel, p.getEngineStatus().rightLevel)
{
    keyboard.setColour (juce::MidiKeyboardComponent::blackNoteColourId, juce::Colour (0xff555555u));
    keyboard.setComputerKeyboardEnabled (processor.getOnscreenKeyboardRespondsToComputerKeyboard());

    for (auto* c : std::initializer_list<juce::Component*> { &levelMeter, &pitchBendWheel, &modWheel, &keyboard })
        addAndMakeVisible (c);

    refreshFromPreset();
}

OBKeyboardPreview::~OBKeyboardPreview() = default;

void OBKeyboardPreview::refreshFromPreset()
{
    auto& instrument = processor.getInstrument();
    OBKeyboardColorRange::refreshKeyboard (keyboard, instrument.getUiTree(), &processor.getUndoManager(),
                                           [&instrument] (int note) { return instrument.isNoteMapped (note); });
    scrollToMappedNotes();
}

void OBKeyboardPreview::scrollToMappedNotes()
{
    auto& instrument = processor.getInstrument();
    keyboard.showMappedNotes ([&instrument] (int note) { return instrument.isNoteMapped (note); });
}

void OBKeyboardPreview::pollNow()
{
    pitchBendWheel.setValue (processor.getPitchBendState().getPitchBend(), false);
    // No notification is sent: the value comes from the processor, so the slider's listeners need
    // not report it back.
    modWheel.setValue ((double) processor.getPitchBendState().getModWheel(), juce::dontSendNotification);
    // Runs the meter's own tick by hand, the same update its timer would make.
    levelMeter.timerCallback();
}

void OBKeyboardPreview::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff2b2b2bu));
}

void OBKeyboardPreview::resized()
{
    auto area = getLocalBounds().reduced (margin);
    // The wheels follow the key width, rounded down, but never get narrower than the minimum: keys
    // 16 wide give 20, keys 24.7 wide give 24.
    const int wheelWidth = juce::jmax (minimumWheelWidth, (int) keyboard.getKeyWidth());

    // Each removeFromLeft shrinks the area, so the order of these calls is the order on screen and
    // the keyboard gets what is left. At 600 wide with 20 pixel wheels, 580 remain inside the
    // margins, 70 go to meter, wheels and gaps, and the keyboard gets 510.
    levelMeter.setBounds (area.removeFromLeft (meterWidth));
    area.removeFromLeft (gap);
    pitchBendWheel.setBounds (area.removeFromLeft (wheelWidth));
    area.removeFromLeft (gap);
    modWheel.setBounds (area.removeFromLeft (wheelWidth));
    area.removeFromLeft (gap);
    keyboard.setBounds (area);

    // How far the keyboard scrolls depends on its width.
    scrollToMappedNotes();
}
