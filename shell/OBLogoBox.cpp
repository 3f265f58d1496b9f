/*
 * Renders the embedded SVG into a bitmap, shares it through the image cache and paints it on a
 * dark fill.
 */
#include "shell/OBLogoBox.h"

#include "OBBinaryData.h"

juce::Image OBLogoBox::getLogoImage()
{
    // Cached under the address of the embedded drawing, as the cache does for
    // pictures decoded from memory.
    const auto hash = (juce::int64) (juce::pointer_sized_int) OBBinaryData::OBLogo_svg;
    auto image = juce::ImageCache::getFromHashCode (hash);
    if (image.isValid())
        return image;

    // Starts out transparent. If the drawing cannot be read, this blank picture is cached and
    // returned, so the caller still gets a valid image.
    image = juce::Image (juce::Image::ARGB, logoWidth, logoHeight, true);
    if (auto drawable = juce::Drawable::createFromImageData (OBBinaryData::OBLogo_svg, (size_t) OBBinaryData::OBLogo_svgSize))
    {
        juce::Graphics g (image);
        drawable->drawWithin (g, image.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit, 1.0f);
    }

    juce::ImageCache::addImageToCache (image, hash);
    return image;
}

void OBLogoBox::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0x8C000000));

    // The cast to int puts the box on whole pixels: a width of 101 gives 37.5, so 37.
    const juce::Rectangle<float> area ((float) (int) ((float) (getWidth() - 26) * 0.5f),
                                       (float) (int) ((float) (getHeight() - 25) * 0.5f), 26.0f, 25.0f);
    g.drawImage (getLogoImage(), area, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
}
