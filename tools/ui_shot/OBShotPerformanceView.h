#pragma once

#include "instrument_ui/OBPerformanceView.h"

class OBAudioProcessor;

// The preset's panel shown alone: a frame of the given size stands for the
// main view (plain background, the bare-bones switch, the background offset)
// with the performance view filling it. Shared by `ob-ui-shot --preset` and
// the panel's tests.
namespace OBShotPerformanceView
{
    class Frame : public juce::Component,
                  public OBPerformanceViewHost
    {
    public:
        explicit Frame (OBAudioProcessor&);

        bool isForcingBarebones() const override { return forceBarebones; }
        juce::Point<int> getBackgroundOffset() const override { return backgroundOffset; }
        void setBackgroundOffset (juce::Point<int> offset) override;
        void showMidiLearnMenu (const juce::ValueTree& element, int kind) override;

        void paint (juce::Graphics&) override;
        void resized() override;

        OBPerformanceView& getView() noexcept { return view; }

        bool forceBarebones = false;
        juce::Point<int> backgroundOffset;
        int repaints = 0;
        juce::Array<std::pair<juce::ValueTree, int>> midiLearnRequests;

        static constexpr juce::uint32 background = 0xFF3A3F47;

    private:
        OBPerformanceView view;
    };

    // Swaps the preset into the processor through its file manager, as a
    // file opened from `folder` (its samples need not exist).
    juce::Result loadPreset (OBAudioProcessor&, const juce::String& xml, const juce::File& folder);

    // Builds the panel at width x height and renders it; `scroll` moves the
    // scrolling panel to that position first.
    juce::Image render (OBAudioProcessor&, int width, int height, bool boundingBoxes = false,
                        juce::Point<int> scroll = {});
}
