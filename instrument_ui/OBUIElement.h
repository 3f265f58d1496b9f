#pragma once

#include <JuceHeader.h>

#include <functional>

class OBLabel;

// The base of every control a preset declares on its panel. A control keeps
// its element node of the preset tree, writes the user's choice back into it
// and follows later changes of its attributes. Tree changes can arrive on any
// thread (bindings applied by the engine, host automation): a control then
// keeps the new values as pending and applies them on the message thread.
//
// Controls are created by the panel's tab, which holds them by shared
// ownership. Message thread only, apart from the tree callbacks.
class OBUIElement : public juce::Component,
                    public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<OBUIElement>;

    // A picture or file named by a preset, resolved to a file (or to none).
    using PathResolver = std::function<juce::File (const juce::String&)>;

    // `showBounds` is the panel's switch that tints every control's area; it
    // is read, never written, and may be null.
    explicit OBUIElement (const bool* showBounds);
    ~OBUIElement() override;

    virtual void setScale (float newScale);
    // Makes the node this control's element. Controls that listen to their
    // node override it to move their listener along.
    virtual void setValueTree (const juce::ValueTree& element);
    virtual juce::ValueTree getValueTree() const;
    // Puts the control back to the value it last stored.
    virtual void restoreValue() {}

    float getScale() const noexcept { return scale; }
    bool isShowingBounds() const noexcept { return showBounds != nullptr && *showBounds; }

    // Fills the whole area with the bounds tint when the switch is on.
    void paint (juce::Graphics&) override;

    static constexpr juce::uint32 boundsTint = 0x80FF0000;

    // The rule every control follows for a tree change: on the message thread
    // any pending update is cancelled and `applyNow` runs; on another thread
    // the caller has stored the pending values and the update is triggered.
    static void applyOrDefer (juce::AsyncUpdater&, const std::function<void()>& applyNow);

    // A colour attribute: hexadecimal digits, any other character skipped,
    // the last eight digits counting (six digits leave the alpha at 0).
    static juce::Colour readArgb (const juce::String& text);

    // The text of a control as it starts: grey 0xFF555555, 12 high, centred.
    static void setUpControlText (OBLabel&);
    // A height of the control's own: the label's fixed height and the most
    // it fits to, then its font refitted.
    static void setTextHeight (OBLabel&, float height);
    static constexpr juce::uint32 defaultTextColour = 0xFF555555;

protected:
    // Moves `listener` from the current element node to `element`, then keeps it.
    void moveTreeListener (juce::ValueTree::Listener& listener, const juce::ValueTree& element);

    juce::ValueTree elementNode;
    float scale = 1.0f;

private:
    const bool* showBounds = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBUIElement)
};
