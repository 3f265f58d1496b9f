#pragma once

// The start, end and loop positions a sample shows, worked out from its
// attributes (-1 = not set) and what was read from its file, with the range
// each field allows.
struct OBSamplePositions
{
    struct Input
    {
        int fileLength = -1;
        int fileLoopStart = -1, fileLoopEnd = -1;
        int start = -1, end = -1;
        int loopStart = -1, loopEnd = -1;
        int loopEnabled = -1;   // 1 on, 0 off, -1 not set
        int crossfade = -1;
    };

    int start = 0, end = 0, length = 0;
    int loopStart = 0, loopEnd = 0, loopLength = 0;
    int crossfade = 0;
    bool looping = false;

    // Ranges: Sample Start 0..startMax, Sample End end..endMax (from start),
    // Length 0..lengthMax, Loop Start 0..loopStartMax, Loop End
    // loopStart..loopEndMax, Loop Length 0..loopLengthMax, Crossfade
    // 0..crossfadeMax.
    int startMax = 0, endMax = 0, lengthMax = 0, loopStartMax = 0, loopEndMax = 0,
        loopLengthMax = 0, crossfadeMax = 0;

    // False (and nothing worked out) while no file length has been read.
    static bool compute (const Input&, OBSamplePositions& out);
};
