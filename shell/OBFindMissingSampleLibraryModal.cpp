/*
 * Runs the dialog shown when a preset's sample library is missing. Its text, chooser title and
 * starting folder are all derived from the library's address by static functions. Locate opens a
 * file chooser whose answer goes to fileChosen, which loads the file through the file manager and
 * then dismisses the dialog; the other button only dismisses it. It also listens to the file
 * manager, so that another load takes it away.
 */
#include "shell/OBFindMissingSampleLibraryModal.h"
#include "processor/OBAudioProcessor.h"
#include "shell/OBChooser.h"

namespace
{
    // The library's address as a local path (either separator); empty when
    // it is no local file.
    juce::String localPathOf (const juce::URL& address)
    {
        if (address.isEmpty())
            return {};
        if (address.isLocalFile())
            return address.getLocalFile().getFullPathName();
        return {};
    }
}

OBFindMissingSampleLibraryModal::OBFindMissingSampleLibraryModal (OBAudioProcessor& p, const juce::URL& libraryAddress)
    : processor (p), library (libraryAddress)
{
    message.setText (messageFor (library), juce::dontSendNotification);
    message.setJustificationType (juce::Justification::centred);
    message.fixedFontHeight = 15.0f;
    message.updateFont();
    addAndMakeVisible (message);

    for (auto* b : { &locateButton, &abortButton })
    {
        b->addListener (this);
        addAndMakeVisible (*b);
    }
    // Paired with the removal in the destructor, without which the file manager would call a
    // destroyed dialog.
    processor.getFileManager().addListener (this);
}

OBFindMissingSampleLibraryModal::~OBFindMissingSampleLibraryModal()
{
    processor.getFileManager().removeListener (this);
}

// A file opened begins with the one, a host state restored with the other.
void OBFindMissingSampleLibraryModal::leaveForTheNextLoad()
{
    // Dismissal may drop the last other reference to the dialog while the file manager is still
    // calling it, so self holds it until this function returns.
    const auto self = keepAlive();
    dismissSelf();
}

void OBFindMissingSampleLibraryModal::paint (juce::Graphics& g)
{
    // The panel follows the look-and-feel the dialog is drawn with.
    setPanelColour (findColour (juce::ResizableWindow::backgroundColourId).getARGB(), panelAlpha);
    OBModal::paint (g);
}

// The address is cut at its last slash before the escapes are removed, so an escaped slash inside
// a name does not split it. An address ending in "My%20Strings.oblibrary" shows as "My
// Strings.oblibrary".
juce::String OBFindMissingSampleLibraryModal::messageFor (const juce::URL& libraryAddress)
{
    const auto text = libraryAddress.toString (false);
    const auto lastPart = juce::URL::removeEscapeChars (text.fromLastOccurrenceOf ("/", false, false));
    return "Unable to find this sample library:\n" + lastPart
         + "\n\nDo you want to try to find it? If you do, we will do our best to preserve your instrument settings.";
}

juce::String OBFindMissingSampleLibraryModal::chooserTitleFor (const juce::URL& libraryAddress)
{
    const auto path = localPathOf (libraryAddress);
    if (path.isEmpty())
        return "Locate the sample library";

    const juce::File file (path);
    const auto fileName = file.getFileName();
    // Only the last extension goes: "Grand.Piano.oblibrary" becomes "Grand.Piano". A name such as
    // ".zip" leaves nothing and gets the general title.
    const auto name = fileName.containsChar ('.') ? fileName.upToLastOccurrenceOf (".", false, false) : fileName;
    if (name.isEmpty())
        return "Locate the sample library";
    return "Locate the file \"" + name + "\"";
}

juce::File OBFindMissingSampleLibraryModal::chooserStartFor (const juce::URL& libraryAddress)
{
    const auto path = localPathOf (libraryAddress);
    return path.isEmpty() ? juce::File() : OBChooser::existingFolderFor (juce::File (path).getParentDirectory());
}

void OBFindMissingSampleLibraryModal::resized()
{
    // Leaves 20 pixels at each side and 10 above and below, so 320 by 250 gives 280 by 230. The
    // limits at 0 keep a very small dialog from producing negative sizes.
    const juce::Rectangle<int> area (20, 10, juce::jmax (0, getWidth() - 40), juce::jmax (0, getHeight() - 20));

    juce::FlexBox locateRow, abortRow;
    locateRow.items.add (juce::FlexItem (locateButton).withFlex (1.0f).withMinWidth (100.0f));
    abortRow.items.add (juce::FlexItem (abortButton).withFlex (1.0f).withMinWidth (100.0f));

    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.items.add (juce::FlexItem (message).withHeight (150.0f));
    // The column refers to the two row boxes without copying them, so they must live until
    // performLayout has run.
    column.items.add (juce::FlexItem (locateRow).withHeight (30.0f).withMargin ({ 10.0f, 0.0f, 0.0f, 0.0f }));
    column.items.add (juce::FlexItem (abortRow).withHeight (30.0f).withMargin ({ 10.0f, 0.0f, 10.0f, 0.0f }));
    column.performLayout (area);
}

void OBFindMissingSampleLibraryModal::buttonClicked (juce::Button* button)
{
    // Locating leaves the dialog up while the chooser is open; it goes once a file is chosen.
    if (button == &locateButton)
    {
        locateLibrary();
        return;
    }
    const auto self = keepAlive();
    dismissSelf();
}

void OBFindMissingSampleLibraryModal::locateLibrary()
{
    OBChooser::Request request;
    request.title = chooserTitleFor (library);
    request.initialLocation = chooserStartFor (library);
    request.patterns = "*.obpreset;*.oblibrary;*.obbundle;*.zip";
    request.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    request.parent = getParentComponent();

    OBChooser::chooseFor (*this, request, [this] (const juce::URL& chosen) { fileChosen (chosen); });
}

void OBFindMissingSampleLibraryModal::fileChosen (const juce::URL& chosen)
{
    // The load can itself dismiss the dialog through the listener callbacks, so self keeps it
    // alive for the dismissSelf that follows.
    const auto self = keepAlive();
    // The instrument as it is (the host's restored settings) is loaded again,
    // now bound to the file found, as the message promises.
    processor.getFileManager().loadFileWithInstallPrompt (chosen, false, true, OBLoadOrigin::user);
    dismissSelf();
}
