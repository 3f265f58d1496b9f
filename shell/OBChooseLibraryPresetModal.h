#pragma once

#include "instrument_ui/OBLabel.h"
#include "library/OBDatabaseSampleLibrary.h"
#include "shell/OBModal.h"

class OBAudioProcessor;

// The two list choosers of the load road: one preset of a library that holds
// several, or one installed library of a store product. A click on a row
// hands the choice to the file manager and closes the chooser.
//
// Both draw their rows the same way (see paintChooserRow).
class OBChooseLibraryPresetModal : public OBModal,
                                   public juce::ListBoxModel
{
public:
    OBChooseLibraryPresetModal (OBAudioProcessor& processor, const juce::Array<juce::URL>& presets,
                                const juce::URL& libraryAddress);
    ~OBChooseLibraryPresetModal() override;

    // The preset files' paths, sorted character by character (case counts).
    const juce::StringArray& getPresetPaths() const noexcept { return presetPaths; }
    juce::ListBox& getList() noexcept { return list; }

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void resized() override;

    static constexpr int defaultWidth = 320, defaultHeight = 300;

    // One row of a chooser list: a dark fill (blue when selected) and the
    // text in white, cut with an ellipsis when it is too long.
    static void paintChooserRow (juce::Graphics&, const juce::String& text, int width, int height, bool selected);
    static void makeChooserList (juce::ListBox&);

private:
    OBAudioProcessor& processor;
    juce::StringArray presetPaths;
    juce::URL library;
    OBLabel title { "screenTitle" };
    juce::ListBox list;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBChooseLibraryPresetModal)
};

class OBChooseProductLibraryModal : public OBModal,
                                    public juce::ListBoxModel
{
public:
    OBChooseProductLibraryModal (OBAudioProcessor& processor, const juce::Array<OBDatabaseSampleLibrary>& libraries);
    ~OBChooseProductLibraryModal() override;

    juce::ListBox& getList() noexcept { return list; }

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void resized() override;

    static constexpr int defaultWidth = 320, defaultHeight = 300;

private:
    OBAudioProcessor& processor;
    juce::Array<OBDatabaseSampleLibrary> libraries;
    OBLabel title { "screenTitle" };
    juce::ListBox list;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBChooseProductLibraryModal)
};
