/*
 * Draws the store's icons and the logo from vector shapes. The close icon is kept in a static,
 * while badges and refresh icons go through a helper that looks in the framework's image cache by
 * a fixed number and draws on a miss. Both circling icons combine an arc with a separately placed
 * triangle. The logo stays a vector drawable, so it can be scaled by whoever shows it.
 */
#include "resources/OBStoreIcons.h"

namespace OBStoreIcons
{
    juce::Image getCloseIcon()
    {
        // Drawn on the first call and kept. Copies of a juce::Image share their pixels, so
        // painting into the returned image would alter it for every later caller.
        static const juce::Image image = []
        {
            juce::Image img (juce::Image::ARGB, closeIconWidth, closeIconHeight, true);
            juce::Graphics g (img);
            const float cx = closeIconWidth * 0.5f, cy = closeIconHeight * 0.5f, r = 8.0f;
            juce::Path cross;
            cross.startNewSubPath (cx - r, cy - r);
            cross.lineTo (cx + r, cy + r);
            cross.startNewSubPath (cx + r, cy - r);
            cross.lineTo (cx - r, cy + r);
            g.setColour (juce::Colour (0xff808080));
            g.strokePath (cross, juce::PathStrokeType (2.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            return img;
        }();
        return image;
    }

    namespace
    {
        // The number alone identifies a picture: size and drawing code are ignored on a hit, so
        // two pictures must never share one. The cache may drop an image nobody else holds, in
        // which case the next call draws it again. The callback runs before this returns, so
        // lambdas that capture by reference are fine.
        juce::Image cached (juce::int64 hash, int w, int h, const std::function<void (juce::Graphics&)>& draw)
        {
            auto image = juce::ImageCache::getFromHashCode (hash);
            if (image.isValid())
                return image;
            image = juce::Image (juce::Image::ARGB, w, h, true);
            {
                // The inner scope ends the Graphics object, and with it the drawing, before the
                // image is put in the cache.
                juce::Graphics g (image);
                draw (g);
            }
            juce::ImageCache::addImageToCache (image, hash);
            return image;
        }

        // Yields just the open arc, with angles in radians clockwise from the top; the head is
        // added by arrowHead.
        juce::Path circlingArrow (juce::Point<float> centre, float radius, float from, float to)
        {
            juce::Path p;
            p.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, from, to, true);
            return p;
        }

        // The triangle points up at angle 0 and turns clockwise. The given tip is where its origin
        // lands, so the apex lies a further size units ahead.
        void arrowHead (juce::Graphics& g, juce::Point<float> tip, float angle, float size)
        {
            juce::Path head;
            head.addTriangle (0.0f, -size, size * 0.9f, size * 0.6f, -size * 0.9f, size * 0.6f);
            g.fillPath (head, juce::AffineTransform::rotation (angle).translated (tip));
        }
    }

    juce::Image getBadge (Badge badge)
    {
        const auto stroke = [] (float w) { return juce::PathStrokeType (w, juce::PathStrokeType::curved, juce::PathStrokeType::rounded); };
        switch (badge)
        {
            case Badge::download:
                return cached (0x0b57d0001, 100, 100, [&] (juce::Graphics& g)
                {
                    g.setColour (juce::Colours::white);
                    juce::Path tray;
                    tray.startNewSubPath (14.0f, 60.0f);
                    tray.lineTo (14.0f, 86.0f);
                    tray.lineTo (86.0f, 86.0f);
                    tray.lineTo (86.0f, 60.0f);
                    g.strokePath (tray, stroke (9.0f));
                    // The stem stops at 58, inside the triangle that spans 44 to 70, so its
                    // rounded end is hidden.
                    g.drawLine (50.0f, 10.0f, 50.0f, 58.0f, 9.0f);
                    juce::Path head;
                    head.addTriangle (28.0f, 44.0f, 72.0f, 44.0f, 50.0f, 70.0f);
                    g.fillPath (head);
                });
            case Badge::update:
                return cached (0x0b57d0002, 256, 256, [&] (juce::Graphics& g)
                {
                    g.setColour (juce::Colours::white);
                    const juce::Point<float> c (128.0f, 128.0f);
                    const float pi = juce::MathConstants<float>::pi;
                    // The arcs run from 27 to 153 and from 207 to 333 degrees, half a turn apart,
                    // with gaps of 54 degrees that leave room for the heads.
                    g.strokePath (circlingArrow (c, 88.0f, 0.15f * pi, 0.85f * pi), stroke (24.0f));
                    g.strokePath (circlingArrow (c, 88.0f, 1.15f * pi, 1.85f * pi), stroke (24.0f));
                    const auto tipAt = [&] (float a) { return c.getPointOnCircumference (88.0f, a); };
                    // Adding a quarter turn to the position's angle gives the clockwise direction
                    // of travel there: at 153 degrees the head points towards 243.
                    arrowHead (g, tipAt (0.85f * pi), 0.85f * pi + 0.5f * pi, 34.0f);
                    arrowHead (g, tipAt (1.85f * pi), 1.85f * pi + 0.5f * pi, 34.0f);
                });
            case Badge::installed:
                return cached (0x0b57d0003, 100, 100, [&] (juce::Graphics& g)
                {
                    g.setColour (juce::Colours::white);
                    // The disc has to be painted before the green tick, which would otherwise be
                    // covered.
                    g.fillEllipse (4.0f, 4.0f, 92.0f, 92.0f);
                    juce::Path tick;
                    tick.startNewSubPath (28.0f, 52.0f);
                    tick.lineTo (44.0f, 68.0f);
                    tick.lineTo (74.0f, 34.0f);
                    g.setColour (juce::Colour (0xff2e8b57));
                    g.strokePath (tick, stroke (10.0f));
                });
        }
        return {};
    }

    juce::Image getRefreshIcon (bool onLightSquare)
    {
        // Each variant has its own cache number; with a shared one, whichever was drawn first
        // would be returned for both.
        return cached (onLightSquare ? 0x0b57d0005 : 0x0b57d0004, 60, 60, [onLightSquare] (juce::Graphics& g)
        {
            if (onLightSquare)
            {
                g.setColour (juce::Colour (0xffe6e6e6));
                g.fillRect (0, 0, 60, 60);
            }
            g.setColour (juce::Colour (0xff333333));
            const float pi = juce::MathConstants<float>::pi;
            const juce::Point<float> c (30.0f, 30.0f);
            // The arc runs from 36 to 315 degrees, leaving a gap of 81 degrees ahead of the arrow
            // head.
            g.strokePath (circlingArrow (c, 18.0f, 0.2f * pi, 1.75f * pi),
                          juce::PathStrokeType (5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            arrowHead (g, c.getPointOnCircumference (18.0f, 1.75f * pi), 1.75f * pi + 0.5f * pi, 8.0f);
        });
    }

    std::unique_ptr<juce::Drawable> makeLogo()
    {
        // An open umbrella: a canopy of three scallops over a hooked shaft.
        juce::Path canopy;
        canopy.startNewSubPath (2.0f, 30.0f);
        canopy.cubicTo (4.0f, 12.0f, 18.0f, 2.0f, 30.0f, 2.0f);
        canopy.cubicTo (42.0f, 2.0f, 56.0f, 12.0f, 58.0f, 30.0f);
        // Four curves, each 14 units wide, lead back from x 58 to x 2. Their control points at y
        // 24 lift the middle of each to y 27, above the ends at 30.
        canopy.quadraticTo (51.0f, 24.0f, 44.0f, 30.0f);
        canopy.quadraticTo (37.0f, 24.0f, 30.0f, 30.0f);
        canopy.quadraticTo (23.0f, 24.0f, 16.0f, 30.0f);
        canopy.quadraticTo (9.0f, 24.0f, 2.0f, 30.0f);
        canopy.closeSubPath();

        juce::Path shaft;
        // Starts 2 units above the canopy's lower edge at y 30, so that no gap shows between the
        // two.
        shaft.startNewSubPath (30.0f, 28.0f);
        shaft.lineTo (30.0f, 49.0f);
        shaft.quadraticTo (30.0f, 55.0f, 24.5f, 55.0f);
        shaft.quadraticTo (19.0f, 55.0f, 19.0f, 49.0f);
        juce::Path stroked;
        // The path gets a fill and no stroke, so the shaft's line is first turned into a
        // 3-unit-wide outline that can be filled together with the canopy.
        juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (stroked, shaft);
        canopy.addPath (stroked);

        auto logo = std::make_unique<juce::DrawablePath>();
        logo->setPath (canopy);
        logo->setFill (juce::Colours::white);
        // The mark's own box, so that stretching it fills exactly that box.
        auto composite = std::make_unique<juce::DrawableComposite>();
        // DrawableComposite deletes its children when it is destroyed, so ownership is released to
        // it here.
        composite->addAndMakeVisible (logo.release());
        composite->setBoundingBox (juce::Rectangle<float> (0.0f, 0.0f, (float) logoWidth, (float) logoHeight));
        composite->setContentArea (juce::Rectangle<float> (0.0f, 0.0f, (float) logoWidth, (float) logoHeight));
        return composite;
    }
}
