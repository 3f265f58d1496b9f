#pragma once

#include "engine/OBModulationTarget.h"

// One modulation value of one step: its target, how it applies, the value.
struct OBModulationRecord
{
    OBModulationTarget target;
    int mode = OBModulationTarget::replaceMode;
    double value = 0.0;
};
