#include "resources/OBStoreIcons.h"

namespace OBStoreIcons
{
    juce::Image getCloseIcon()
    {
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

    std::unique_ptr<juce::Drawable> makeLogo()
    {
        // An open umbrella: a canopy of three scallops over a hooked shaft.
        juce::Path canopy;
        canopy.startNewSubPath (2.0f, 30.0f);
        canopy.cubicTo (4.0f, 12.0f, 18.0f, 2.0f, 30.0f, 2.0f);
        canopy.cubicTo (42.0f, 2.0f, 56.0f, 12.0f, 58.0f, 30.0f);
        canopy.quadraticTo (51.0f, 24.0f, 44.0f, 30.0f);
        canopy.quadraticTo (37.0f, 24.0f, 30.0f, 30.0f);
        canopy.quadraticTo (23.0f, 24.0f, 16.0f, 30.0f);
        canopy.quadraticTo (9.0f, 24.0f, 2.0f, 30.0f);
        canopy.closeSubPath();

        juce::Path shaft;
        shaft.startNewSubPath (30.0f, 28.0f);
        shaft.lineTo (30.0f, 49.0f);
        shaft.quadraticTo (30.0f, 55.0f, 24.5f, 55.0f);
        shaft.quadraticTo (19.0f, 55.0f, 19.0f, 49.0f);
        juce::Path stroked;
        juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (stroked, shaft);
        canopy.addPath (stroked);

        auto logo = std::make_unique<juce::DrawablePath>();
        logo->setPath (canopy);
        logo->setFill (juce::Colours::white);
        // The mark's own box, so that stretching it fills exactly that box.
        auto composite = std::make_unique<juce::DrawableComposite>();
        composite->addAndMakeVisible (logo.release());
        composite->setBoundingBox (juce::Rectangle<float> (0.0f, 0.0f, (float) logoWidth, (float) logoHeight));
        composite->setContentArea (juce::Rectangle<float> (0.0f, 0.0f, (float) logoWidth, (float) logoHeight));
        return composite;
    }
}
