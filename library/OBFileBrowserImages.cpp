/*
 * Turns embedded SVG data into square images and dresses image buttons with them. The getters
 * share drawEmbedded, which looks in juce::ImageCache before it draws, so callers asking for the
 * same picture share pixel data and must not draw into it.
 */
#include "library/OBFileBrowserImages.h"

#include "OBBinaryData.h"

namespace
{
    juce::Image drawEmbedded (const char* data, int dataSize)
    {
        // Cached under the address of the embedded drawing, as the cache does
        // for pictures decoded from memory.
        const auto hash = (juce::int64) (juce::pointer_sized_int) data;
        // The data's address serves as the key because separate embedded arrays have separate
        // addresses.
        auto image = juce::ImageCache::getFromHashCode (hash);
        if (image.isValid())
            return image;

        // The last argument clears the image to transparent. If the data can't be parsed, this
        // blank image is what gets cached and returned, so callers receive a valid image either
        // way.
        image = juce::Image (juce::Image::ARGB, OBFileBrowserImages::size, OBFileBrowserImages::size, true);
        if (auto drawable = juce::Drawable::createFromImageData (data, (size_t) dataSize))
        {
            juce::Graphics g (image);
            // In the drawing's own 100 x 100 coordinates, margins kept.
            drawable->draw (g, 1.0f);
        }

        juce::ImageCache::addImageToCache (image, hash);
        return image;
    }
}

juce::Image OBFileBrowserImages::getThreeDots()    { return drawEmbedded (OBBinaryData::OBThreeDots_svg, OBBinaryData::OBThreeDots_svgSize); }
juce::Image OBFileBrowserImages::getNewFolder()    { return drawEmbedded (OBBinaryData::OBFolderPlus_svg, OBBinaryData::OBFolderPlus_svgSize); }
juce::Image OBFileBrowserImages::getMenu()         { return drawEmbedded (OBBinaryData::OBThreeBars_svg, OBBinaryData::OBThreeBars_svgSize); }
juce::Image OBFileBrowserImages::getFilledStar()   { return drawEmbedded (OBBinaryData::OBStarFilled_svg, OBBinaryData::OBStarFilled_svgSize); }
juce::Image OBFileBrowserImages::getOutlinedStar() { return drawEmbedded (OBBinaryData::OBStarOutline_svg, OBBinaryData::OBStarOutline_svgSize); }

void OBFileBrowserImages::setButtonImage (juce::ImageButton& button, const juce::Image& image)
{
    // The button keeps its own size and the picture follows it. The transparent overlay colours
    // leave the picture untinted, so the three states differ in opacity alone.
    button.setImages (false, true, true,
                      image, 1.0f, juce::Colours::transparentBlack,
                      image, 0.8f, juce::Colours::transparentBlack,
                      image, 0.3f, juce::Colours::transparentBlack);
}
