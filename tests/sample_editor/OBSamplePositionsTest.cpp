/*
 * Feeds OBSamplePositions::compute sample lengths and optional marker settings, and checks the
 * start, end, loop and crossfade values it derives. A table pairs inputs with expected results;
 * one loop runs compute on each row, compares the fields and then checks them against the maxima
 * that compute also fills in. Ends are inclusive, so a length is end - start + 1, except that a
 * sample without frames has length 0.
 */
#include <gtest/gtest.h>

#include "sample_editor/OBSamplePositions.h"

TEST (OBSamplePositions, NothingBeforeTheFileLengthIsKnown)
{
    // The 77 shows that a failed compute leaves the output untouched. A default input counts as
    // unknown length, unlike In { 0 }, which succeeds with zeros.
    OBSamplePositions p;
    p.start = 77;
    EXPECT_FALSE (OBSamplePositions::compute ({}, p));
    EXPECT_EQ (p.start, 77);
}

TEST (OBSamplePositions, DerivesPositionsAndRanges)
{
    using In = OBSamplePositions::Input;
    const struct
    {
        const char* what;
        // Read in order: frames, the file's loop start and end, then the set start, end, loop
        // start, loop end, loop switch and crossfade. A -1 means not set, and a set loop point
        // wins over the file's.
        In in;
        int start, end, length, loopStart, loopEnd, loopLength, crossfade;
        bool looping;
        // In these rows this is the smaller of loop start and loop length: a loop from 200 to 799
        // has 600 frames, so at most 200 can be faded.
        int crossfadeMax;
    } cases[] = {
        { "1000 frames, nothing set", In { 1000 }, 0, 999, 1000, 0, 0, 1, 0, false, 0 },
        { "loop turned off", In { 1000, -1, -1, -1, -1, -1, -1, 0 }, 0, 999, 1000, 0, 0, 1, 0, false, 0 },
        { "loop points from the file", In { 1000, 200, 799 }, 0, 999, 1000, 200, 799, 600, 0, true, 200 },
        { "crossfade limited by the loop", In { 1000, -1, -1, -1, -1, 100, 999, -1, 5000 },
          0, 999, 1000, 100, 999, 900, 100, true, 100 },
        { "end before start", In { 1000, -1, -1, 500, 100 }, 500, 500, 1, 0, 0, 1, 0, false, 0 },
        { "end past the file", In { 1000, -1, -1, 10, 5000 }, 10, 999, 990, 0, 0, 1, 0, false, 0 },
        // The sound plays such a start from the last frame: the fields show that,
        // and the end and loop fields stay inside the file.
        { "start past the file", In { 1000, -1, -1, 5000 }, 999, 999, 1, 0, 0, 1, 0, false, 0 },
        { "start and loop past the file", In { 1000, -1, -1, 5000, 6000, 5500, 5800 },
          999, 999, 1, 999, 999, 1, 0, true, 1 },
        { "loop end below loop start", In { 1000, -1, -1, -1, -1, 600, 300 }, 0, 999, 1000, 600, 600, 1, 0, true, 1 },
        { "loop beyond the end", In { 1000, -1, -1, 0, 499, 700, 900 }, 0, 499, 500, 499, 499, 1, 0, true, 1 },
        { "one frame", In { 1 }, 0, 0, 1, 0, 0, 1, 0, false, 0 },
        // Without `loopEnabled` a loop end above 0 loops, one at 0 plays once.
        { "loop end at 0 set", In { 1000, 200, 799, -1, -1, -1, 0 }, 0, 999, 1000, 200, 200, 1, 0, false, 1 },
        // Turned on with a loop end at 0 or none, the sound loops from the
        // loop start to the sample's end.
        { "loop turned on without loop points", In { 1000, -1, -1, -1, -1, -1, -1, 1 },
          0, 999, 1000, 0, 999, 1000, 0, true, 0 },
        { "loop on, no loop end", In { 1000, 0, 0, -1, -1, 200, -1, 1, 50 }, 0, 999, 1000, 200, 999, 800, 50, true, 200 },
        { "loop on, loop end 0, end 700", In { 1000, 0, 0, -1, 700, -1, 0, 1 }, 0, 700, 701, 0, 700, 701, 0, true, 0 },
        { "loop on, only a loop start, a shorter end", In { 1000, -1, -1, -1, 499, 100, -1, 1, 50 },
          0, 499, 500, 100, 499, 400, 50, true, 100 },
        { "loop on, loop end 0 set", In { 1000, 200, 799, -1, -1, -1, 0, 1 }, 0, 999, 1000, 200, 999, 800, 0, true, 200 },
        { "no frames", In { 0 }, 0, 0, 0, 0, 0, 0, 0, false, 0 },
        { "no frames, loop on", In { 0, -1, -1, -1, -1, -1, -1, 1 }, 0, 0, 0, 0, 0, 0, 0, true, 0 },
    };

    for (auto& c : cases)
    {
        // A fresh object for each row, so that no value left by the row before can satisfy a
        // check.
        OBSamplePositions p;
        ASSERT_TRUE (OBSamplePositions::compute (c.in, p)) << c.what;
        EXPECT_EQ (p.start, c.start) << c.what;
        EXPECT_EQ (p.end, c.end) << c.what;
        EXPECT_EQ (p.length, c.length) << c.what;
        EXPECT_EQ (p.loopStart, c.loopStart) << c.what;
        EXPECT_EQ (p.loopEnd, c.loopEnd) << c.what;
        EXPECT_EQ (p.loopLength, c.loopLength) << c.what;
        EXPECT_EQ (p.crossfade, c.crossfade) << c.what;
        EXPECT_EQ (p.looping, c.looping) << c.what;
        EXPECT_EQ (p.crossfadeMax, c.crossfadeMax) << c.what;
        // Every value sits inside its own range.
        EXPECT_LE (p.start, std::max (p.startMax, 0)) << c.what;
        EXPECT_LE (p.end, std::max (p.endMax, p.start)) << c.what;
        EXPECT_LE (p.loopStart, p.loopStartMax) << c.what;
        EXPECT_LE (p.loopStartMax, std::max (p.endMax, 0)) << c.what;
        EXPECT_LE (p.loopEnd, std::max (p.loopEndMax, p.loopStart)) << c.what;
    }
}
