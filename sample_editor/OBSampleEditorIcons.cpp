/*
 * Draws the sample editor's button pictures in code. Each function in OBSampleEditorIcons passes a
 * name, a size and a painter to cachedIcon, which returns the picture the framework's image cache
 * holds for that name, or has the painter draw one on a transparent image and stores it. The
 * painters keep no state of their own; calls share only the cache.
 */
#include "sample_editor/OBSampleEditorIcons.h"

#include "shell/OBEmbeddedFonts.h"

namespace
{
    using Painter = void (*) (juce::Graphics&, float width, float height);

    // The name alone makes the key: width and height play no part in the lookup, so two pictures
    // sharing a name would both show the one drawn first. The returned image shares its pixels
    // with the cached one, so drawing into it would change the picture for later callers.
    juce::Image cachedIcon (const char* name, int width, int height, Painter painter)
    {
        const auto hash = (juce::int64) juce::String (name).hashCode64();

        if (auto cached = juce::ImageCache::getFromHashCode (hash); cached.isValid())
            return cached;

        juce::Image image (juce::Image::ARGB, width, height, true);
        {
            // The context must be gone before the image is cached and returned, so that its
            // drawing is finished.
            juce::Graphics g (image);
            painter (g, (float) width, (float) height);
        }
        juce::ImageCache::addImageToCache (image, hash);
        return image;
    }

    juce::Font boldFont (float height)
    {
        if (auto* fonts = OBEmbeddedFonts::getInstance())
            return fonts->getFontForWeight (2).withHeight (height);
        return juce::Font (height, juce::Font::bold);
    }

    const juce::Colour darkIcon (0xFF303030);

    void paintBackArrow (juce::Graphics& g, float w, float h)
    {
        g.setColour (darkIcon);
        const auto midY = h * 0.5f;
        // The shaft as a row of dots, the head as two dotted strokes.
        for (float x = 16.0f; x <= w - 4.0f; x += 6.0f)
            g.fillEllipse (x - 2.0f, midY - 2.0f, 4.0f, 4.0f);
        // Each step moves 3.6 pixels right and as far up and down: in a 46 x 36 picture from the
        // tip at (4, 18) to (18.4, 3.6) and (18.4, 32.4).
        for (int i = 0; i <= 4; ++i)
        {
            const auto t = (float) i * 3.6f;
            g.fillEllipse (4.0f + t - 2.0f, midY - t - 2.0f, 4.0f, 4.0f);
            g.fillEllipse (4.0f + t - 2.0f, midY + t - 2.0f, 4.0f, 4.0f);
        }
    }

    // A three-quarter circle with an arrow head at its upper end; `clockwise`
    // mirrors it.
    void paintCircularArrow (juce::Graphics& g, float w, float h, bool clockwise)
    {
        const auto cx = w * 0.5f, cy = h * 0.5f, r = w * 0.32f;
        juce::Path arc;
        arc.addCentredArc (cx, cy, r, r, 0.0f, -juce::MathConstants<float>::pi * 0.05f,
                           -juce::MathConstants<float>::pi * 1.5f, true);
        juce::Path head;
        const auto tipX = cx - r * 0.99f - 1.0f, tipY = cy;
        // The arc ends at the left, heading down: the head points down there.
        head.addTriangle (tipX - 10.0f, tipY - 4.0f, tipX + 10.0f, tipY - 4.0f, tipX, tipY + 10.0f);

        juce::Path whole;
        // The stroke is turned into an outline so that arc and head lie in one path, mirrored by
        // one transform and filled by one call.
        juce::PathStrokeType (7.0f, juce::PathStrokeType::curved, juce::PathStrokeType::butt).createStrokedPath (whole, arc);
        whole.addPath (head);

        if (clockwise)
            whole.applyTransform (juce::AffineTransform::scale (-1.0f, 1.0f, cx, cy));

        g.setColour (darkIcon);
        g.fillPath (whole);
    }

