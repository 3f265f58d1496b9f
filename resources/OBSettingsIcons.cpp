/*
 * Paints each settings picture with vector calls and serves it as an image, as PNG bytes or as a
 * cached decoded image. The path runs from getImage through getPng to draw, which picks the canvas
 * size, sets white and hands over to one helper per icon. The helpers use fixed coordinates for
 * their canvas and rely on the colour already being set. PNG encoding happens once for all icons,
 * on the first request for any of them.
 */
#include "resources/OBSettingsIcons.h"

#include <array>

namespace OBSettingsIcons
{
    namespace
    {
        constexpr float strokeWidth = 6.0f;

        juce::PathStrokeType stroke (float width = strokeWidth)
        {
            return { width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
        }

        void drawCog (juce::Graphics& g)
        {
            const juce::Point<float> centre (50.0f, 50.0f);
            juce::Path teeth;
            constexpr int count = 8;
            for (int i = 0; i < count; ++i)
            {
                // Eight teeth, 45 degrees apart.
                const float angle = juce::MathConstants<float>::twoPi * (float) i / (float) count;
                juce::Path tooth;
                // Built around the origin, reaching from 24 to 40 units above it, so that the
                // rotation swings it round the cog's centre before the translation moves it into
                // place.
                tooth.addRoundedRectangle (-7.0f, -40.0f, 14.0f, 16.0f, 3.0f);
                tooth.applyTransform (juce::AffineTransform::rotation (angle).translated (centre));
                teeth.addPath (tooth);
            }
            g.fillPath (teeth);
            // The 12-unit stroke is centred on radius 28 and covers 22 to 34, which hides the
            // inner ends of the teeth and leaves 6 units of each showing.
            g.drawEllipse (juce::Rectangle<float> (56.0f, 56.0f).withCentre (centre), 12.0f);
            g.drawEllipse (juce::Rectangle<float> (22.0f, 22.0f).withCentre (centre), strokeWidth);
        }

        void drawChip (juce::Graphics& g)
        {
            g.drawRoundedRectangle (26.0f, 26.0f, 48.0f, 48.0f, 6.0f, strokeWidth);
            g.fillRoundedRectangle (40.0f, 40.0f, 20.0f, 20.0f, 3.0f);
            for (int i = 0; i < 3; ++i)
            {
                // Gives 36, 50 and 64, centred on the chip. The body's stroke reaches from 23 to
                // 77, exactly where the pins on the four sides begin.
                const float p = 36.0f + 14.0f * (float) i;
                g.drawLine (p, 10.0f, p, 23.0f, 5.0f);
                g.drawLine (p, 77.0f, p, 90.0f, 5.0f);
                g.drawLine (10.0f, p, 23.0f, p, 5.0f);
                g.drawLine (77.0f, p, 90.0f, p, 5.0f);
            }
        }

        void drawSocket (juce::Graphics& g)
        {
            const juce::Point<float> centre (50.0f, 50.0f);
            g.drawEllipse (juce::Rectangle<float> (80.0f, 80.0f).withCentre (centre), strokeWidth);
            // Five pins on the lower arc, the notch at the top.
            for (int i = 0; i < 5; ++i)
            {
                // Angles run clockwise from the top, so this gives 90, 135, 180, 225 and 270
                // degrees, with the middle pin at the bottom.
                const float angle = juce::degreesToRadians (180.0f + 45.0f * ((float) i - 2.0f));
                const auto pin = centre.getPointOnCircumference (24.0f, angle);
                g.fillEllipse (juce::Rectangle<float> (10.0f, 10.0f).withCentre (pin));
            }
            g.fillRoundedRectangle (42.0f, 12.0f, 16.0f, 10.0f, 2.0f);
        }

        void drawVelocity (juce::Graphics& g)
        {
            for (int i = 0; i < 5; ++i)
            {
                // Heights are 12, 26, 40, 54 and 68. Subtracting each from 88 below stands all the
                // bars on the same baseline.
                const float height = 12.0f + 14.0f * (float) i;
                g.setOpacity (0.45f);
                g.fillRoundedRectangle (14.0f + 15.0f * (float) i, 88.0f - height, 10.0f, height, 2.0f);
            }
            // Undoes the bars' 0.45, which would otherwise carry over to the curve.
            g.setOpacity (1.0f);
            juce::Path curve;
            curve.startNewSubPath (10.0f, 88.0f);
            curve.cubicTo (40.0f, 86.0f, 55.0f, 30.0f, 90.0f, 12.0f);
            g.strokePath (curve, stroke());
        }

        void drawKey (juce::Graphics& g)
        {
            g.drawRoundedRectangle (36.0f, 30.0f, 28.0f, 60.0f, 5.0f, strokeWidth);
            const auto arrow = [&g] (juce::Point<float> from, juce::Point<float> to)
            {
                juce::Path p;
                p.addArrow ({ from, to }, 5.0f, 14.0f, 12.0f);
                g.fillPath (p);
            };
            arrow ({ 50.0f, 24.0f }, { 50.0f, 4.0f });
            arrow ({ 30.0f, 60.0f }, { 6.0f, 60.0f });
            arrow ({ 70.0f, 60.0f }, { 94.0f, 60.0f });
        }

        // Coordinates here are for the 400-unit canvas, unlike the other helpers' 100. The ring's
        // stroke reaches from 6 to 394 and so is not clipped.
        void drawCross (juce::Graphics& g)
        {
            g.drawEllipse (20.0f, 20.0f, 360.0f, 360.0f, 28.0f);
            g.drawLine (130.0f, 130.0f, 270.0f, 270.0f, 36.0f);
            g.drawLine (270.0f, 130.0f, 130.0f, 270.0f, 36.0f);
        }

        // Must equal the number of Icon values: getPng casts 0 to 5 to Icon and later indexes the
        // array by the enum value.
        constexpr int iconCount = 6;
    }

    juce::Image draw (Icon icon)
    {
        const int size = icon == Icon::close ? closeIconSize : tabIconSize;
        juce::Image image (juce::Image::ARGB, size, size, true);
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);

        switch (icon)
        {
            case Icon::general:  drawCog (g); break;
            case Icon::engine:   drawChip (g); break;
            case Icon::main:     drawSocket (g); break;
            case Icon::velocity: drawVelocity (g); break;
            case Icon::mpe:      drawKey (g); break;
            case Icon::close:    drawCross (g); break;
        }
        return image;
    }

    const juce::MemoryBlock& getPng (Icon icon)
    {
        // A function-local static is initialised once even when several threads arrive together.
        // The first call therefore pays for drawing and encoding all six icons.
        static const std::array<juce::MemoryBlock, iconCount> pngs = []
        {
            std::array<juce::MemoryBlock, iconCount> blocks;
            for (int i = 0; i < iconCount; ++i)
            {
                juce::MemoryOutputStream out (blocks[(size_t) i], false);
                juce::PNGImageFormat().writeImageToStream (draw ((Icon) i), out);
                // Flushing trims the block to the bytes written, since the stream may have
                // allocated more.
                out.flush();
            }
            return blocks;
        }();
        return pngs[(size_t) icon];
    }

    juce::Image getImage (Icon icon)
    {
        const auto& png = getPng (icon);
        // The cache identifies the picture by the address of its data, which stays the same
        // because the blocks are static.
        return juce::ImageCache::getFromMemory (png.getData(), (int) png.getSize());
    }
}
