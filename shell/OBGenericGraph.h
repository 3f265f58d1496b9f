#pragma once

#include <JuceHeader.h>
#include <functional>

// A small plot of one function over a fixed input range: dark fill, two
// axes, a grey grid and the curve in yellow, sampled at numPoints points.
// The owner writes the fields and repaints; setFunction repaints itself.
// Message thread only.
class OBGenericGraph : public juce::Component
{
public:
    OBGenericGraph() = default;

    void setFunction (std::function<float (float)>);

    void paint (juce::Graphics&) override;

    static constexpr juce::uint32 backgroundColour = 0x8C000000;
    static constexpr juce::uint32 gridColour = 0xFF555555;
    static constexpr juce::uint32 curveColour = 0xFFFFFF00;
    // The distance of the axes from the edges.
    static constexpr int margin = 10;

    std::function<float (float)> curve = [] (float x) { return x; };
    float xMin = 0.0f, xMax = 1.0f;
    float yMin = 0.0f, yMax = 1.0f;
    int numPoints = 128;
    int numGridSteps = 128;
    juce::String title, xAxisLabel, yAxisLabel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBGenericGraph)
};
