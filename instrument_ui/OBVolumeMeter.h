#pragma once

#include <JuceHeader.h>

#include <atomic>

// Two thin bars showing the output's peak levels of the latest block, polled
// every 100 ms: dim white unlit, white lit (linear in the sample value), and a
// red mark at the top of a bar that reached full scale.
//
// Threads: the levels are written by the audio thread and read here without
// a lock; painting and polling run on the message thread.
class OBVolumeMeter : public juce::Component,
                      public juce::Timer
{
public:
    static constexpr int timerIntervalMs = 100;
    static constexpr float clipLevel = 0.9999f;

    OBVolumeMeter (const std::atomic<float>& leftLevel, const std::atomic<float>& rightLevel);
    ~OBVolumeMeter() override;

    float getShownLeft() const noexcept  { return shownLeft; }
    float getShownRight() const noexcept { return shownRight; }

    void paint (juce::Graphics&) override;
    void timerCallback() override;

private:
    const std::atomic<float>& left;
    const std::atomic<float>& right;
    float shownLeft = 0.0f, shownRight = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBVolumeMeter)
};
