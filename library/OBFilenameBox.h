#pragma once

#include <JuceHeader.h>

class OBFileManager;

// The current preset's name in the main view's header, between a previous
// and a next arrow. It only shows state and reports the clicks of its three
// buttons to a button listener, which tells them apart by their component
// IDs. Message thread only.
class OBFilenameBox : public juce::Component,
                      private juce::Value::Listener
{
public:
    static constexpr const char* leftArrowId = "OBFileNameBox.LeftArrowButton";
    static constexpr const char* rightArrowId = "OBFileNameBox.RightArrowButton";
    static constexpr const char* fileNameId = "OBFileNameBox.FileNameButton";

    explicit OBFilenameBox (OBFileManager& fileManager);
    ~OBFilenameBox() override;

    // Adds the listener to the three buttons (each once) or removes it.
    void addListener (juce::Button::Listener*);
    void removeListener (juce::Button::Listener*);

    // Each changes the box only when the flag differs, then lays it out again.
    void setLeftArrowVisible (bool);
    void setRightArrowVisible (bool);
    void setArrowsVisible (bool visible) { setLeftArrowVisible (visible); setRightArrowVisible (visible); }
    void setNameButtonEnabled (bool);
    void setFileNameButtonEnabled (bool enabled) { setNameButtonEnabled (enabled); }

    juce::Button& getLeftArrowButton() noexcept  { return leftArrow; }
    juce::Button& getRightArrowButton() noexcept { return rightArrow; }
    juce::Button& getFileNameButton() noexcept   { return nameButton; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void valueChanged (juce::Value&) override;

    juce::Value presetName;
    juce::TextButton leftArrow { "<" }, rightArrow { ">" }, nameButton;
    bool leftVisible = true, rightVisible = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBFilenameBox)
};
