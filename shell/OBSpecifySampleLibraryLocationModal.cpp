/*
 * Asks the user for the folder of the instrument library and hands it to the file manager. The
 * text shown depends on the load state's location status at the time of construction. The button
 * opens a folder chooser, whose result arrives in locationChosen. A usable choice is stored and
 * closes the dialog, while an unusable one changes the message and leaves the dialog open for
 * another try.
 */
#include "shell/OBSpecifySampleLibraryLocationModal.h"
#include "files/OBFileManager.h"
#include "model/OBPathHelpers.h"
#include "processor/OBAudioProcessor.h"
#include "processor/OBLogger.h"
#include "shell/OBChooser.h"

OBSpecifySampleLibraryLocationModal::OBSpecifySampleLibraryLocationModal (OBAudioProcessor& p, bool isFirstStartStep)
    : processor (p)
{
    setPanelColour (lightPanelColour, panelAlpha);

    makeTitle (title, titleFor (isFirstStartStep), 25.0f);
    addAndMakeVisible (title);

    // Read once here, so a later change of the status does not alter the text by itself.
    message.setText (messageForStatus (processor.getFileManager().getLoadState().sampleLibraryLocationStatus.load()),
                     juce::dontSendNotification);
    message.setJustificationType (juce::Justification::centred);
    message.setColour (juce::Label::textColourId, titleColour());
    message.fixedFontHeight = 15.0f;
    message.updateFont();
    addAndMakeVisible (message);

    chooseButton.addListener (this);
    addAndMakeVisible (chooseButton);
}

OBSpecifySampleLibraryLocationModal::~OBSpecifySampleLibraryLocationModal()
{
    OBLogger::logDebug ("OBSpecifySampleLibraryLocationModal got destroyed");
}

juce::String OBSpecifySampleLibraryLocationModal::messageForStatus (int status)
{
    if (status == 1)
        return "The bookmark pointing to your instrument library has expired, please re-select the folder containing "
               "your instrument library.";
    if (status == 2)
        return "The currently selected location for your instrument library does not exist. Please choose a new "
               "location for your instrument library.";
    // Any status other than 1 or 2 ends up here, including the case where no location was ever
    // set.
    return "Before you can start using Ombrellophone, you must choose a location for your instrument library.";
}

juce::String OBSpecifySampleLibraryLocationModal::titleFor (bool isFirstStartStep)
{
    return isFirstStartStep ? "WELCOME - STEP 2/2" : "LIBRARY LOCATION";
}

void OBSpecifySampleLibraryLocationModal::resized()
{
    const int w = getWidth(), h = getHeight();
    title.setBounds (10, 10, w - 20, 25);
    message.setBounds (10, 25, w - 20, h - 100);
    chooseButton.setBounds ((w - 200) / 2, h - 85, 200, 30);
}

void OBSpecifySampleLibraryLocationModal::buttonClicked (juce::Button*)
{
    chooseLocation();
}

void OBSpecifySampleLibraryLocationModal::chooseLocation()
{
    OBChooser::Request request;
    request.title = "Select your sample library location...";
    request.initialLocation = getDefaultSampleLibraryFolder();
    request.patterns = "*";
    // Without canSelectFiles the chooser is asked for directories alone.
    request.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories;
    request.parent = this;

    OBChooser::chooseFor (*this, request, [this] (const juce::URL& chosen) { locationChosen (chosen); });
}

void OBSpecifySampleLibraryLocationModal::locationChosen (const juce::URL& chosen)
{
    // The framework's own folder chooser also takes the name of an existing
    // file typed in: that is no location, and the dialog asks again.
    if (chosen.isLocalFile() && ! chosen.getLocalFile().isDirectory())
    {
        // Nothing has been stored at this point, so the previous location stays in force and the
        // button can be pressed again.
        message.setText (messageForStatus (OBLibraryManager::locationMissing), juce::dontSendNotification);
        return;
    }

    // Keeps the dialog alive through both calls below, as storing the folder or dismissing may
    // release it.
    const auto self = keepAlive();
    // A URL that is not a local file has no path to give, so the path stays empty and the URL text
    // passed beside it carries the choice. For a local folder both are filled.
    const auto folder = chosen.isLocalFile() ? chosen.getLocalFile().getFullPathName() : juce::String();
    // The false leaves any query parameters out of the URL text.
    processor.getFileManager().setSampleLibraryDirectory (folder, chosen.toString (false));
    dismissSelf();
}
