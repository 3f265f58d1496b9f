#include "shell/OBChooseLibraryPresetModal.h"
#include "files/OBFileManager.h"
#include "processor/OBAudioProcessor.h"
#include "shell/OBEmbeddedFonts.h"

#include <algorithm>

namespace
{
    juce::String pathOf (const juce::URL& address)
    {
        return address.isLocalFile() ? address.getLocalFile().getFullPathName() : address.toString (false);
    }

    juce::URL addressOf (const juce::String& path)
    {
        return juce::File::isAbsolutePath (path) ? juce::URL (juce::File (path)) : juce::URL (path);
    }
}

void OBChooseLibraryPresetModal::paintChooserRow (juce::Graphics& g, const juce::String& text, int width, int height,
                                                  bool selected)
{
    g.fillAll (selected ? juce::Colour::fromFloatRGBA (0.1f, 0.2f, 0.4f, 1.0f)
                        : juce::Colour::fromFloatRGBA (0.2f, 0.2f, 0.2f, 1.0f));
    g.setColour (juce::Colours::white);
    g.setFont (obEmbeddedFont (OBEmbeddedFonts::regular, (float) height * 0.7f));
    g.drawText (text, 5, 0, width - 5, height, juce::Justification::centredLeft, true);
}

void OBChooseLibraryPresetModal::makeChooserList (juce::ListBox& list)
{
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
}

//==============================================================================
OBChooseLibraryPresetModal::OBChooseLibraryPresetModal (OBAudioProcessor& p, const juce::Array<juce::URL>& presets,
                                                        const juce::URL& libraryAddress)
    : processor (p), library (libraryAddress)
{
    setPanelColour (lightPanelColour, panelAlpha);

    std::vector<juce::String> paths;
    for (const auto& preset : presets)
        paths.push_back (pathOf (preset));
    std::sort (paths.begin(), paths.end(), [] (const juce::String& a, const juce::String& b) { return a.compare (b) < 0; });
    for (const auto& path : paths)
        presetPaths.add (path);

    makeTitle (title, "CHOOSE PRESET", 25.0f);
    addAndMakeVisible (title);

    makeChooserList (list);
    list.setModel (this);
    addAndMakeVisible (list);
}

OBChooseLibraryPresetModal::~OBChooseLibraryPresetModal()
{
    list.setModel (nullptr);
}

int OBChooseLibraryPresetModal::getNumRows()
{
    return presetPaths.size();
}

void OBChooseLibraryPresetModal::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (juce::isPositiveAndBelow (row, presetPaths.size()))
        paintChooserRow (g, juce::File (presetPaths[row]).getFileNameWithoutExtension(), width, height, selected);
}

void OBChooseLibraryPresetModal::listBoxItemClicked (int, const juce::MouseEvent&)
{
    const int row = list.getSelectedRow();
    if (! juce::isPositiveAndBelow (row, presetPaths.size()))
        return;

    const auto self = keepAlive();
    const auto selected = addressOf (presetPaths[row]);
    if (library.isEmpty())
        library = selected;

    juce::Array<juce::URL> listed;
    for (const auto& path : presetPaths)
        listed.add (addressOf (path));

    processor.getFileManager().loadPresetFile (selected, library, listed, false, OBLoadOrigin::user);
    dismissSelf();
}

void OBChooseLibraryPresetModal::resized()
{
    const juce::Rectangle<int> area (20, 10, juce::jmax (0, getWidth() - 40), juce::jmax (0, getHeight() - 20));

    juce::FlexBox header;
    header.items.add (juce::FlexItem().withWidth (46.0f));
    header.items.add (juce::FlexItem (title).withFlex (1.0f).withMargin ({ 0.0f, 5.0f, 0.0f, 5.0f }));
    header.items.add (juce::FlexItem().withWidth (46.0f));

    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.items.add (juce::FlexItem (header).withHeight (25.0f));
    column.items.add (juce::FlexItem (list).withFlex (1.0f).withMargin ({ 0.0f, 0.0f, 10.0f, 0.0f }));
    column.performLayout (area);
}

//==============================================================================
OBChooseProductLibraryModal::OBChooseProductLibraryModal (OBAudioProcessor& p,
                                                          const juce::Array<OBDatabaseSampleLibrary>& records)
    : processor (p), libraries (records)
{
    setPanelColour (lightPanelColour, panelAlpha);

    makeTitle (title, "CHOOSE SAMPLE LIBRARY", 25.0f);
    addAndMakeVisible (title);

    OBChooseLibraryPresetModal::makeChooserList (list);
    list.setModel (this);
    addAndMakeVisible (list);
}

OBChooseProductLibraryModal::~OBChooseProductLibraryModal()
{
    list.setModel (nullptr);
}

int OBChooseProductLibraryModal::getNumRows()
{
    return libraries.size();
}

void OBChooseProductLibraryModal::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (juce::isPositiveAndBelow (row, libraries.size()))
        OBChooseLibraryPresetModal::paintChooserRow (g, libraries.getReference (row).name, width, height, selected);
}

void OBChooseProductLibraryModal::listBoxItemClicked (int, const juce::MouseEvent&)
{
    const int row = list.getSelectedRow();
    if (! juce::isPositiveAndBelow (row, libraries.size()))
        return;

    const auto self = keepAlive();
    const auto file = libraries.getReference (row).fileUrl;
    processor.getFileManager().loadFileWithInstallPrompt (file, true, false, OBLoadOrigin::user);
    dismissSelf();
}

void OBChooseProductLibraryModal::resized()
{
    const juce::Rectangle<int> area (20, 10, juce::jmax (0, getWidth() - 40), juce::jmax (0, getHeight() - 20));

    juce::FlexBox header;
    header.items.add (juce::FlexItem (title).withFlex (1.0f).withMargin ({ 0.0f, 5.0f, 0.0f, 5.0f }));

    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.items.add (juce::FlexItem (header).withHeight (25.0f).withMargin ({ 0.0f, 0.0f, 5.0f, 0.0f }));
    column.items.add (juce::FlexItem (list).withFlex (1.0f).withMargin ({ 0.0f, 0.0f, 10.0f, 0.0f }));
    column.performLayout (area);
}
