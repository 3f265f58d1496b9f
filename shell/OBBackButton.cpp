#include "shell/OBBackButton.h"
#include "resources/OBBackButtonImage.h"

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
