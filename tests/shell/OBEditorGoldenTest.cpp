#include <gtest/gtest.h>

#include "support/OBGoldenImage.h"
#include "OBEditorTestSupport.h"
#include "OBShotEditor.h"

// The whole editor on a small preset: at the design size, with the header's
// TUNE and the wheels, and narrower than 812, without them and with the
// panel scrolling.
TEST (OBEditorGolden, MainViewAtTwoWidths)
{
    struct Case { int width, height; const char* golden; };
    for (const auto c : { Case { 812, 375, "editor-main" }, Case { 700, 400, "editor-main-narrow" } })
    {
        SCOPED_TRACE (c.golden);
        obtest::EditorRig rig;
        // The same preset as the real-window test's (tests/host/editor_window.sh).
        rig.load (rig.scratch.write ("Golden Preset.obpreset",
            "<Ombrellophone><ui width=\"812\" height=\"375\" bgColor=\"FF2A3340\"><tab name=\"main\">"
            "<labeled-knob x=\"40\" y=\"40\" width=\"90\" label=\"Attack\" type=\"float\" minValue=\"0\""
            " maxValue=\"1\" value=\"0.3\"/></tab></ui><groups volume=\"-6dB\" globalTuning=\"2\"/></Ombrellophone>"));
        auto editor = OBShotEditor::makeEditor (*rig.processor, 1, c.width, c.height);
        ASSERT_NE (editor, nullptr);
        EXPECT_TRUE (obMatchesGolden (OBShotEditor::render (*editor), c.golden));
    }
}
