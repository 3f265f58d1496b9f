/*
 * Shows a list of presets or libraries and passes the picked row to the file manager for loading.
 * The shared base draws the rows and turns a click or Return into one path: check the selected
 * row, let the concrete chooser load it, then dismiss. Each concrete chooser owns its rows and
 * makes itself the list's model only after filling them. Row numbers index straight into those
 * rows, so their order must not change while the dialog is open.
 */
#include "shell/OBChooseLibraryPresetModal.h"
#include "files/OBFileManager.h"
#include "processor/OBAudioProcessor.h"
#include "shell/OBEmbeddedFonts.h"

#include <algorithm>

namespace
{
    // Local files become plain paths and other addresses keep their URL text, without GET
    // parameters; addressOf() turns either form back into a URL.
    juce::String pathOf (const juce::URL& address)
    {
        return address.isLocalFile() ? address.getLocalFile().getFullPathName() : address.toString (false);
    }

    juce::URL addressOf (const juce::String& path)
    {
        return juce::File::isAbsolutePath (path) ? juce::URL (juce::File (path)) : juce::URL (path);
    }

    // The area the choosers lay out in, never negative in size.
    juce::Rectangle<int> layoutArea (const juce::Component& c)
    {
        // Leaves 20 at each side and 10 above and below: 320 x 300 gives 280 x 280, and a width of
        // 30 gives 0 instead of -10.
        return { 20, 10, juce::jmax (0, c.getWidth() - 40), juce::jmax (0, c.getHeight() - 20) };
    }
}

OBListChooserModal::OBListChooserModal (OBAudioProcessor& p, const juce::String& titleText)
    : processor (p)
{
    setPanelColour (lightPanelColour, panelAlpha);
    makeTitle (title, titleText, 25.0f);
    addAndMakeVisible (title);

    // The model is set by the concrete chooser, once its rows exist.
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (list);
}

OBListChooserModal::~OBListChooserModal()
{
    // The rows live in the derived class, which is already destroyed here, so the list must let go
    // of its model before it can ask for them.
    list.setModel (nullptr);
}

void OBListChooserModal::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // A list box may also ask for rows past the last one, to fill its empty space; those stay
    // unpainted.
    if (! juce::isPositiveAndBelow (row, getNumRows()))
        return;

    g.fillAll (selected ? juce::Colour::fromFloatRGBA (0.1f, 0.2f, 0.4f, 1.0f)
                        : juce::Colour::fromFloatRGBA (0.2f, 0.2f, 0.2f, 1.0f));
    g.setColour (juce::Colours::white);
    g.setFont (obEmbeddedFont (OBEmbeddedFonts::regular, (float) height * 0.7f));
    g.drawText (getRowText (row), 5, 0, width - 5, height, juce::Justification::centredLeft, true);
}

void OBListChooserModal::listBoxItemClicked (int, const juce::MouseEvent&)
{
    chooseSelectedRow();
}

void OBListChooserModal::returnKeyPressed (int)
{
    chooseSelectedRow();
}

void OBListChooserModal::chooseSelectedRow()
{
    const int row = list.getSelectedRow();
    // With nothing selected the list reports -1, which is turned away here, so rowChosen() can
    // index without checking.
    if (! juce::isPositiveAndBelow (row, getNumRows()))
        return;

    // Taken before the load and held to the end of the method, so that dismissSelf() still has an
    // object to work on after rowChosen() returns.
    const auto self = keepAlive();
    rowChosen (row);
    dismissSelf();
}

//==============================================================================
OBChooseLibraryPresetModal::OBChooseLibraryPresetModal (OBAudioProcessor& p, const juce::Array<juce::URL>& presets,
                                                        const juce::URL& libraryAddress)
    : OBListChooserModal (p, "CHOOSE PRESET"), library (libraryAddress)
{
    std::vector<juce::String> paths;
    for (const auto& preset : presets)
        paths.push_back (pathOf (preset));
    // Whole paths are compared, though the rows show only file names: /a/Zed comes before
    // /b/Alpha, so the visible names can look unsorted. Upper case sorts before lower case.
    std::sort (paths.begin(), paths.end(), [] (const juce::String& a, const juce::String& b) { return a.compare (b) < 0; });
    for (const auto& path : paths)
        presetPaths.add (path);
    list.setModel (this);
}

juce::String OBChooseLibraryPresetModal::getRowText (int row) const
{
    return juce::File (presetPaths[row]).getFileNameWithoutExtension();
}

void OBChooseLibraryPresetModal::rowChosen (int row)
{
    const auto selected = addressOf (presetPaths[row]);
    // Without a library address the chosen preset's own address is passed in its place.
    if (library.isEmpty())
        library = selected;

    // The load gets every preset of the list, in row order, and not just the chosen one.
    juce::Array<juce::URL> listed;
    for (const auto& path : presetPaths)
        listed.add (addressOf (path));

    processor.getFileManager().loadPresetFile (selected, library, listed, false, OBLoadOrigin::user);
}

void OBChooseLibraryPresetModal::resized()
{
    juce::FlexBox header;
    // Empty items of equal width on both sides keep the title centred; in a 280 wide area it gets
    // 280 - 92 - 10 = 178.
    header.items.add (juce::FlexItem().withWidth (46.0f));
    header.items.add (juce::FlexItem (title).withFlex (1.0f).withMargin ({ 0.0f, 5.0f, 0.0f, 5.0f }));
    header.items.add (juce::FlexItem().withWidth (46.0f));

    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.items.add (juce::FlexItem (header).withHeight (25.0f));
    column.items.add (juce::FlexItem (list).withFlex (1.0f).withMargin ({ 0.0f, 0.0f, 10.0f, 0.0f }));
    column.performLayout (layoutArea (*this));
}

//==============================================================================
OBChooseProductLibraryModal::OBChooseProductLibraryModal (OBAudioProcessor& p,
                                                          const juce::Array<OBDatabaseSampleLibrary>& records)
    : OBListChooserModal (p, "CHOOSE SAMPLE LIBRARY"), libraries (records)
{
    list.setModel (this);
}

juce::String OBChooseProductLibraryModal::getRowText (int row) const
{
    // getReference() has no fallback for a bad index; both callers in the base class check the row
    // first.
    return libraries.getReference (row).name;
}

void OBChooseProductLibraryModal::rowChosen (int row)
{
    processor.getFileManager().loadFileWithInstallPrompt (libraries.getReference (row).fileUrl, true, false,
                                                          OBLoadOrigin::user);
}

void OBChooseProductLibraryModal::resized()
{
    juce::FlexBox header;
    header.items.add (juce::FlexItem (title).withFlex (1.0f).withMargin ({ 0.0f, 5.0f, 0.0f, 5.0f }));

    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.items.add (juce::FlexItem (header).withHeight (25.0f).withMargin ({ 0.0f, 0.0f, 5.0f, 0.0f }));
    column.items.add (juce::FlexItem (list).withFlex (1.0f).withMargin ({ 0.0f, 0.0f, 10.0f, 0.0f }));
    // At 320 x 300 the header takes 25 + 5 of the 280 height and the list 240, with 10 left below
    // it.
    column.performLayout (layoutArea (*this));
}
