/*
 * Draws a sample's waveform with its start and loop markers, and lets the user zoom and scroll
 * through it. The visible part is held in seconds as viewStart and viewEnd, while markers arrive
 * in frames and are converted with the sample rate when painting. Zooming sets the view and passes
 * it to the scroll bar, whose notification comes back through scrollBarMoved() and repaints. The
 * thumbnail's change messages repaint as well, so the waveform fills in while its file is being
 * read.
 */
#include "sample_editor/OBWaveformComponent.h"

#include "OBBinaryData.h"

namespace
{
    // One picture serves for the normal, hovered and pressed states, told apart by tint and
    // opacity. The final 0 makes the button's whole rectangle clickable, transparent pixels
    // included.
    void setIcon (juce::ImageButton& button, const void* data, int size)
    {
        const auto icon = juce::ImageCache::getFromMemory (data, size);
        button.setImages (false, true, true,
                          icon, 1.0f, juce::Colours::white,
                          icon, 0.8f, juce::Colour (0xFF808080),
                          icon, 0.8f, juce::Colour (0xFF555555),
                          0.0f);
    }
}

OBWaveformComponent::OBWaveformComponent (juce::AudioFormatManager& formatManager)
    : thumbnail (framesPerThumbnailPoint, formatManager, thumbnailCache)
{
    setIcon (amplitudeZoomInButton, OBBinaryData::OBZoomPlus_png, OBBinaryData::OBZoomPlus_pngSize);
    setIcon (amplitudeZoomOutButton, OBBinaryData::OBZoomMinus_png, OBBinaryData::OBZoomMinus_pngSize);
    setIcon (timeZoomInButton, OBBinaryData::OBZoomPlus_png, OBBinaryData::OBZoomPlus_pngSize);
    setIcon (timeZoomOutButton, OBBinaryData::OBZoomMinus_png, OBBinaryData::OBZoomMinus_pngSize);

    for (auto* button : { &amplitudeZoomInButton, &amplitudeZoomOutButton, &timeZoomInButton, &timeZoomOutButton })
    {
        button->addListener (this);
        addAndMakeVisible (*button);
    }

    thumbnail.addChangeListener (this);
    scrollBar.setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xFF808080).withAlpha (0.7f));
    scrollBar.addListener (this);
    addAndMakeVisible (scrollBar);
}

OBWaveformComponent::~OBWaveformComponent()
{
    scrollBar.removeListener (this);
    thumbnail.removeChangeListener (this);
}

// Takes ownership of the source. One with the same hash as the source already held is deleted on
// return and the thumbnail carries on with its own; zoom and view are reset either way. A null
// source empties the thumbnail and shows the empty message.
void OBWaveformComponent::setSource (juce::InputSource* source)
{
    std::unique_ptr<juce::InputSource> given (source);
    verticalZoom = 1.0f;

    // Samples cut from one long recording name the same file: reading its
    // waveform takes seconds, and started again at each selection it might
    // never be done. (The thumbnail cache keeps only waveforms read whole.)
    if (given == nullptr || ! heldSource.has_value() || given->hashCode() != *heldSource)
    {
        // The hash has to be taken before release() gives the source away.
        heldSource = given != nullptr ? std::optional<juce::int64> (given->hashCode()) : std::nullopt;
        thumbnail.setSource (given.release());
    }

    fileShown = heldSource.has_value();
    viewStart = 0.0;
    viewEnd = thumbnail.getTotalLength();
    scrollBar.setRangeLimits (0.0, viewEnd, juce::dontSendNotification);
    scrollBar.setCurrentRange (viewStart, viewEnd - viewStart, juce::sendNotificationAsync);
    repaint();
}

// Hides the waveform but keeps the thumbnail and its hash, so that setSource() with the same file
// can show it again without another read.
void OBWaveformComponent::hideSource()
{
    if (! fileShown)
        return;

    fileShown = false;
    repaint();
}

void OBWaveformComponent::setBackgroundColour (juce::Colour colour)
{
    if (colour != backgroundColour) { backgroundColour = colour; repaint(); }
}

void OBWaveformComponent::setSampleRate (double rate)
{
    if (rate != sampleRate) { sampleRate = rate; repaint(); }
}

void OBWaveformComponent::setLoopVisible (bool visible)
{
    if (visible != loopVisible) { loopVisible = visible; repaint(); }
}

void OBWaveformComponent::setSampleStart (int frame)
{
    if (frame != sampleStart) { sampleStart = frame; repaint(); }
}

void OBWaveformComponent::setLoopStart (int frame) { setLoopMarker (loopStart, frame); }
void OBWaveformComponent::setLoopEnd (int frame)   { setLoopMarker (loopEnd, frame); }

void OBWaveformComponent::setLoopMarker (int& marker, int frame)
{
    if (frame == marker)
        return;

    marker = frame;

    // Loop edges only show with the loop.
    if (loopVisible)
        repaint();
}

