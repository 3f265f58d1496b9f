/*
 * Draws a single picture or one frame of a film strip, following the attributes of an element
 * node. setValueTree() moves the tree listener to the node and applies the attributes; later
 * changes come in through valueTreePropertyChanged(), and those made on another thread are handed
 * over to the message thread before they touch the component. Both classes load through
 * OBImageUIElement::loadPicture(), and paint() draws no picture while the image is invalid. The
 * strip adds a timer whose callback steps the frame and repaints, with the playback mode choosing
 * the next frame.
 */
#include "instrument_ui/OBPictureElements.h"
#include "model/OBAsciiCase.h"

#include "instrument_ui/OBPresetPicture.h"
#include "model/OBIdentifiers.h"

namespace id = OBIdentifiers;

namespace
{
    juce::String textOf (const juce::ValueTree& node, const juce::Identifier& name, const juce::String& fallback = {})
    {
        // The fallback stands in only for a missing property. One that is present but empty comes
        // back empty.
        return node.getProperty (name, fallback).toString();
    }
}

bool OBImageUIElement::readsAsStretch (const juce::String& mode)
{
    return OBAsciiCase::toLower (mode.trim()) == "stretch";
}

juce::Image OBImageUIElement::loadPicture (const PathResolver& resolver, const juce::String& path)
{
    // The resolver may be null, and a path of nothing but spaces counts as none. Callers then hold
    // an invalid image, which paint() tests for before drawing.
    if (resolver == nullptr || path.trim().isEmpty())
        return {};
    return OBPresetPicture::load (resolver (path));
}

OBImageUIElement::OBImageUIElement (const bool* showBounds, PathResolver pathResolver)
    : OBUIElement (showBounds), resolver (std::move (pathResolver))
{
    setInterceptsMouseClicks (false, false);
}

OBImageUIElement::~OBImageUIElement()
{
    // JUCE expects no update to be pending when an AsyncUpdater is destroyed.
    cancelPendingUpdate();
    elementNode.removeListener (this);
}

void OBImageUIElement::setValueTree (const juce::ValueTree& element)
{
    moveTreeListener (*this, element);
    if (element.hasProperty (id::path))
        loadImage (element[id::path].toString());
    setTooltip (textOf (element, id::tooltip));
    stretch = readsAsStretch (textOf (element, id::aspectRatioMode, "preserve"));
}

void OBImageUIElement::loadImage (const juce::String& path)
{
    if (path == currentPath)
        return;
    image = loadPicture (resolver, path);
    // Recorded even when the load failed, so a bad path is tried once and not again until a
    // different path has been asked for. A file replaced on disk under the same path is not reread
    // either.
    currentPath = path;
}

void OBImageUIElement::setOpacity (float newOpacity)
{
    if (newOpacity == opacity)
        return;
    opacity = juce::jlimit (0.0f, 1.0f, newOpacity);
    // Kept in step so that an update still pending does not bring back an earlier opacity.
    pendingOpacity = opacity;
    repaint();
}

void OBImageUIElement::paint (juce::Graphics& g)
{
    OBUIElement::paint (g);
    if (! image.isValid())
        return;

    g.setOpacity (opacity);
    const auto area = getLocalBounds().toFloat();
    if (stretch)
    {
        g.drawImage (image, area, juce::RectanglePlacement::stretchToFit);
    }
    else
    {
        // Centred, reduced to fit, never larger than the picture at the
        // panel's scale (1 at the design size).
        const auto ownSize = image.getBounds().toFloat() * scale;
        // In a 100 x 100 area at scale 1, a 200 x 100 picture is reduced to 100 x 50 and placed at
        // y = 25, while a 50 x 50 picture keeps its size and sits at (25, 25). The rectangle
        // already has the right proportions, so stretching to fill it below distorts nothing.
        const auto placed = juce::RectanglePlacement (juce::RectanglePlacement::centred
                                                      | juce::RectanglePlacement::onlyReduceInSize)
                                .appliedTo (ownSize, area);
        g.drawImage (image, placed, juce::RectanglePlacement::stretchToFit);
    }
}

void OBImageUIElement::valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property)
{
    // A ValueTree listener also hears property changes in the node's descendants, so anything but
    // the element itself is dropped here.
    if (node != elementNode || ! node.hasType (id::image))
        return;

    const bool onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
    if (property == id::opacity)
    {
        const auto value = (float) (double) node.getProperty (id::opacity, 1.0);
        if (onMessageThread)
            setOpacity (value);
        else
        {
            pendingOpacity = value;
            triggerAsyncUpdate();
        }
    }
    else if (property == id::visible || property == id::path)
    {
        const auto path = textOf (node, id::path);
        const bool visible = (bool) node.getProperty (id::visible, true);
        {
            // A juce::String cannot be exchanged atomically, so the path is written and read under
            // the lock. Visibility and opacity are single values and go through atomics instead.
            const juce::ScopedLock sl (pendingLock);
            pendingPath = path;
        }
        pendingVisible = visible;
        // The lambda holds copies of the path and the visibility rather than the node, so it does
        // not read the tree when it runs.
        applyOrDefer (*this, [this, path, visible]
        {
            if (path != currentPath)
                loadImage (path);
            setVisible (visible);
            repaint();
        });
    }
}

