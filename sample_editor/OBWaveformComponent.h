#pragma once

#include <JuceHeader.h>

#include <optional>

// One sample file's waveform: the part before the start point dimmed, a line
// at the start point and, when shown, the loop as a green band. Buttons zoom
// the amplitude and the time axis; the scroll bar pans. It knows nothing of
// the preset: its owner feeds it the file, the sample rate and the markers.
// Message thread; the thumbnail reads the file on its cache's thread.
class OBWaveformComponent : public juce::Component,
                            private juce::ChangeListener,
                            private juce::Button::Listener,
                            private juce::ScrollBar::Listener
{
public:
    static constexpr int framesPerThumbnailPoint = 512;
    static constexpr int thumbnailsCached = 5;
    static constexpr int amplitudeButtonsMinHeight = 80;
    static constexpr float maxVerticalZoom = 16.0f;
    static constexpr float minVerticalZoom = 0.1f;
    static constexpr int minTimeZoomFrames = 16;

    explicit OBWaveformComponent (juce::AudioFormatManager&);
    ~OBWaveformComponent() override;

    // Takes ownership of the source (none for no file) and shows all of it.
    // The file whose waveform the view holds (shown, or hidden by hideSource)
    // keeps it, also the part read so far.
    void setSource (juce::InputSource*);
    // Shows no file but holds the waveform of the one shown, for the next
    // setSource of that file.
    void hideSource();
    bool isShowingFile() const noexcept { return fileShown; }

    void setBackgroundColour (juce::Colour);
    void setSampleRate (double);
    void setLoopVisible (bool);
    void setSampleStart (int);
    void setLoopStart (int);
    void setLoopEnd (int);

    float getVerticalZoom() const noexcept { return verticalZoom; }
    double getViewStart() const noexcept   { return viewStart; }
    double getViewEnd() const noexcept     { return viewEnd; }
    bool isLoopVisible() const noexcept    { return loopVisible; }
    int getSampleStart() const noexcept    { return sampleStart; }
    juce::AudioThumbnail& getThumbnail() noexcept { return thumbnail; }
    juce::ScrollBar& getScrollBar() noexcept { return scrollBar; }

    juce::ImageButton amplitudeZoomInButton, amplitudeZoomOutButton, timeZoomInButton, timeZoomOutButton;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void buttonClicked (juce::Button*) override;
    void scrollBarMoved (juce::ScrollBar*, double newRangeStart) override;
    void zoomTime (double factor);
    void setLoopMarker (int& marker, int frame);

    juce::AudioThumbnailCache thumbnailCache { thumbnailsCached };
    juce::AudioThumbnail thumbnail;
    juce::ScrollBar scrollBar { false };

    // The hash of the source the thumbnail holds, and whether it is shown.
    std::optional<juce::int64> heldSource;
    bool fileShown = false;

    float verticalZoom = 1.0f;
    double viewStart = 0.0, viewEnd = 0.0;
    int sampleStart = 0;
    int loopStart = 0, loopEnd = 0;
    bool loopVisible = false;
    double sampleRate = 0.0;
    juce::Colour backgroundColour { juce::Colours::black.withAlpha (0.55f) };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBWaveformComponent)
};
