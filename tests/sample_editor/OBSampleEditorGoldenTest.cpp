#include <gtest/gtest.h>

#include "support/OBGoldenImage.h"

// Three regions (one selected) with a lasso across the selected one, over
// the whole 128-key keyboard.
TEST (OBSampleEditorGolden, Mapper)
{
    EXPECT_TRUE (obSceneMatchesGolden ("sample-mapper"));
}

// The details around a four-second waveform: dimmed before the start
// marker, the loop band and its edges, the limited crossfade.
TEST (OBSampleEditorGolden, DetailsWithWaveform)
{
    EXPECT_TRUE (obSceneMatchesGolden ("sample-details"));
}
