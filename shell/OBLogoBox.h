#pragma once

#include <JuceHeader.h>

// The product logo on a dark square. The logo is drawn within a 26 x 25 box
// at the centre, reduced to fit but never enlarged.
class OBLogoBox : public juce::Component
{
public:
    static constexpr int logoWidth = 60;
    static constexpr int logoHeight = 57;

    OBLogoBox() = default;

    // The logo picture, made once from its embedded drawing and kept in the
    // framework's image cache.
    static juce::Image getLogoImage();

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBLogoBox)
};
