#pragma once

#include "effects/convolution/OBTwoStageConvolver.h"

#include <JuceHeader.h>
#include <semaphore.h>

// The two-stage convolver with its tail stage on a thread of its own
// ("MultiThreadedFFTConvolverThread"). process() wakes the thread through a
// semaphore (posting one neither blocks nor allocates) and never waits for it,
// unless the convolver is told it renders offline, where exact output matters
// more than time: then process() waits for a late tail result.
class OBMultiThreadedConvolver : public OBTwoStageConvolver
{
public:
    OBMultiThreadedConvolver();
    ~OBMultiThreadedConvolver() override;

    // As the base's init; starts the thread when the response has a tail.
    bool init (int headBlockSize, int tailBlockSize, const float* impulse, int impulseLength);

    // Offline rendering: process() waits for late tail results.
    void setWaitsForTail (bool shouldWait) noexcept { waitsForTail.store (shouldWait, std::memory_order_relaxed); }

    bool isBackgroundThreadRunning() const { return thread.isThreadRunning(); }

    static constexpr const char* backgroundThreadName = "MultiThreadedFFTConvolverThread";

protected:
    void startBackgroundProcessing() override;
    void waitForBackgroundProcessing() override;

private:
    class BackgroundThread : public juce::Thread
    {
    public:
        explicit BackgroundThread (OBMultiThreadedConvolver& o) : juce::Thread (backgroundThreadName), owner (o) {}
        void run() override;

    private:
        OBMultiThreadedConvolver& owner;
    };

    void stopBackgroundThread();

    BackgroundThread thread { *this };
    sem_t wakeUp;
    juce::WaitableEvent blockDone;
    std::atomic<bool> pending { false };
    std::atomic<bool> waitsForTail { false };
};
