// JUCE's VST2 wrapper and host include the plug-in interface under this name;
// the distribution's free implementation of that interface (fst-dev) provides
// it, with two changes made here.
//
// fst declares a speaker arrangement's speakers as a flexible array member,
// so the struct has no room for any. JUCE sizes an arrangement as the struct
// plus the speakers beyond the eighth, and would write past the end of the
// block for one to eight speakers. The arrangement is therefore declared with
// eight speakers in place; its layout in memory is the same.
//
// fst gives the flags it has not identified the value 0. Those JUCE uses
// get their values in the interface here: the pin flags, which JUCE's wrapper
// sets on every output pin (without them no host sees an active, stereo or
// speaker-arranged pin), and the automation flags of the time information,
// which JUCE's host sets.
#pragma once

#define VstSpeakerArrangement OBFstFlexibleSpeakerArrangement
#define kVstPinIsActive OBFstUnknownPinIsActive
#define kVstPinIsStereo OBFstUnknownPinIsStereo
#define kVstPinUseSpeaker OBFstUnknownPinUseSpeaker
#define kVstAutomationWriting OBFstUnknownAutomationWriting
#define kVstAutomationReading OBFstUnknownAutomationReading
#include <pluginterfaces/fst/aeffect.h>
#undef VstSpeakerArrangement
#undef kVstPinIsActive
#undef kVstPinIsStereo
#undef kVstPinUseSpeaker
#undef kVstAutomationWriting
#undef kVstAutomationReading

// Flags of a pin's properties (effGetInputProperties, effGetOutputProperties).
enum
{
    kVstPinIsActive   = 1 << 0,
    kVstPinIsStereo   = 1 << 1, // the first (left) pin of a stereo pair
    kVstPinUseSpeaker = 1 << 2  // the pin's arrangement type is valid
};

// Flags of the time information the host hands over.
enum
{
    kVstAutomationWriting = 1 << 6,
    kVstAutomationReading = 1 << 7
};

struct VstSpeakerArrangement
{
    VstInt32 type;
    VstInt32 numChannels;
    VstSpeakerProperties speakers[8];
};

static_assert (sizeof (VstSpeakerProperties) == 112, "speaker properties keep their layout");
static_assert (offsetof (VstSpeakerArrangement, speakers) == offsetof (OBFstFlexibleSpeakerArrangement, speakers),
               "speaker arrangements keep their layout");
