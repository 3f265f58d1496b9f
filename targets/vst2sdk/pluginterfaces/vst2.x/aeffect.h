// JUCE's VST2 wrapper and host include the plug-in interface under this name;
// the distribution's free implementation of that interface (fst-dev) provides
// it, with one change made here.
//
// fst declares a speaker arrangement's speakers as a flexible array member,
// so the struct has no room for any. JUCE sizes an arrangement as the struct
// plus the speakers beyond the eighth, and would write past the end of the
// block for one to eight speakers. The arrangement is therefore declared with
// eight speakers in place; its layout in memory is the same.
#pragma once

#define VstSpeakerArrangement OBFstFlexibleSpeakerArrangement
#include <pluginterfaces/fst/aeffect.h>
#undef VstSpeakerArrangement

struct VstSpeakerArrangement
{
    VstInt32 type;
    VstInt32 numChannels;
    VstSpeakerProperties speakers[8];
};

static_assert (sizeof (VstSpeakerProperties) == 112, "speaker properties keep their layout");
static_assert (offsetof (VstSpeakerArrangement, speakers) == offsetof (OBFstFlexibleSpeakerArrangement, speakers),
               "speaker arrangements keep their layout");
