// The keyboard row as a picture: two colour ranges, two highlighted keys,
// one key down, both wheels off centre and a clipping meter.
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "instrument_ui/OBKeyboardPreview.h"
#include "support/OBGoldenImage.h"
#include "support/OBModelTestSupport.h"

TEST (OBKeyboardGoldenTest, RangesHighlightsWheelsAndMeter)
{
    obtest::ModelFixture fixture;
    fixture.load (R"(<Ombrellophone><ui><keyboard>
        <color loNote="C2" hiNote="B2" color="#E07020"/>
        <color loNote="60" hiNote="76" color="#2070E0"/>
      </keyboard></ui></Ombrellophone>)");
    auto& processor = *fixture.processor;

    // The left level lies above 1.0 and the right one below it, so one picture holds both states
    // of the meter.
    processor.getEngineStatus().leftLevel = 1.2f;
    processor.getEngineStatus().rightLevel = 0.6f;
    processor.getPitchBendState().pitchWheelMoved (1, 0.5f);
    processor.getPitchBendState().modWheelMoved (1, 0.75f);
    processor.getKeyboardState().noteOn (1, 62, 1.0f);

    OBKeyboardPreview preview (processor);
    // Both notes lie in the second range, 60 to 76, as does the held key 62, so their marks are
    // seen within a coloured range.
    preview.keyboard.highlightedNotes[64] = true;
    preview.keyboard.highlightedNotes[70] = true;
    preview.setSize (860, 140);
    preview.keyboard.setLowestVisibleKey (36);
    // Polls after all the state is set, so that the picture shows it.
    preview.pollNow();

    EXPECT_TRUE (obComponentMatchesGolden (preview, 860, 140, "keyboard_row"));

    // Releases the key on the channel it was pressed on.
    processor.getKeyboardState().allNotesOff (1);
}
