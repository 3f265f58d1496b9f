#pragma once

#include "instrument_ui/OBUIElement.h"

#include <atomic>

// Pictures on a preset's panel: `image` shows one picture, `multiFrameImage`
// one frame of a film strip stepped through on a timer. Both take their file
// through a resolver (the preset's folder, then the sample folder; absolute
// paths as they stand), read only regular files, take no mouse clicks and
// write nothing back into their element. Message thread only, apart from the
// tree callbacks.
class OBImageUIElement : public OBUIElement,
                         private juce::ValueTree::Listener,
                         private juce::AsyncUpdater,
                         public juce::SettableTooltipClient
{
public:
    OBImageUIElement (const bool* showBounds, PathResolver);
    ~OBImageUIElement() override;

    void setValueTree (const juce::ValueTree& element) override;

    // Loads the picture the path names, unless it is the current path.
    void loadImage (const juce::String& path);
    void setOpacity (float);
    float getOpacity() const noexcept { return opacity; }
    bool isStretching() const noexcept { return stretch; }
    const juce::Image& getImage() const noexcept { return image; }

    void paint (juce::Graphics&) override;

    // "stretch" in any case, surrounding spaces ignored.
    static bool readsAsStretch (const juce::String& aspectRatioMode);
    // The picture for a preset path through the resolver (invalid when none).
    static juce::Image loadPicture (const PathResolver&, const juce::String& path);

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void handleAsyncUpdate() override;

    PathResolver resolver;
    juce::Image image;
    bool stretch = false;
    juce::String currentPath;
    float opacity = 1.0f;

    juce::CriticalSection pendingLock;
    juce::String pendingPath;
    std::atomic<bool> pendingVisible { true };
    std::atomic<float> pendingOpacity { 1.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBImageUIElement)
};

class OBMultiFrameImageUIElement : public OBUIElement,
                                   private juce::ValueTree::Listener,
                                   private juce::AsyncUpdater,
                                   public juce::SettableTooltipClient,
                                   public juce::Timer
{
public:
    enum PlaybackMode
    {
        stopped = 0,
        forwardLoop = 1,
        forwardOnce = 2,
        reverseLoop = 3,
        reverseOnce = 4,
        pingPongLoop = 5
    };

    static constexpr int maximumFrames = 1000;
    static constexpr int maximumFrameRate = 24;

    OBMultiFrameImageUIElement (const bool* showBounds, PathResolver);
    ~OBMultiFrameImageUIElement() override;

    void setValueTree (const juce::ValueTree& element) override;

    void loadImage (const juce::String& path);
    void setCurrentFrame (int frame);
    void advanceFrame();

    int getCurrentFrame() const noexcept { return currentFrame; }
    int getNumFrames() const noexcept { return numFrames; }
    int getFrameRate() const noexcept { return frameRate; }
    int getPlaybackMode() const noexcept { return playbackMode; }
    bool isVerticalStrip() const noexcept { return vertical; }
    float getOpacity() const noexcept { return opacity; }
    const juce::Image& getImage() const noexcept { return image; }

    // The part of the strip the current frame takes (empty when there is no
    // picture or no frame).
    juce::Rectangle<int> getSourceRectangle() const;

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    static int playbackModeCode (const juce::String& text);

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void handleAsyncUpdate() override;
    void applyProperty (const juce::ValueTree& node, const juce::Identifier& property);
    void setFrameRate (int rate);

    PathResolver resolver;
    juce::Image image;
    float opacity = 1.0f;
    int currentFrame = 0;
    int numFrames = 1;
    int frameRate = -1;
    bool vertical = true;
    int playbackMode = forwardLoop;
    bool pingPongForward = true;
    bool stretch = false;
    juce::String currentPath;

    juce::CriticalSection pendingLock;
    juce::String pendingPath;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBMultiFrameImageUIElement)
};
