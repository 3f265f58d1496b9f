#pragma once

#include "files/OBFileManager.h"
#include "instrument_ui/OBLabel.h"
#include "shell/OBModal.h"

class OBAudioProcessor;

// Follows the samples of a load: a progress bar, the load's messages and, at
// the end, its result. A load without errors closes the dialog as soon as it
// ends; one with errors (or a load that failed) keeps it up with
// "ERRORS WERE ENCOUNTERED" and every message until a backdrop click. While a
// load runs, backdrop clicks are refused. The main view builds it once and
// keeps it; each load starts it afresh (title "LOADING" again).
//
// Message thread only: the timer copies the load's progress (written by the
// loading thread) into a value of its own for the progress bar.
class OBSampleLoadingModal : public OBModal,
                             private juce::Timer,
                             public OBFileManager::Listener
{
public:
    OBSampleLoadingModal (OBAudioProcessor& processor, OBLoadingProgress& loadingState);
    ~OBSampleLoadingModal() override;

    // OBFileManager::Listener: a load begins (the text is not used) or failed.
    void sampleLibraryLoadingBegins (const juce::String&) override;
    void sampleLibraryLoadingFailed() override;

    // Switches the dialog to its finished state: the result title and the log.
    void showResult();

    void resized() override;

    // A load comes and goes under the player's hands: the keys stay with the
    // view under it, so that a key let go meanwhile still ends its note.
    bool takesTheKeysWhenShown() const override { return false; }

    bool isLoadingNow() const noexcept { return isLoading; }
    bool hasErrorMessages() const noexcept { return hasErrors; }
    juce::String getTitleText() const { return title.getText(); }
    juce::String getLogText() const { return logEditor.getText(); }

    static constexpr int defaultWidth = 400, defaultHeight = 290;
    static constexpr int timerMs = 100;

    static const char* const startText;
    // The note after an imported instrument's errors; "%s" is the format.
    static juce::String importNote (const juce::String& format);

private:
    void timerCallback() override;
    void loadingFinished();
    void refresh();
    void appendLine (const juce::String& line);
    bool fileManagerIsLoading() const;

    OBAudioProcessor& processor;
    OBLoadingProgress& loadState;
    OBLabel title { "screenTitle" };
    double progress = 0.0; // the progress bar's copy of the load's fraction
    juce::ProgressBar progressBar { progress };
    juce::TextEditor logEditor { "log" };
    juce::String logText;
    bool isLoading = false;
    int messagesShown = 0;
    bool hasErrors = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBSampleLoadingModal)
};