void OBWaveformComponent::paint (juce::Graphics& g)
{
    const auto width = getWidth();
    const auto height = getHeight();

    if (! fileShown || thumbnail.getNumChannels() < 1 || sampleRate <= 0.0)
    {
        g.fillAll (backgroundColour);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 230));
        g.drawFittedText ("No File Loaded", getLocalBounds(), juce::Justification::centred, 1);
        return;
    }

    // A file of no length has no time axis: every marker sits at the left.
    const auto span = viewEnd - viewStart;
    // Zoomed in, a marker outside the view lies many times the width away:
    // it is kept just outside the edge it is beyond.
    const auto xOf = [&] (int frame)
    {
        // In a view of 0 to 2 seconds, 400 pixels wide at 44100 frames a second, frame 66150 is at
        // 1.5 seconds and lands on x 300. The limits of -1 and width + 1 put a one-pixel marker
        // just out of sight.
        const auto x = span > 0.0 ? ((frame / sampleRate) - viewStart) / span * width : 0.0;
        return juce::jlimit (-1.0, width + 1.0, x);
    };

    const auto xs = xOf (sampleStart);
    const auto xl = xOf (loopStart);
    const auto xr = xOf (loopEnd);
    const auto xsInView = juce::jlimit (0.0, (double) width, xs);

    const juce::Rectangle<int> dimmed (0, 0, (int) xsInView, height);
    const juce::Rectangle<int> shown ((int) xsInView, 0, (int) (width - xsInView), height);

    g.setColour (backgroundColour.withAlpha (1.0f));
    g.fillRect (dimmed);
    g.setColour (backgroundColour);
    g.fillRect (shown);

    if (loopVisible)
    {
        g.setColour (juce::Colour (0xFF00FF00).withAlpha (0.35f));
        // Rounding up keeps a loop shorter than a pixel visible. The tint goes on before the
        // waveform, which is then drawn over it.
        g.fillRect ((int) xl, 0, (int) std::ceil (xr - xl), height);
    }

    if (span > 0.0)
    {
        // Each part is drawn for the times inside the view only: drawn for its
        // whole time, the part a marker far outside starts would reach across
        // millions of pixels and read the file for every one of them.
        const auto startTime = juce::jlimit (viewStart, viewEnd, sampleStart / sampleRate);

        // The part before the sample start is drawn grey and the rest white. Both meet at
        // startTime, the time that belongs to the pixel where the rectangles were split; with the
        // start left of the view, the grey part is empty.
        if (! dimmed.isEmpty())
        {
            g.setColour (juce::Colour (0xFF808080));
            thumbnail.drawChannels (g, dimmed, viewStart, startTime, verticalZoom);
        }

        if (! shown.isEmpty())
        {
            g.setColour (juce::Colours::white);
            thumbnail.drawChannels (g, shown, startTime, viewEnd, verticalZoom);
        }
    }

    if (loopVisible)
    {
        g.setColour (juce::Colour (0xFF90EE90));
        g.fillRect ((float) xl, 0.0f, 1.0f, (float) height);
        g.fillRect ((float) xr, 0.0f, 1.0f, (float) height);
    }

    g.setColour (juce::Colours::white);
    g.fillRect ((float) xs, 0.0f, 1.0f, (float) height);
}

void OBWaveformComponent::resized()
{
    const auto width = getWidth();
    const auto height = getHeight();
    const auto showAmplitude = height >= amplitudeButtonsMinHeight;

    amplitudeZoomInButton.setVisible (showAmplitude);
    amplitudeZoomOutButton.setVisible (showAmplitude);
    amplitudeZoomInButton.setBounds (width - 25, 5, 20, 20);
    amplitudeZoomOutButton.setBounds (width - 25, 30, 20, 20);
    timeZoomOutButton.setBounds (width - 25, height - 25, 20, 20);
    timeZoomInButton.setBounds (width - 50, height - 25, 20, 20);
    // The bar ends at width - 55, five pixels short of the time zoom buttons.
    scrollBar.setBounds (5, height - 15, width - 60, 10);
}

void OBWaveformComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    repaint();
}

void OBWaveformComponent::buttonClicked (juce::Button* button)
{
    if (button == &amplitudeZoomInButton)
    {
        // The limit is tested before the step, so the last step may go beyond it; the same holds
        // for zooming out.
        if (verticalZoom < maxVerticalZoom)
        {
            verticalZoom *= 1.5f;
            repaint();
        }
    }
    else if (button == &amplitudeZoomOutButton)
    {
        if (verticalZoom > minVerticalZoom)
        {
            verticalZoom /= 1.5f;
            repaint();
        }
    }
    else if (button == &timeZoomInButton)
    {
        zoomTime (2.0);
    }
    else if (button == &timeZoomOutButton)
    {
        zoomTime (0.5);
    }
}

// Scales the view about its centre: a factor of 2 turns 0 to 8 seconds into 2 to 6, and 0.5 turns
// that back. At an edge the view is cut off, not shifted, so zooming out from 0 to 2 seconds in a
// longer file gives 0 to 3.
void OBWaveformComponent::zoomTime (double factor)
{
    const auto centre = viewStart + (viewEnd - viewStart) / 2.0;
    const auto half = (viewEnd - viewStart) / 2.0 / factor;

    // Zooming in stops at a few frames across: narrower, the view would soon
    // shrink to nothing, and zooming out could never widen it again.
    if (factor > 1.0 && sampleRate > 0.0 && half * 2.0 < minTimeZoomFrames / sampleRate)
        return;

    viewStart = juce::jmax (centre - half, 0.0);
    viewEnd = juce::jmin (centre + half, thumbnail.getTotalLength());
    // No repaint is needed here, as the bar's notification brings one when the range has changed.
    scrollBar.setCurrentRange (viewStart, viewEnd - viewStart, juce::sendNotificationAsync);
}

void OBWaveformComponent::scrollBarMoved (juce::ScrollBar* bar, double)
{
    if (bar != &scrollBar)
        return;

    // Both ends are read from the bar, because a zoom changes the length of the range as well as
    // its start.
    const auto range = scrollBar.getCurrentRange();
    viewStart = range.getStart();
    viewEnd = range.getEnd();
    repaint();
}
