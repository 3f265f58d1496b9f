// The level meter's bars, read back from a rendered meter.
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "instrument_ui/OBVolumeMeter.h"

namespace
{
    // Allows each channel to differ by 2, since blending translucent colours may round differently
    // in the renderer than in overlaidWith. Alpha is compared as well.
    bool near (juce::Colour a, juce::Colour b, int tolerance = 2)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
            && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
    }
}

TEST (OBVolumeMeterTest, BarsShowTheLevelsLinearlyAndMarkClipping)
{
    // Declared before the meter, which is built on them, so they outlive it.
    std::atomic<float> left { 0.0f }, right { 0.0f };
    OBVolumeMeter meter (left, right);
    meter.setSize (17, 60);     // bars at x 4..7 and 9..12, y 4..55 (52 high)

    // Taken from the look and feel, so the expected colours follow the theme instead of being
    // fixed here.
    const auto background = meter.getLookAndFeel().findColour (juce::TextButton::buttonColourId);
    const auto dim = background.overlaidWith (juce::Colour (0x80ffffffu));
    const auto lit = background.overlaidWith (juce::Colours::white);
    const auto red = background.overlaidWith (juce::Colour (0xffff0000u));

    struct Probe { int x, y; juce::Colour expected; };
    struct Row { float left, right; std::vector<Probe> probes; };
    // At 0.5 half of the 52 rows are lit, from y 30 down, so y 28 is dim and y 31 is lit. The red
    // band at the top already shows at 0.9999, and a negative level looks like silence.
    const Row rows[] = {
        { 0.0f, 0.0f,   { { 5, 6, dim }, { 5, 54, dim }, { 10, 6, dim }, { 10, 54, dim }, { 8, 30, background }, { 2, 30, background } } },
        { 1.2f, 0.5f,   { { 5, 6, red }, { 5, 11, red }, { 5, 13, lit }, { 5, 54, lit },
                          { 10, 6, dim }, { 10, 28, dim }, { 10, 31, lit }, { 10, 54, lit } } },
        { 0.9999f, -1.0f, { { 5, 6, red }, { 10, 6, dim }, { 10, 54, dim } } },
    };

    for (const auto& row : rows)
    {
        left = row.left;
        right = row.right;
        // Called by hand in place of the timer, so the new levels are taken over before the
        // picture is made.
        meter.timerCallback();
        // The shown level is kept as given: 1.2 is not limited to 1 here, only the bar is.
        EXPECT_EQ (meter.getShownLeft(), row.left);

        const auto image = meter.createComponentSnapshot (meter.getLocalBounds(), true, 1.0f);
        for (const auto& p : row.probes)
            EXPECT_TRUE (near (image.getPixelAt (p.x, p.y), p.expected))
                << row.left << "," << row.right << " at " << p.x << "," << p.y << ": "
                << image.getPixelAt (p.x, p.y).toDisplayString (true) << " wanted " << p.expected.toDisplayString (true);
    }
}