void OBImageUIElement::handleAsyncUpdate()
{
    juce::String path;
    {
        // Copied out so that the picture is read without holding the lock, which a thread changing
        // the path may be waiting for.
        const juce::ScopedLock sl (pendingLock);
        path = pendingPath;
    }
    if (path != currentPath)
        loadImage (path);
    if (pendingVisible != isVisible())
        setVisible (pendingVisible);
    setOpacity (pendingOpacity);
    repaint();
}

//==============================================================================
OBMultiFrameImageUIElement::OBMultiFrameImageUIElement (const bool* showBounds, PathResolver pathResolver)
    : OBUIElement (showBounds), resolver (std::move (pathResolver))
{
    setInterceptsMouseClicks (false, false);
}

OBMultiFrameImageUIElement::~OBMultiFrameImageUIElement()
{
    stopTimer();
    cancelPendingUpdate();
    elementNode.removeListener (this);
}

int OBMultiFrameImageUIElement::playbackModeCode (const juce::String& text)
{
    // Case and surrounding spaces do not matter: " Ping_Pong_Loop " reads as pingPongLoop. Unknown
    // or empty text falls through to forwardLoop.
    const auto mode = OBAsciiCase::toLower (text.trim());
    if (mode == "stopped")        return stopped;
    if (mode == "forward_once")   return forwardOnce;
    if (mode == "reverse_loop")   return reverseLoop;
    if (mode == "reverse_once")   return reverseOnce;
    if (mode == "ping_pong_loop") return pingPongLoop;
    return forwardLoop;
}

void OBMultiFrameImageUIElement::setValueTree (const juce::ValueTree& element)
{
    // The order of the list below matters: numFrames comes before playbackMode, which needs it to
    // find the last frame, and before currentFrame, which is clamped to it. With 8 frames and
    // reverse_loop the strip starts on frame 7; a currentFrame of 3 then moves it to frame 3.
    moveTreeListener (*this, element);
    // A reverse mode starts on the last frame: only a `currentFrame` the
    // element gives moves it from there.
    for (const auto& property : { id::path, id::sourceFormat, id::numFrames, id::frameRate, id::playbackMode,
                                  id::currentFrame, id::tooltip, id::aspectRatioMode, id::opacity })
        if (property != id::currentFrame || element.hasProperty (id::currentFrame))
            applyProperty (element, property);
}

void OBMultiFrameImageUIElement::loadImage (const juce::String& path)
{
    if (path == currentPath)
        return;
    image = OBImageUIElement::loadPicture (resolver, path);
    currentPath = path;
}

void OBMultiFrameImageUIElement::setCurrentFrame (int frame)
{
    // With no frames at all the strip stays on frame 0.
    currentFrame = juce::jlimit (0, juce::jmax (0, numFrames - 1), frame);
    repaint();
}

void OBMultiFrameImageUIElement::setFrameRate (int rate)
{
    if (rate == frameRate)
        return;
    // frameRate starts at -1, which no clamped rate equals, so the first call gets past the test
    // above and sets the timer. A rate of 12 gives 1000 / 12 = 83 ms and the maximum of 24 gives
    // 41 ms, while 0 stops the timer.
    frameRate = rate;
    if (rate < 1)
        stopTimer();
    else
        startTimer (1000 / rate);
}

// Steps a copy of the frame and clamps it only at the end, so a branch may leave the strip for a
// moment: with no frames, reverseLoop yields -1 and the clamp turns it into 0. The two "once"
// modes stay on their last frame while the timer keeps running.
void OBMultiFrameImageUIElement::advanceFrame()
{
    const auto n = numFrames;
    auto c = currentFrame;
    switch (playbackMode)
    {
        case forwardLoop: c = c + 1 < n ? c + 1 : 0; break;
        case forwardOnce: if (c + 1 < n) ++c; break;
        case reverseLoop: c = c - 1 < 0 ? n - 1 : c - 1; break;
        case reverseOnce: if (c - 1 >= 0) --c; break;
        case pingPongLoop:
            // Turning round takes a step at once, so an end frame is not shown twice: 4 frames run
            // 0 1 2 3 2 1 0 1. With a single frame the turn gives -1 or 1, and the final clamp
            // brings it back to 0.
            if (pingPongForward)
            {
                if (c + 1 < n)
                    ++c;
                else
                {
                    pingPongForward = false;
                    --c;
                }
            }
            else
            {
                // The upper limit matters when numFrames has shrunk: from frame 9 of a strip that
                // now has 4, the step lands on 3 rather than 8.
                if (c - 1 >= 0)
                    c = juce::jmin (c - 1, n - 1);
                else
                {
                    pingPongForward = true;
                    ++c;
                }
            }
            break;
        default: break;
    }
    currentFrame = juce::jlimit (0, juce::jmax (0, n - 1), c);
}

