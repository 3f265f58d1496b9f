#include "resources/OBBackButtonImage.h"

namespace OBBackButtonImage
{
    namespace
    {
        constexpr float dotRadius = 1.6f;
        constexpr float dotStep = 4.2f;
        constexpr float tipX = 9.0f, tipY = 18.0f;
        constexpr float shaftEnd = 37.5f;
        constexpr int headDotsPerStroke = 3;
    }

    juce::Image draw (int pixelsPerPoint)
    {
        pixelsPerPoint = juce::jlimit (1, 4, pixelsPerPoint);
        juce::Image image (juce::Image::ARGB, width * pixelsPerPoint, height * pixelsPerPoint, true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale ((float) pixelsPerPoint));
        g.setColour (juce::Colour (dotColour));

        const auto dot = [&g] (float x, float y)
        {
            g.fillEllipse (x - dotRadius, y - dotRadius, 2.0f * dotRadius, 2.0f * dotRadius);
        };

        // The tip, then the shaft to the right, leaving a slightly wider gap
        // after the tip so that the head reads as a head.
        dot (tipX, tipY);
        for (float x = tipX + 1.25f * dotStep; x <= shaftEnd; x += dotStep)
            dot (x, tipY);

        // The two strokes of the head, at 45 degrees above and below.
        const float diagonal = dotStep / juce::MathConstants<float>::sqrt2;
        for (int i = 1; i <= headDotsPerStroke; ++i)
        {
            const float d = (float) i * diagonal;
            dot (tipX + d, tipY - d);
            dot (tipX + d, tipY + d);
        }
        return image;
    }

    const juce::MemoryBlock& getPng()
    {
        static const juce::MemoryBlock png = []
        {
            juce::MemoryBlock block;
            juce::MemoryOutputStream out (block, false);
            juce::PNGImageFormat().writeImageToStream (draw(), out);
            out.flush();
            return block;
        }();
        return png;
    }
}
