/*
 * Shows one sample library at a time and reports a click on LOAD. showSampleLibrary stores the
 * file and record, then fills the labels and the cover from them, so a later click hands listeners
 * the library on display. resized stacks the children in a column and decides from the pane's
 * height whether the path is among them. Before the first showSampleLibrary call the stored file
 * and record are default ones, and LOAD passes those on.
 */
#include "library/OBFileBrowserDetail.h"

#include "files/OBPictureReader.h"
#include "library/OBDatabase.h"

OBFileBrowserDetail::OBFileBrowserDetail()
{
    nameLabel.fixedFontHeight = nameFontHeight;
    nameLabel.weight = 2;
    nameLabel.updateFont();
    nameLabel.setJustificationType (juce::Justification::left);
    nameLabel.setColour (juce::Label::textColourId, juce::Colour::fromFloatRGBA (0.1f, 0.1f, 0.1f, 0.9f));
    addAndMakeVisible (nameLabel);

    pathLabel.setJustificationType (juce::Justification::bottomLeft);
    pathLabel.setColour (juce::Label::textColourId, juce::Colour::fromFloatRGBA (0.5f, 0.5f, 0.5f, 0.9f));
    addAndMakeVisible (pathLabel);

    loadButton.addListener (this);
    addAndMakeVisible (loadButton);

    // Without a stretch flag the cover is scaled to fit with its proportions kept; the two flags
    // pin it to the top left corner, so spare room falls to the right or below.
    coverImage.setImagePlacement (juce::RectanglePlacement (juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yTop));
    addAndMakeVisible (coverImage);
}

OBFileBrowserDetail::~OBFileBrowserDetail()
{
    loadButton.removeListener (this);
}

// Listeners are held by pointer and not owned, so one must be removed before it is destroyed.
void OBFileBrowserDetail::addListener (Listener* listener)    { listeners.add (listener); }
void OBFileBrowserDetail::removeListener (Listener* listener) { listeners.remove (listener); }

juce::String OBFileBrowserDetail::getNameToShow (const juce::File& file, const OBDatabaseSampleLibrary& library)
{
    if (library.name.isNotEmpty())
        return library.name;
    if (file.isDirectory() && file.getFileExtension().equalsIgnoreCase (".obbundle"))
        return OBDatabase::getDisplayName (file);
    return file.getFileName();
}

juce::Image OBFileBrowserDetail::loadCover (const OBDatabaseSampleLibrary& library)
{
    // The address must be known to be local before getLocalFile is called, since that function
    // asserts on other schemes.
    if (library.coverArtUrl.toString (false).isEmpty() || ! library.coverArtUrl.isLocalFile())
        return {};
    const auto cover = library.coverArtUrl.getLocalFile();
    if (! cover.existsAsFile())
        return {};
    return OBPictureReader::loadCached (cover);
}

void OBFileBrowserDetail::showSampleLibrary (const juce::File& file, const OBDatabaseSampleLibrary& library)
{
    shownFile = file;
    shownLibrary = library;

    nameLabel.setText (getNameToShow (file, library), juce::dontSendNotification);
    const auto path = file.getFullPathName();
    // A default juce::File has an empty path; the label is then blank instead of showing a heading
    // with nothing under it.
    pathLabel.setText (path.isEmpty() ? juce::String() : "FILE PATH\n" + path, juce::dontSendNotification);

    // The image cache gives the same picture for the same file: nothing is
    // repainted when it is already shown.
    const auto cover = loadCover (library);
    // juce::Image compares the shared pixel data, not the pixels. Two null images are equal, so
    // going from one library without a cover to another sets nothing.
    if (cover != coverImage.getImage())
        coverImage.setImage (cover);
}

void OBFileBrowserDetail::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (edgeColour));
    g.fillRect (0, 0, 1, getHeight());
}

// The inset takes 20 pixels of height, the name and button rows 40 each with their gaps. A pane
// 300 high thus has 280 to share: 80 for the rows, 80 for the path and 120 for the cover. At
// exactly 200 the path is hidden and the cover gets 100.
void OBFileBrowserDetail::resized()
{
    using Item = juce::FlexItem;

    // column's item refers to loadRow by address, so loadRow must stay alive until performLayout
    // has run.
    juce::FlexBox loadRow;
    loadRow.flexDirection = juce::FlexBox::Direction::row;
    loadRow.items.add (Item (loadButton).withFlex (1.0f));

    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.items.add (Item (nameLabel).withHeight ((float) rowHeight).withMargin ({ 0.0f, 0.0f, (float) gap, 0.0f }));
    column.items.add (Item (loadRow).withHeight ((float) rowHeight).withMargin ({ 0.0f, 0.0f, (float) gap, 0.0f }));
    column.items.add (Item (coverImage).withFlex (1.0f).withMinHeight ((float) minimumCoverHeight));

    const bool showPath = getHeight() > heightShowingPath;
    // A label left out of the layout keeps its old bounds, so it has to be hidden or it would be
    // drawn over the cover.
    pathLabel.setVisible (showPath);
    if (showPath)
        column.items.add (Item (pathLabel).withHeight ((float) pathLabelHeight));

    column.performLayout (getLocalBounds().reduced (inset));
}

void OBFileBrowserDetail::buttonClicked (juce::Button* button)
{
    if (button != &loadButton)
        return;
    // Copies: a listener may show another library (or none) meanwhile.
    const auto file = shownFile;
    const auto library = shownLibrary;
    listeners.call ([&] (Listener& l) { l.loadButtonClicked (file, library); });
}
