/*
 * Polls two atomic levels on a timer, keeps copies of them and asks for a repaint only when either
 * has changed; painting uses the copies, so both bars show the same poll. The atomics are held by
 * reference and must outlive the meter.
 */
#include "instrument_ui/OBVolumeMeter.h"

OBVolumeMeter::OBVolumeMeter (const std::atomic<float>& leftLevel, const std::atomic<float>& rightLevel)
    : left (leftLevel), right (rightLevel)
{
    startTimer (timerIntervalMs);
}

OBVolumeMeter::~OBVolumeMeter()
{
    stopTimer();
}

void OBVolumeMeter::timerCallback()
{
    const auto l = left.load (std::memory_order_relaxed);
    const auto r = right.load (std::memory_order_relaxed);
    if (l == shownLeft && r == shownRight)
        return;

    shownLeft = l;
    shownRight = r;
    repaint();
}

void OBVolumeMeter::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth();
    const auto barsHeight = (float) (getHeight() - 8);

    g.fillAll (getLookAndFeel().findColour (juce::TextButton::buttonColourId));

    constexpr float barWidth = 4.0f, top = 4.0f;
    // Two bars of 4 and a gap of 1 take 9: at width 29 they start at 10 and 15.
    const float leftX = (width - 9.0f) * 0.5f;

    for (const auto& [x, level] : { std::pair { leftX, shownLeft }, std::pair { leftX + 5.0f, shownRight } })
    {
        // At height 108 the bars are 100 high: level 0.25 lights 25, from y 79 down to 104.
        const auto lit = juce::jlimit (0.0f, 1.0f, level) * barsHeight;
        const auto unlit = barsHeight - lit;

        if (unlit > 0.0f)
        {
            g.setColour (juce::Colour (0x80ffffffu));
            g.fillRect (x, top, barWidth, unlit);
        }

        g.setColour (juce::Colours::white);
        g.fillRect (x, top + unlit, barWidth, lit);

        if (level >= clipLevel)
        {
            g.setColour (juce::Colour (0xffff0000u));
            g.fillRect (x, top, barWidth, 8.0f);
        }
    }
}
