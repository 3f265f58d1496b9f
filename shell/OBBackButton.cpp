/*
 * Draws the arrow button at the density of the screen it is painted on. At plain density the base
 * class paints the image set in the constructor; above that, a denser picture is made on first
 * need and shared by every button.
 */
#include "shell/OBBackButton.h"
#include "resources/OBBackButtonImage.h"

#include <cmath>
#include <map>

OBBackButton::OBBackButton()
{
    const auto image = getImage();
    const auto none = juce::Colours::transparentBlack;
    setImages (true, true, true,
               image, 1.0f, none,
               image, 0.8f, none,
               image, 0.3f, none);
}

juce::Image OBBackButton::getImage()
{
    const auto& png = OBBackButtonImage::getPng();
    return juce::ImageCache::getFromMemory (png.getData(), (int) png.getSize());
}

void OBBackButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // The 0.01 lets rounding noise pass: a scale of 1.005 still counts as 1, while 1.25 becomes 2.
    const auto pixelsPerPoint = (int) std::ceil (g.getInternalContext().getPhysicalPixelScaleFactor() - 0.01f);
    if (pixelsPerPoint <= 1)
    {
        juce::ImageButton::paintButton (g, highlighted, down);
        return;
    }

    // Made once per density, for the program's life.
    static std::map<int, juce::Image> sharp;
    auto& image = sharp[juce::jlimit (2, 4, pixelsPerPoint)];
    if (! image.isValid())
        image = OBBackButtonImage::draw (juce::jlimit (2, 4, pixelsPerPoint));

    if (! isEnabled())
        highlighted = down = false;

    // The placement and opacities of the base class: the picture fitted into
    // the button with its proportions kept.
    int w = getWidth(), h = getHeight();
    const float imageRatio = (float) imageHeight / (float) imageWidth;
    // Width gives way when the button is too flat: for a 46 x 36 picture in 46 x 30, 0.78 exceeds
    // 0.65, so w becomes 38 and h stays 30.
    if (imageRatio > (float) h / (float) juce::jmax (1, w))
        w = juce::roundToInt ((float) h / imageRatio);
    else
        h = juce::roundToInt ((float) w * imageRatio);
    const float opacity = down || getToggleState() ? 0.3f : (highlighted ? 0.8f : 1.0f);
    getLookAndFeel().drawImageButton (g, &image, (getWidth() - w) / 2, (getHeight() - h) / 2, w, h,
                                      juce::Colours::transparentBlack, opacity, *this);
}
