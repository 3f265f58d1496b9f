#pragma once

#include <JuceHeader.h>

#include <cstdint>

// Small lookups on preset tree nodes; no state, any thread.

// True when the node is one of the preset's user-interface controls (button,
// control, image, label, labeled-knob, labeledKnob, multiFrameImage, menu,
// xyPad); false for an invalid node.
bool isUIControlType (const juce::ValueTree& node);

// The position of this very sample node among the group's `sample` children,
// or -1 when it is not one of them (an equal copy does not count).
int getSampleIndex (const juce::ValueTree& group, const juce::ValueTree& sample);

// The index-th child of the given type, or an invalid node.
juce::ValueTree getChildOfTypeAtIndex (const juce::ValueTree& parent, const juce::Identifier& type, int index);

// How many children getChildOfTypeAtIndex has looked at in this process, for
// tests and benchmarks that check the work grows with the preset, not faster.
std::uint64_t getNumChildrenExamined() noexcept;
