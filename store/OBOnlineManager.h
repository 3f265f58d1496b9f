#pragma once

#include <JuceHeader.h>

class OBAudioProcessor;

// The store client: sign-in, catalogue and downloads. This is the part of it
// the processor drives; it makes no network request until initialise().
class OBOnlineManager
{
public:
    explicit OBOnlineManager (OBAudioProcessor& processor);
    ~OBOnlineManager();

    // Called once from the processor's timer shortly after construction.
    void initialise (OBAudioProcessor& processor);
    bool isInitialised() const noexcept { return initialised.load(); }

    void registerDeviceToken (const juce::String& token);

    // The processor's destructor calls this before the store client goes:
    // the processor reference is cleared and all further work is cancelled.
    void processorGone();
    bool isCancelled() const noexcept { return cancelled.load(); }
    OBAudioProcessor* getProcessor() const noexcept { return processor.load(); }

private:
    std::atomic<OBAudioProcessor*> processor;
    std::atomic<bool> cancelled { false };
    std::atomic<bool> initialised { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBOnlineManager)
};
