#pragma once

#include <JuceHeader.h>

#include <functional>
#include <memory>

// How the sample editor asks the user for a sample file. The dialog runs
// asynchronously (no modal loops in this program); tests put a chooser of
// their own in its place.
class OBSampleFileChooser
{
public:
    virtual ~OBSampleFileChooser() = default;

    // Opens a dialog for one existing file. onChosen is called on the message
    // thread with the chosen file, and not at all when the user cancels.
    virtual void chooseFile (const juce::String& title, const juce::String& patterns,
                             std::function<void (const juce::File&)> onChosen) = 0;
};

// The framework's file dialog (zenity or kdialog when installed, else its own).
class OBNativeSampleFileChooser : public OBSampleFileChooser
{
public:
    void chooseFile (const juce::String& title, const juce::String& patterns,
                     std::function<void (const juce::File&)> onChosen) override;

private:
    std::unique_ptr<juce::FileChooser> chooser;
};
