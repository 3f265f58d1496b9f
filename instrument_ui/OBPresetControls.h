#pragma once

#include "instrument_ui/OBButtonUIElement.h"
#include "instrument_ui/OBLabelUIElement.h"
#include "instrument_ui/OBLabeledKnob.h"
#include "instrument_ui/OBOptionsMenu.h"

// Building one control of a preset's panel from its element node: each
// function creates the control, hands it the node and applies the attributes
// read at creation. The caller places the control and adds it to its content.
// Message thread only.
namespace OBPresetControls
{
    using PathResolver = OBUIElement::PathResolver;

    juce::ReferenceCountedObjectPtr<OBButtonUIElement> createButton (const juce::ValueTree& element, juce::UndoManager&,
                                                                     PathResolver, const bool* showBounds);

    juce::ReferenceCountedObjectPtr<OBLabelUIElement> createLabel (const juce::ValueTree& element, const bool* showBounds);

    juce::ReferenceCountedObjectPtr<OBOptionsMenu> createMenu (const juce::ValueTree& element, juce::UndoManager&,
                                                               const bool* showBounds);

    // Writes a missing `_uid` and a missing `value` into the element (without
    // undo). The value pop-up shows inside `popupParent` (the knob itself when
    // null).
    juce::ReferenceCountedObjectPtr<OBLabeledKnob> createLabeledKnob (juce::ValueTree element, PathResolver,
                                                                      const bool* showBounds,
                                                                      juce::Component* popupParent = nullptr);

    // "vertical" and "vertical_up" 1, "vertical_down" 2, anything else 0.
    int orientationCode (const juce::String& text);

    // Whether the element is one of the kinds these functions build.
    bool isControlElement (const juce::ValueTree& element);

    // Builds the control for any of those kinds (null for other elements).
    OBUIElement::Ptr createControl (const juce::ValueTree& element, juce::UndoManager&, PathResolver,
                                    const bool* showBounds, juce::Component* popupParent = nullptr);
}
