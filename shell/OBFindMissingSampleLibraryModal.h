#pragma once

#include "files/OBFileManager.h"
#include "instrument_ui/OBLabel.h"
#include "shell/OBModal.h"

class OBAudioProcessor;

// A loaded preset belongs to a library that cannot be found: offers to
// locate it (a preset, library, bundle or archive file, opened through the
// file manager without the install question) or to stop there. It belongs
// to the load that found the library missing: the next load (another host
// state, a file opened, its own Locate) takes it away, so that it never
// binds another instrument to the library it names.
class OBFindMissingSampleLibraryModal : public OBModal,
                                        public juce::Button::Listener,
                                        private OBFileManager::Listener
{
public:
    OBFindMissingSampleLibraryModal (OBAudioProcessor& processor, const juce::URL& libraryAddress);
    ~OBFindMissingSampleLibraryModal() override;

    // Opens the file chooser; the answer arrives later.
    void locateLibrary();

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

    // "Unable to find this sample library:" and the address's last part.
    static juce::String messageFor (const juce::URL& libraryAddress);
    // The chooser's title: the library file's name in quotes when it has one.
    static juce::String chooserTitleFor (const juce::URL& libraryAddress);
    // Where the chooser starts: the folder of the library's path (or its
    // nearest parent still there, the library being missing), or nowhere.
    static juce::File chooserStartFor (const juce::URL& libraryAddress);

    juce::String getMessage() const { return message.getText(); }

    static constexpr int defaultWidth = 320, defaultHeight = 250;

private:
    void fileChosen (const juce::URL& chosen);
    void sampleLibraryLoadingBegins (const juce::String&) override { leaveForTheNextLoad(); }
    void presetRebuilt() override { leaveForTheNextLoad(); }
    void leaveForTheNextLoad();

    OBAudioProcessor& processor;
    juce::URL library;
    OBLabel message;
    juce::TextButton locateButton { "Locate Sample Library" };
    juce::TextButton abortButton { "Abort loading" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBFindMissingSampleLibraryModal)
};