void OBMultiFrameImageUIElement::timerCallback()
{
    advanceFrame();
    repaint();
}

juce::Rectangle<int> OBMultiFrameImageUIElement::getSourceRectangle() const
{
    // No frame to show: without this an empty strip would divide by zero.
    if (! image.isValid() || numFrames < 1)
        return {};
    if (vertical)
    {
        // A 100 x 400 strip of 4 frames has frames 100 high, and frame 2 starts at y = 200. The
        // division drops any remainder, so with a height of 402 the last two rows are not used.
        const auto frameHeight = image.getHeight() / numFrames;
        return { 0, (int) ((float) currentFrame * (float) frameHeight), image.getWidth(), frameHeight };
    }
    const auto frameWidth = image.getWidth() / numFrames;
    return { (int) ((float) currentFrame * (float) frameWidth), 0, frameWidth, image.getHeight() };
}

void OBMultiFrameImageUIElement::paint (juce::Graphics& g)
{
    OBUIElement::paint (g);
    if (! image.isValid())
        return;
    g.setOpacity (opacity);
    const auto source = getSourceRectangle();
    // Besides a strip without frames, this catches one with more frames than pixels along its
    // length, where the integer division gives a frame size of 0.
    if (source.isEmpty())
        return;
    g.drawImage (image, 0, 0, getWidth(), getHeight(), source.getX(), source.getY(), source.getWidth(),
                 source.getHeight());
}

void OBMultiFrameImageUIElement::applyProperty (const juce::ValueTree& node, const juce::Identifier& property)
{
    if (property == id::path)
    {
        loadImage (textOf (node, id::path));
        repaint();
    }
    else if (property == id::sourceFormat)
    {
        // Only the exact text "horizontal_image_strip" selects a horizontal strip; any other value
        // reads as vertical.
        vertical = textOf (node, id::sourceFormat, "vertical_image_strip") != "horizontal_image_strip";
        repaint();
    }
    else if (property == id::numFrames)
    {
        numFrames = juce::jlimit (0, maximumFrames, (int) node.getProperty (id::numFrames, 1));
        repaint();
    }
    else if (property == id::frameRate)
    {
        setFrameRate (juce::jlimit (0, maximumFrameRate, (int) node.getProperty (id::frameRate, 12)));
    }
    else if (property == id::playbackMode)
    {
        playbackMode = playbackModeCode (textOf (node, id::playbackMode, "forward_loop"));
        // Choosing a reverse mode jumps to the last frame even in the middle of playback. The
        // other modes carry on from the current frame.
        if (playbackMode == reverseLoop || playbackMode == reverseOnce)
            currentFrame = juce::jmax (0, numFrames - 1);
        repaint();
    }
    else if (property == id::currentFrame)
    {
        setCurrentFrame ((int) node.getProperty (id::currentFrame, 0));
    }
    else if (property == id::tooltip)
    {
        setTooltip (textOf (node, id::tooltip));
    }
    else if (property == id::aspectRatioMode)
    {
        stretch = OBImageUIElement::readsAsStretch (textOf (node, id::aspectRatioMode, "preserve"));
    }
    else if (property == id::opacity)
    {
        const auto value = juce::jlimit (0.0f, 1.0f, (float) (double) node.getProperty (id::opacity, 1.0));
        if (value != opacity)
        {
            opacity = value;
            repaint();
        }
    }
    else if (property == id::visible)
    {
        setVisible ((bool) node.getProperty (id::visible, true));
    }
}

void OBMultiFrameImageUIElement::valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property)
{
    if (node != elementNode || ! node.hasType (id::multiFrameImage))
        return;

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        applyProperty (node, property);
        return;
    }

    // Off the message thread: a new picture is loaded by the update, other
    // attributes are applied on the message thread as they then stand.
    if (property == id::path)
    {
        {
            // Only the latest path is kept, and JUCE merges triggers that arrive before the update
            // has run, so a burst of changes leads to one load.
            const juce::ScopedLock sl (pendingLock);
            pendingPath = textOf (node, id::path);
        }
        triggerAsyncUpdate();
        return;
    }
    juce::Component::SafePointer<OBMultiFrameImageUIElement> self (this);
    juce::MessageManager::callAsync ([self, node, property]
    {
        // By the time the posted call runs, the component may have been deleted or given another
        // node; the change is then dropped.
        if (self != nullptr && node == self->elementNode)
            self->applyProperty (node, property);
    });
}

void OBMultiFrameImageUIElement::handleAsyncUpdate()
{
    juce::String path;
    {
        const juce::ScopedLock sl (pendingLock);
        path = pendingPath;
    }
    loadImage (path);
    repaint();
}
