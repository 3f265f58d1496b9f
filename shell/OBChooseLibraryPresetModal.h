#pragma once

#include "instrument_ui/OBLabel.h"
#include "library/OBDatabaseSampleLibrary.h"
#include "shell/OBModal.h"

class OBAudioProcessor;

// The two list choosers of the load road: one preset of a library that holds
// several, or one installed library of a store product. Both draw their rows
// alike (a dark fill, blue when selected, the text in white, cut with an
// ellipsis) and hand a click on a row, or Return on the selected one, to the
// file manager, then close.
class OBListChooserModal : public OBModal,
                           public juce::ListBoxModel
{
public:
    OBListChooserModal (OBAudioProcessor& processor, const juce::String& titleText);
    ~OBListChooserModal() override;

    juce::ListBox& getList() noexcept { return list; }

    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    // Takes the list's selected row; a valid one is chosen and the dialog closes.
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    // Return on the list (a row picked with the arrow keys) does the same.
    void returnKeyPressed (int lastRowSelected) override;

    static constexpr int defaultWidth = 320, defaultHeight = 300;

protected:
    virtual juce::String getRowText (int row) const = 0;
    // A valid row was chosen; the dialog closes afterwards.
    virtual void rowChosen (int row) = 0;

    OBAudioProcessor& processor;
    OBLabel title { "screenTitle" };
    juce::ListBox list;

private:
    void chooseSelectedRow();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBListChooserModal)
};

class OBChooseLibraryPresetModal : public OBListChooserModal
{
public:
    OBChooseLibraryPresetModal (OBAudioProcessor& processor, const juce::Array<juce::URL>& presets,
                                const juce::URL& libraryAddress);

    // The preset files' paths, sorted character by character (case counts).
    const juce::StringArray& getPresetPaths() const noexcept { return presetPaths; }

    int getNumRows() override { return presetPaths.size(); }
    void resized() override;

private:
    juce::String getRowText (int row) const override;
    void rowChosen (int row) override;

    juce::StringArray presetPaths;
    juce::URL library;
};

class OBChooseProductLibraryModal : public OBListChooserModal
{
public:
    OBChooseProductLibraryModal (OBAudioProcessor& processor, const juce::Array<OBDatabaseSampleLibrary>& libraries);

    int getNumRows() override { return libraries.size(); }
    void resized() override;

private:
    juce::String getRowText (int row) const override;
    void rowChosen (int row) override;

    juce::Array<OBDatabaseSampleLibrary> libraries;
};
