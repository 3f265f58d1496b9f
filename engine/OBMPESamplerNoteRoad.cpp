// The sampler's side of the note road: the trigger tests and the sequence
// advance. STAND-IN: nothing matches and the counters stay; the note road
// replaces this file.
#include "engine/OBMPESampler.h"

bool OBMPESampler::soundMatchesNote (OBSamplerSound&, int, int, float, int, const bool*)
{
    return false;
}

bool OBMPESampler::soundMatchesController (OBSamplerSound&, int, int, int)
{
    return false;
}

void OBMPESampler::advanceSequences (int) {}
