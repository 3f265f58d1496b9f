#pragma once

#include <JuceHeader.h>

// Node types and property names of the preset tree, compared by identifier
// (exact and case-sensitive). Created once at static initialisation.
namespace OBIdentifiers
{
   #define OB_IDENTIFIER(name, text) extern const juce::Identifier name;
   #include "model/OBIdentifierList.inc"
   #undef OB_IDENTIFIER

    inline constexpr int numIdentifiers = 776;
    inline constexpr int numControllers = 128;

    // The controller-range families by controller number (0..127); an out
    // of range number gives an invalid identifier.
    const juce::Identifier& onLoCC (int controller);
    const juce::Identifier& onHiCC (int controller);
    const juce::Identifier& loCC (int controller);
    const juce::Identifier& hiCC (int controller);

    // Bus output keys by output number (1..8); out of range gives an invalid identifier.
    const juce::Identifier& outputTarget (int output);
    const juce::Identifier& outputVolume (int output);

    // The whole vocabulary in declaration order.
    const juce::Array<juce::Identifier>& all();
}
