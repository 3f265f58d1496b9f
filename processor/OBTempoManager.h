#pragma once

#include <JuceHeader.h>

// The instance's musical time base: tempo from the host's play head (120 bpm
// when the host gives none), the host's playing state, the sample rate and the
// derived beat lengths. Sequence players and tempo-synced delays follow it.
//
// Threads: updateFromPlayHead runs on the audio thread once per block,
// setSampleRate where the host prepares the processor; listeners are called
// synchronously on the publishing thread and must not block. Listeners are
// added and removed on the message thread while the audio thread may be
// publishing: the list is guarded by a spin lock that a publish holds for the
// duration of its calls, so once removeListener returns the listener is never
// called again. A listener must not add or remove listeners from inside a
// callback. The values themselves are atomics and may be read from any thread.
class OBTempoManager
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void tempoChanged (float /*bpm*/, float /*samplesPerBeat*/) {}
        virtual void playingStateChanged (bool /*playing*/) {}
    };

    OBTempoManager();
    ~OBTempoManager();

    // A tempo is taken from the host when it is above 0 and below this.
    static constexpr double maximumHostTempo = 1000.0;
    static constexpr float fallbackTempo = 120.0f;

    void updateFromPlayHead (juce::AudioPlayHead* playHead);
    void setTempo (float newTempo);
    void setSampleRate (double newSampleRate);
    void setPlaying (bool shouldBePlaying);
    float recalculate();

    float getTempo() const noexcept               { return tempo.load(); }
    bool isPlaying() const noexcept               { return playing.load(); }
    float getSecondsPerBeat() const noexcept      { return secondsPerBeat.load(); }
    float getSampleRate() const noexcept          { return sampleRate.load(); }
    float getSamplesPerBeat() const noexcept      { return samplesPerBeat.load(); }
    float getSamplesPerBeatAt120() const noexcept { return samplesPerBeatAt120.load(); }

    // The position the play head returned for the last block (audio thread only).
    const juce::Optional<juce::AudioPlayHead::PositionInfo>& getLastPosition() const noexcept { return lastPosition; }

    void addListener (Listener* l);
    void removeListener (Listener* l);

    // The tempo a play-head position gives: its bpm when present and inside (0, 1000), else 120.
    static float tempoFromPosition (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position);

private:
    void callTempoChanged();
    void callPlayingStateChanged();

    template <typename Fn> void callListeners (Fn&& fn);

    // Reserved up front so that registering rarely allocates under the lock.
    juce::SpinLock listenerLock;
    std::vector<Listener*> listeners;
    juce::Optional<juce::AudioPlayHead::PositionInfo> lastPosition;
    std::atomic<float> tempo { 120.0f };
    std::atomic<bool> playing { false };
    std::atomic<float> secondsPerBeat { 0.5f };
    std::atomic<float> sampleRate { 44100.0f };
    std::atomic<float> samplesPerBeat { 22050.0f };
    std::atomic<float> samplesPerBeatAt120 { 22050.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OBTempoManager)
};
