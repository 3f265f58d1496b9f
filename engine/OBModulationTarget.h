#pragma once

#include "engine/OBEngineConfig.h"

#include <array>
#include <cstddef>

// What one modulation record addresses, as the integer codes a binding
// resolves from its element.
struct OBModulationTarget
{
    // Level codes.
    enum Level { noLevel = 0, busLevel = 1, groupLevel = 2, instrumentLevel = 3, midiLevel = 4, tagLevel = 5, uiLevel = 6 };

    // Binding-type codes (the record's kind).
    enum Kind { noKind = 0, ampKind = 1, buttonStateKind = 3, ccKind = 4, effectKind = 5, generalKind = 6,
                keyboardColourKind = 7, controlKind = 8, modulatorKind = 9, noteKind = 10,
                noteBindingKind = 11, noteSequenceKind = 12, velocityKind = 13 };

    // Modes of applying a record to its parameter.
    enum Mode { replaceMode = 0, addMode = 1, multiplyMode = 2 };

    // Parameter codes that the engine and the effects read.
    enum Parameter
    {
        ampVolume = 3,
        fxCenterFrequency = 18, fxDelayTime = 19, fxDrive = 21, fxDriveBoost = 22, fxFeedback = 23,
        fxFilterFrequency = 24, fxFilterResonance = 25, fxFilterQ = 26, fxFilterGain = 27,
        fxMix = 31, fxModDepth = 32, fxModRate = 33, fxOutputLevel = 34, limiterRelease = 35,
        fxReverbDamping = 36, fxReverbRoomSize = 37, fxReverbWetLevel = 38, fxStereoOffset = 39,
        fxThreshold = 40, fxWetLevel = 41, globalTuning = 43, groupTuning = 44, gainLevel = 45,
        pan = 68
    };

    int level = noLevel;
    int kind = noKind;
    int parameter = 0;
    int index = -1;
    int position = -1;
    std::array<int, OBEngineConfig::maxTargetTags> tags {};
    int tagCount = 0;

    // Whether this target answers a query (kind, level, parameter, group
    // index, effect position, tags): shared tags stand in for the index, a
    // negative index or position in the query matches any.
    bool matches (int kind, int level, int parameter, int index, int position,
                  const int* tagList, int numTags) const noexcept;

    // Same level, kind, parameter, index, position and tags in the same order.
    bool sameAs (const OBModulationTarget& other) const noexcept;
};
