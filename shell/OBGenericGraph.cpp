/*
 * Plots a function as straight segments between evenly spaced samples, drawn back to front: fill,
 * title, axes, labels, grid, curve. Each repaint calls the function again for each point, on the
 * message thread, so it should be quick.
 */
#include "shell/OBGenericGraph.h"

#include "shell/OBEmbeddedFonts.h"

void OBGenericGraph::setFunction (std::function<float (float)> function)
{
    curve = std::move (function);
    repaint();
}

void OBGenericGraph::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const auto bottom = (float) (h - margin);
    const auto left = (float) margin;

    g.fillAll (juce::Colour (backgroundColour));

    g.setColour (juce::Colours::white);
    if (title.isNotEmpty())
    {
        g.setFont (obEmbeddedFont (OBEmbeddedFonts::regular, 14.0f));
        g.drawText (title, 0, 8, w, 20, juce::Justification::centred, true);
    }
    g.drawLine (left, bottom, (float) (w - margin), bottom);
    g.drawLine (left, left, left, bottom);

    g.setFont (obEmbeddedFont (OBEmbeddedFonts::regular, 12.0f));
    if (xAxisLabel.isNotEmpty())
        g.drawText (xAxisLabel, w / 2 - 50, h - 30, 100, 20, juce::Justification::centred, true);
    if (yAxisLabel.isNotEmpty())
        g.drawText (yAxisLabel, 14, 10, 100, 20, juce::Justification::centredLeft, true);

    // The grid and the curve divide by (count - 1): with one point or fewer
    // there is no span to divide, and only the axes are drawn.
    const int n = numPoints;
    const int m = numGridSteps;
    g.setColour (juce::Colour (gridColour));
    // The step is a quarter of the count: 128 gives 32. jmax keeps it at 1 or more, since 2 or 3
    // points would give a step of 0 and an endless loop.
    if (n > 1)
        for (int i = 0; i <= n; i += juce::jmax (1, n / 4))
        {
            const auto x = (float) (margin + (w - 2 * margin) * i / (n - 1));
            g.drawLine (x, left, x, bottom, 0.5f);
        }
    if (m > 1)
        for (int j = 0; j <= m; j += juce::jmax (1, m / 4))
        {
            // Counts upward from the bottom axis: j = 0 gives h - margin and j = m - 1 gives
            // margin.
            const auto y = (float) ((h - margin) + (2 * margin - h) * j / (m - 1));
            g.drawLine (left, y, (float) (w - margin), y, 0.5f);
        }

    if (n <= 1 || curve == nullptr)
        return;

    g.setColour (juce::Colour (curveColour));
    juce::Point<float> previous;
    for (int i = 0; i < n; ++i)
    {
        const float v = xMin + (xMax - xMin) * (float) i / (float) (n - 1);
        const float value = curve (v);
        // The target range is reversed because y grows downward: in a height of 120, 0.5 within 0
        // to 1 gives 60. Values outside yMin to yMax are not clamped, and the two must differ.
        const auto y = (int) juce::jmap (value, yMin, yMax, (float) (h - margin), (float) margin);
        const juce::Point<float> point ((float) (margin + (w - 2 * margin) * i / (n - 1)), (float) y);
        if (i > 0)
            g.drawLine ({ previous, point }, 2.0f);
        previous = point;
    }
}
