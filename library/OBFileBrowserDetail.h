#pragma once

#include <JuceHeader.h>
#include "instrument_ui/OBLabel.h"
#include "library/OBDatabaseSampleLibrary.h"

// The file browser's pane for the selected sample library: its name, a LOAD
// button, its cover picture and, in a pane taller than 200 pixels, its path.
// The browser shows it beside the tree while a library is selected; LOAD
// tells the pane's listeners which library to load.
//
// Message thread only.
class OBFileBrowserDetail : public juce::Component,
                            public juce::Button::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void loadButtonClicked (const juce::File& file, const OBDatabaseSampleLibrary& library) = 0;
    };

    static constexpr int inset = 10;
    static constexpr int rowHeight = 30;
    static constexpr int gap = 10;
    static constexpr int minimumCoverHeight = 10;
    static constexpr int pathLabelHeight = 80;
    static constexpr int heightShowingPath = 200;   // the path shows in a pane taller than this
    static constexpr float nameFontHeight = 25.0f;
    static constexpr juce::uint32 edgeColour = 0xffd3d3d3;

    OBFileBrowserDetail();
    ~OBFileBrowserDetail() override;

    void addListener (Listener*);
    void removeListener (Listener*);

    // Keeps the library and shows it: the name, the path and the cover.
    void showSampleLibrary (const juce::File& file, const OBDatabaseSampleLibrary& library);

    // The name the pane shows: the record's name; else, for an existing
    // ".obbundle" folder, its name without extension; else the whole last
    // element of the path.
    static juce::String getNameToShow (const juce::File& file, const OBDatabaseSampleLibrary& library);
    // The cover picture: the record's cover address when it names an
    // existing local file (not a folder), read through the image cache;
    // otherwise no picture.
    static juce::Image loadCover (const OBDatabaseSampleLibrary& library);

    const juce::File& getShownFile() const noexcept                 { return shownFile; }
    const OBDatabaseSampleLibrary& getShownLibrary() const noexcept { return shownLibrary; }
    OBLabel& getNameLabel() noexcept                                { return nameLabel; }
    OBLabel& getPathLabel() noexcept                                { return pathLabel; }
    juce::TextButton& getLoadButton() noexcept                      { return loadButton; }
    juce::ImageComponent& getCoverImage() noexcept                  { return coverImage; }

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

private:
    juce::ListenerList<Listener> listeners;
    OBDatabaseSampleLibrary shownLibrary;
    juce::File shownFile;

    OBLabel nameLabel { "Name" };
    OBLabel pathLabel { "Path" };
    juce::TextButton loadButton { "LOAD" };
    juce::ImageComponent coverImage { "Cover" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBFileBrowserDetail)
};
