#pragma once

#include "instrument_ui/OBLabel.h"
#include "shell/OBModal.h"

class OBAudioProcessor;

// Asks for the folder that holds the user's instrument libraries: at a first
// start (the second welcome step) or when the stored folder can no longer be
// used. The message follows the file manager's library-location status. A
// confirmed folder goes to the file manager and closes the dialog; a
// cancelled chooser leaves it open, and so does a file, with the message that
// the location does not exist.
class OBSpecifySampleLibraryLocationModal : public OBModal,
                                            public juce::Button::Listener
{
public:
    OBSpecifySampleLibraryLocationModal (OBAudioProcessor& processor, bool isFirstStartStep);
    ~OBSpecifySampleLibraryLocationModal() override;

    // Opens the folder chooser; the answer arrives later.
    void chooseLocation();

    void resized() override;
    void buttonClicked (juce::Button*) override;

    static juce::String messageForStatus (int libraryLocationStatus);
    static juce::String titleFor (bool isFirstStartStep);

    juce::String getMessage() const { return message.getText(); }
    juce::String getTitle() const { return title.getText(); }

    static constexpr int defaultWidth = 320, defaultHeight = 240;
    static constexpr int storeWidth = 320, storeHeight = 200;

private:
    void locationChosen (const juce::URL& chosen);

    OBAudioProcessor& processor;
    OBLabel message, title;
    juce::TextButton chooseButton { "Choose Location..." };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBSpecifySampleLibraryLocationModal)
};
