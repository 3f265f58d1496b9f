/*
 * Checks the shared lookup tables and the list of tempo divisions, mostly at and beyond their
 * ends, where callers rely on finite values and valid indices.
 */
#include "model/OBSharedTables.h"
#include <gtest/gtest.h>

TEST (OBSharedTables, VelocityCurveTables)
{
    const auto& tanhTable = velocityCurveTables.tanhTable;
    const auto& atanhTable = velocityCurveTables.atanhTable;

    EXPECT_NEAR (tanhTable.processSample (0.0f), 0.0f, 1.0e-6f);
    EXPECT_NEAR (tanhTable.processSample (5.0f), std::tanh (5.0f), 2.0e-3f);
    EXPECT_NEAR (tanhTable.processSample (-1.0f), std::tanh (-1.0f), 2.0e-3f);
    EXPECT_FLOAT_EQ (tanhTable.processSample (30.0f), tanhTable.processSample (20.0f));

    EXPECT_NEAR (atanhTable.processSample (0.5f), 0.5493f, 1.0e-3f);
    // The true value at 1 is infinite. The table stops at 0.999, where it is about 3.8, and inputs
    // below its range read as 0.001.
    const auto atEnd = atanhTable.processSample (1.0f);
    EXPECT_TRUE (std::isfinite (atEnd));
    EXPECT_FLOAT_EQ (atEnd, atanhTable.processSample (0.999f));
    EXPECT_NEAR (atEnd, 3.8f, 0.01f);
    EXPECT_FLOAT_EQ (atanhTable.processSample (-4.0f), atanhTable.processSample (0.001f));
}

TEST (OBSharedTables, TempoSyncDivisions)
{
    ASSERT_EQ (tempoSyncDivisionNames.size(), numTempoSyncDivisions);
    EXPECT_EQ (tempoSyncDivisionNames[0], "1/64 triplet");
    EXPECT_EQ (tempoSyncDivisionNames[19], "1");
    EXPECT_EQ (tempoSyncDivisionNames[20], "1/1 dotted");

    EXPECT_EQ (getTempoSyncDivisionName (13), "1/4");
    EXPECT_EQ (getTempoSyncDivisionName (21), "");
    EXPECT_EQ (getTempoSyncDivisionName (-1), "");
    EXPECT_EQ (getTempoSyncDivisionIndex ("1/2 dotted"), 18);
    // An unknown name gives 0, which is also the index of "1/64 triplet", so the result alone does
    // not reveal a failed lookup.
    EXPECT_EQ (getTempoSyncDivisionIndex ("1/3"), 0);
    EXPECT_EQ (getTempoSyncDivisionIndex ("1/2 DOTTED"), 0);

    EXPECT_DOUBLE_EQ (getTempoSyncDivisionSeconds (19, 120.0), 2.0);
    // A 1/64 note is 1/16 beat, its triplet 1/24, and a beat lasts 0.5 s at 120: 1/48 s. Durations
    // clamp the index, names do not.
    EXPECT_DOUBLE_EQ (getTempoSyncDivisionSeconds (0, 120.0), 1.0 / 48.0);
    EXPECT_DOUBLE_EQ (getTempoSyncDivisionSeconds (-3, 120.0), 1.0 / 48.0);
    EXPECT_DOUBLE_EQ (getTempoSyncDivisionBeats (99), 6.0);

    // Ordered by duration, shortest first.
    for (int i = 1; i < numTempoSyncDivisions; ++i)
        EXPECT_LT (getTempoSyncDivisionBeats (i - 1), getTempoSyncDivisionBeats (i)) << i;
}
