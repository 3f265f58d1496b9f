// JUCE's VST2 wrapper and host include the extended plug-in interface under
// this name; the distribution's free implementation (fst-dev) declares it in
// the same header as the basic one.
#pragma once
#include "aeffect.h"
