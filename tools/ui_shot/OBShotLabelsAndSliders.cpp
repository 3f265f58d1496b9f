// Scenes "labels" and "sliders": the text label in its weights, sizes and
// orientations, and the slider's styles, disabled look and film-strip skin.
#include "OBUiShot.h"

#include "instrument_ui/OBLabel.h"
#include "instrument_ui/OBSlider.h"

namespace
{
    // The fields are assigned directly, so updateFont() comes last, when weight, height and
    // orientation are in place. fixedHeight stays at -1 for the labels whose font is fitted to
    // their bounds.
    std::unique_ptr<OBLabel> makeLabel (const juce::String& text, int weight, float fixedHeight = -1.0f, int orientation = 0)
    {
        auto label = std::make_unique<OBLabel> (juce::String(), text);
        label->weight = weight;
        label->fixedFontHeight = fixedHeight;
        label->orientation = orientation;
        label->setJustificationType (juce::Justification::centred);
        label->setColour (juce::Label::textColourId, juce::Colours::white);
        // A translucent outline makes the label's bounds visible, so fitted text can be judged
        // against its box.
        label->setColour (juce::Label::outlineColourId, juce::Colour (0x60FFFFFF));
        label->updateFont();
        return label;
    }

    std::unique_ptr<juce::Component> makeLabels()
    {
        auto board = std::make_unique<OBUiShot::Board>();

        board->place (makeLabel ("Regular", 0), { 10, 10, 100, 30 }, "weight 0, auto (16)");
        board->place (makeLabel ("Light", 1), { 10, 60, 100, 30 }, "weight 1, auto (16)");
        board->place (makeLabel ("Bold", 2), { 10, 110, 100, 30 }, "weight 2, auto (16)");
        board->place (makeLabel ("Fitted to 20", 0), { 130, 10, 100, 20 }, "height 20 (12)");
        board->place (makeLabel ("Fixed 25 bold", 2, 25.0f), { 130, 50, 130, 40 }, "fixed 25");

        auto disabled = makeLabel ("Disabled", 0);
        // Changed before the move, after which the pointer is empty.
        disabled->setEnabled (false);
        board->place (std::move (disabled), { 130, 110, 100, 30 }, "disabled: half alpha");

        // Upright boxes, 20 wide and 100 high, let the turned text run along the long side; the
        // font height is fixed at 14.
        board->place (makeLabel ("Upward", 0, 14.0f, OBLabel::verticalUpward), { 280, 10, 20, 100 }, "1");
        board->place (makeLabel ("Downward", 0, 14.0f, OBLabel::verticalDownward), { 320, 10, 20, 100 }, "2");
        return board;
    }

    // Needs at least two frames, since the angle is found by dividing by frames - 1.
    juce::Image makeFilmStrip (int frames, int frameSize)
    {
        // Frames stacked top to bottom, each a dial turned a little further.
        juce::Image strip (juce::Image::ARGB, frameSize, frameSize * frames, true);
        juce::Graphics g (strip);
        for (int i = 0; i < frames; ++i)
        {
            // Frame i starts at y = i * frameSize: with 40 pixel frames, frame 3 covers y 120 to
            // 160, and the 3 pixel inset leaves a 34 pixel dial at y 123.
            const auto area = juce::Rectangle<float> (0.0f, (float) (i * frameSize), (float) frameSize, (float) frameSize).reduced (3.0f);
            g.setColour (juce::Colour (0xFF4A6FA5));
            g.fillEllipse (area);
            // Spreads the frames evenly over the turn: five frames give -2.4, -1.2, 0, 1.2 and 2.4
            // radians, with 0 pointing straight up, so the first and last frame are easy to tell
            // apart.
            const auto angle = juce::jmap ((float) i / (float) (frames - 1), -2.4f, 2.4f);
            const auto centre = area.getCentre();
            g.setColour (juce::Colours::white);
            g.drawLine ({ centre, centre.getPointOnCircumference (area.getWidth() * 0.45f, angle) }, 3.0f);
        }
        return strip;
    }

    std::unique_ptr<OBSlider> makeSlider (juce::Slider::SliderStyle style, double value)
    {
        auto slider = std::make_unique<OBSlider>();
        slider->setSliderStyle (style);
        slider->setRange (0.0, 1.0);
        // Set after the range, because a slider limits its value to the range it has.
        slider->setValue (value, juce::dontSendNotification);
        slider->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        return slider;
    }

    std::unique_ptr<juce::Component> makeSliders()
    {
        auto board = std::make_unique<OBUiShot::Board>();

        board->place (makeSlider (juce::Slider::RotaryHorizontalVerticalDrag, 0.65), { 10, 10, 80, 80 }, "rotary");

        auto disabled = makeSlider (juce::Slider::RotaryHorizontalVerticalDrag, 0.65);
        disabled->setEnabled (false);
        board->place (std::move (disabled), { 100, 10, 80, 80 }, "rotary disabled");

        auto small = makeSlider (juce::Slider::RotaryHorizontalVerticalDrag, 0.3);
        small->drawingScale = 0.5f;
        board->place (std::move (small), { 190, 10, 80, 80 }, "drawing scale 0.5");

        auto linear = makeSlider (juce::Slider::LinearHorizontal, 0.4);
        board->place (std::move (linear), { 10, 115, 170, 24 }, "linear");

        auto linearDisabled = makeSlider (juce::Slider::LinearHorizontal, 0.4);
        linearDisabled->setEnabled (false);
        board->place (std::move (linearDisabled), { 190, 115, 170, 24 }, "linear disabled");

        auto bar = makeSlider (juce::Slider::LinearBar, 0.7);
        // makeSlider() takes the text box away; the bar gets one back to show its value.
        bar->setTextBoxStyle (juce::Slider::TextBoxBelow, false, 60, 20);
        bar->setColour (juce::Slider::trackColourId, juce::Colour (0xFF4A6FA5));
        board->place (std::move (bar), { 10, 165, 170, 24 }, "bar");

        // The values at the two ends of the range are there to show the strip's first and last
        // frame. The frame count has to match the number drawn into the strip: five frames of 40
        // make a 40 by 200 image.
        for (auto [value, x] : { std::pair { 0.0, 290 }, std::pair { 1.0, 350 } })
        {
            auto skinned = makeSlider (juce::Slider::RotaryHorizontalVerticalDrag, value);
            skinned->useCustomSkin = true;
            skinned->customSkinImage = makeFilmStrip (5, 40);
            skinned->customSkinFrameCount = 5;
            board->place (std::move (skinned), { x, 20, 50, 50 }, value == 0.0 ? "skin, first" : "skin, last");
        }

        return board;
    }

    const OBUiShot::SceneRegistration labelsScene ({ "labels", "text labels: weights, fitted and fixed heights, vertical, disabled",
                                                     360, 160, makeLabels });
    // The size has to hold everything placed on the board, whose furthest edges are x 400 and y
    // 189.
    const OBUiShot::SceneRegistration slidersScene ({ "sliders", "rotary, linear and bar sliders, disabled, film-strip skin at both ends",
                                                      420, 210, makeSliders });
}
