#pragma once

#include <JuceHeader.h>

// The sample editor's button pictures, drawn once at their resource sizes
// and kept for the life of the process (the framework's image cache holds
// them by a hash of their name).
namespace OBSampleEditorIcons
{
    // 46 x 36: a dotted arrow pointing left.
    juce::Image backArrow();
    // 60 x 60: an anticlockwise circular arrow.
    juce::Image undoArrow();
    // 60 x 60: a clockwise circular arrow.
    juce::Image redoArrow();
    // 60 x 60: a grid with a "G".
    juce::Image tableView();
    // 60 x 60: "SM" above the keys of a keyboard.
    juce::Image mapperView();
    // 100 x 100: a white downward chevron.
    juce::Image chevron();
}