    void paintUndo (juce::Graphics& g, float w, float h) { paintCircularArrow (g, w, h, false); }
    void paintRedo (juce::Graphics& g, float w, float h) { paintCircularArrow (g, w, h, true); }

    void paintTableView (juce::Graphics& g, float w, float h)
    {
        g.setColour (juce::Colours::white);
        // In a 60 x 60 picture the grid is 44 pixels a side and its column line sits 15.4 pixels
        // in, which leaves the "G" a cell of about 15.4 x 14.7.
        const juce::Rectangle<float> grid (8.0f, 8.0f, w - 16.0f, h - 16.0f);
        g.drawRect (grid, 3.0f);
        for (int i = 1; i < 3; ++i)
        {
            const auto y = grid.getY() + grid.getHeight() * (float) i / 3.0f;
            g.fillRect (grid.getX(), y - 1.0f, grid.getWidth(), 2.5f);
        }
        g.fillRect (grid.getX() + grid.getWidth() * 0.35f - 1.0f, grid.getY(), 2.5f, grid.getHeight());
        g.setFont (boldFont (16.0f));
        g.drawText ("G", juce::Rectangle<float> (grid.getX(), grid.getY(), grid.getWidth() * 0.35f, grid.getHeight() / 3.0f),
                    juce::Justification::centred, false);
    }

    void paintMapperView (juce::Graphics& g, float w, float h)
    {
        g.setColour (juce::Colours::white);
        g.setFont (boldFont (22.0f));
        g.drawText ("SM", juce::Rectangle<float> (0.0f, 4.0f, w, 26.0f), juce::Justification::centred, false);

        const juce::Rectangle<float> keys (6.0f, 34.0f, w - 12.0f, h - 40.0f);
        constexpr int whiteKeys = 7;
        const auto keyWidth = keys.getWidth() / (float) whiteKeys;
        for (int i = 0; i < whiteKeys; ++i)
            g.fillRect (keys.getX() + (float) i * keyWidth + 1.0f, keys.getY(), keyWidth - 2.0f, keys.getHeight());

        g.setColour (juce::Colour (0xFF393939));
        // Black keys are centred on the boundaries between white keys and drawn after them to lie
        // on top. Boundary 3 has none, as between E and F in an octave that starts at C.
        for (int i : { 1, 2, 4, 5, 6 })
            g.fillRect (keys.getX() + (float) i * keyWidth - keyWidth * 0.3f, keys.getY(), keyWidth * 0.6f, keys.getHeight() * 0.6f);
    }

    void paintChevron (juce::Graphics& g, float w, float h)
    {
        juce::Path chevron;
        chevron.startNewSubPath (w * 0.2f, h * 0.35f);
        chevron.lineTo (w * 0.5f, h * 0.65f);
        chevron.lineTo (w * 0.8f, h * 0.35f);
        g.setColour (juce::Colours::white);
        g.strokePath (chevron, juce::PathStrokeType (w * 0.1f, juce::PathStrokeType::mitered, juce::PathStrokeType::square));
    }
}

namespace OBSampleEditorIcons
{
    // The painters use fixed pixel offsets beside relative ones, so a change of size here needs a
    // look at the painter too.
    juce::Image backArrow()  { return cachedIcon ("OBSampleEditorIcons.back", 46, 36, paintBackArrow); }
    juce::Image undoArrow()  { return cachedIcon ("OBSampleEditorIcons.undo", 60, 60, paintUndo); }
    juce::Image redoArrow()  { return cachedIcon ("OBSampleEditorIcons.redo", 60, 60, paintRedo); }
    juce::Image tableView()  { return cachedIcon ("OBSampleEditorIcons.table", 60, 60, paintTableView); }
    juce::Image mapperView() { return cachedIcon ("OBSampleEditorIcons.mapper", 60, 60, paintMapperView); }
    juce::Image chevron()    { return cachedIcon ("OBSampleEditorIcons.chevron", 100, 100, paintChevron); }
}
