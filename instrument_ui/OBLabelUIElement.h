#pragma once

#include "instrument_ui/OBLabel.h"
#include "instrument_ui/OBUIElement.h"

#include <atomic>

// A preset's `label`: a line of text on the panel. It takes no mouse clicks
// and follows its element's `text`, `visible` and `enabled`.
class OBLabelUIElement : public OBUIElement,
                         private juce::ValueTree::Listener,
                         private juce::AsyncUpdater
{
public:
    explicit OBLabelUIElement (const bool* showBounds);
    ~OBLabelUIElement() override;

    void setValueTree (const juce::ValueTree& element) override;

    // 0 horizontal, 1 reads upward, 2 reads downward.
    void setOrientation (int orientation);
    // A font height of its own (fixed and the most the label fits to); the
    // same height again changes nothing.
    void setTextSize (float size);
    float getTextSize() const noexcept { return textSize; }

    OBLabel& getLabel() noexcept { return label; }

    void resized() override;

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void handleAsyncUpdate() override;
    void applyPending();

    OBLabel label;
    float textSize = 12.0f;

    juce::CriticalSection pendingLock;
    juce::String pendingText;
    std::atomic<bool> pendingVisible { true };
    std::atomic<bool> pendingEnabled { true };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBLabelUIElement)
};
