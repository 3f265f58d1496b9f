#pragma once

#include "instrument_ui/OBImageButton.h"
#include "instrument_ui/OBUIElement.h"
#include "shell/OBTextButton.h"

#include <atomic>

// A preset's `button`: a text or image button that steps through the
// element's `state` children on each click. The chosen state's index is the
// element's `value`, written through the preset's undo manager; the instrument
// model applies the bindings of that state.
class OBButtonUIElement : public OBUIElement,
                          private juce::ValueTree::Listener,
                          private juce::AsyncUpdater,
                          private juce::Button::Listener
{
public:
    enum Style
    {
        noStyle = 0,
        textStyle = 1,
        imageStyle = 2
    };

    struct State
    {
        juce::String name;
        juce::Image mainImage, hoverImage, clickImage;
    };

    OBButtonUIElement (juce::UndoManager&, PathResolver, const juce::ValueTree& element, const bool* showBounds);
    ~OBButtonUIElement() override;

    void setValueTree (const juce::ValueTree& element) override;
    void restoreValue() override;

    // Reads the element's attributes and `state` children, then shows the
    // state `value` names.
    void updateFromTree();
    void addState (const juce::String& name, const juce::String& mainPath, const juce::String& hoverPath,
                   const juce::String& clickPath);
    void setStyle (int newStyle);
    // Makes the state current and writes its index into `value` (undoable);
    // an index outside the states is ignored.
    void setState (int index);
    void updateImages();

    int getStyle() const noexcept { return style; }
    int getCurrentStateIndex() const noexcept { return currentIndex; }
    int getNumStates() const noexcept { return states.size(); }
    OBTextButton& getTextButton() noexcept { return textButton; }
    OBImageButton& getImageButton() noexcept { return imageButton; }

    void resized() override;

    static constexpr juce::uint32 darkOverlay = 0x4C000000;

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void handleAsyncUpdate() override;
    void buttonClicked (juce::Button*) override;

    juce::Image loadPicture (const juce::String& path) const;
    void setElementImage (juce::Image& target, const juce::String& path);

    juce::UndoManager& undoManager;
    PathResolver resolvePath;
    int style = noStyle;
    juce::Image mainImage, hoverImage, clickImage;
    OBTextButton textButton;
    OBImageButton imageButton;
    juce::Array<State> states;
    // The index and the pending values are also written by tree changes that
    // arrive on other threads.
    std::atomic<int> currentIndex { 0 };
    State currentState;
    std::atomic<int> pendingIndex { -1 };
    std::atomic<bool> pendingVisible { true };
    std::atomic<bool> pendingEnabled { true };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBButtonUIElement)
};
