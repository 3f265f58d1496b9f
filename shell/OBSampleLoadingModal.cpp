/*
 * Follows a load by polling it. The file manager's begin call resets the dialog and starts a
 * timer; each tick copies the shared fraction and collects new messages into a string. The failure
 * call, or a tick that finds the load neither reading nor loading, leads to one finishing step,
 * which writes the collected log into the editor and closes the dialog if there was no error.
 */
#include "shell/OBSampleLoadingModal.h"
#include "processor/OBAudioProcessor.h"
#include "shell/OBEmbeddedFonts.h"

const char* const OBSampleLoadingModal::startText = "Depending on the size of the sample library, loading may take a while.\n";

juce::String OBSampleLoadingModal::importNote (const juce::String& format)
{
    return "NOTE: You are importing an " + format + " into Ombrellophone format. The errors above are most likely just "
           "Ombrellophone complaining that it can't find samples, but the conversion will still have taken place. To "
           "troubleshoot this, save the preset out to a file using the Developer Tools > Save Preset As... menu option, "
           "and look at the obpreset in a text editor. Check to make sure that the paths look right in the <sample> tags.";
}

OBSampleLoadingModal::OBSampleLoadingModal (OBAudioProcessor& p, OBLoadingProgress& state)
    : processor (p), loadState (state)
{
    setPanelColour (lightPanelColour, panelAlpha);

    makeTitle (title, "LOADING", 20.0f);
    addAndMakeVisible (title);
    addAndMakeVisible (progressBar);

    logEditor.setMultiLine (true);
    logEditor.setReadOnly (true);
    logEditor.setScrollbarsShown (true);
    logEditor.setFont (obEmbeddedFont (OBEmbeddedFonts::regular, 14.0f));
    addAndMakeVisible (logEditor);

    processor.getFileManager().addListener (this);
}

OBSampleLoadingModal::~OBSampleLoadingModal()
{
    processor.getFileManager().removeListener (this);
}

void OBSampleLoadingModal::sampleLibraryLoadingBegins (const juce::String&)
{
    logEditor.setVisible (true);
    setCloseOnBackgroundClick (false);
    hasErrors = false;
    messagesShown = 0;
    // A dialog kept from an earlier load shows that this one is running.
    title.setText ("LOADING", juce::dontSendNotification);
    progress = loadState.fraction.load();
    logText = startText;
    logEditor.setText (logText, false);
    startTimer (timerMs);
    isLoading = true;
}

void OBSampleLoadingModal::sampleLibraryLoadingFailed()
{
    loadingFinished();
}

bool OBSampleLoadingModal::fileManagerIsLoading() const
{
    const auto status = loadState.status.load();
    return status == OBLoadingProgress::readingDocument || status == OBLoadingProgress::loadingSamples;
}

// Puts the line break before the line, not after it. As startText ends with a break of its own,
// the first message follows it after one blank line.
void OBSampleLoadingModal::appendLine (const juce::String& line)
{
    if (logText.isNotEmpty())
        logText << "\n";
    logText << line;
}

// Takes over only the messages not seen yet: with messagesShown at 3 and a list of 5, it appends
// indexes 3 and 4. One error message is enough to keep hasErrors set until the next load begins.
void OBSampleLoadingModal::refresh()
{
    const auto messages = loadState.getMessages();
    for (int i = messagesShown; i < messages.size(); ++i)
    {
        appendLine (messages.getReference (i).text);
        hasErrors = hasErrors || messages.getReference (i).isError;
    }
    messagesShown = juce::jmax (messagesShown, messages.size());
}

void OBSampleLoadingModal::timerCallback()
{
    progress = loadState.fraction.load();
    refresh();
    if (! fileManagerIsLoading())
        loadingFinished();
}

// Both the failure call and the timer can lead here for the same load; isLoading lets the first
// one through and turns the second away.
void OBSampleLoadingModal::loadingFinished()
{
    if (! isLoading)
        return;

    // Holds the dialog until this method returns, because dismissSelf at the end may let go of it.
    const auto self = keepAlive();
    isLoading = false;
    stopTimer();
    progress = loadState.fraction.load();
    // Messages may be waiting since the last tick; they are taken in before hasErrors picks the
    // title and decides about closing.
    refresh();
    // A failed load ends with the error title even when it left no message,
    // so the dialog stays up and can be closed.
    if (loadState.status.load() == OBLoadingProgress::failed)
        hasErrors = true;
    showResult();
    setCloseOnBackgroundClick (true);

    if (! hasErrors)
        dismissSelf();
}

void OBSampleLoadingModal::showResult()
{
    progressBar.setVisible (true);
    refresh();
    appendLine (" ");

    if (hasErrors)
    {
        auto& fileManager = processor.getFileManager();
        if (fileManager.isImportedFromEXS())
            appendLine (importNote ("EXS"));
        if (fileManager.isImportedFromSFZ())
            appendLine (importNote ("SFZ"));
        title.setText ("ERRORS WERE ENCOUNTERED", juce::dontSendNotification);
    }
    else
    {
        title.setText ("LOADING COMPLETE", juce::dontSendNotification);
    }

    appendLine (" ");
    // The false keeps the editor from sending a text change.
    logEditor.setText (logText, false);
    logEditor.moveCaretToEnd();
    resized();
}

void OBSampleLoadingModal::resized()
{
    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.items.add (juce::FlexItem (title).withHeight (20.0f).withMargin ({ 0.0f, 51.0f, 10.0f, 51.0f }));
    column.items.add (juce::FlexItem (progressBar).withHeight (30.0f).withMargin ({ 10.0f, 0.0f, 10.0f, 0.0f }));
    column.items.add (juce::FlexItem (logEditor).withFlex (1.0f));
    column.performLayout (getInsetArea());
}
