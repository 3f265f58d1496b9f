/*
 * Turns the host's position into a tempo and beat lengths once per block and tells listeners about
 * changes. Each setter first compares with the stored value, so an unchanged block publishes
 * nothing. On a change the new values are stored before the listeners are called, so the getters
 * already agree with the callback's arguments.
 */
#include "processor/OBTempoManager.h"

OBTempoManager::OBTempoManager()
{
    listeners.reserve (256);
}
OBTempoManager::~OBTempoManager() = default;

float OBTempoManager::tempoFromPosition (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position)
{
    // A tempo so small that it is 0 as a float would give beats of no end.
    if (position.hasValue())
        if (auto bpm = position->getBpm())
            if (*bpm > 0.0 && *bpm < maximumHostTempo && (float) *bpm > 0.0f)
                return (float) *bpm;
    // A NaN tempo ends up here too, because it fails the comparisons above.
    return fallbackTempo;
}

void OBTempoManager::updateFromPlayHead (juce::AudioPlayHead* playHead)
{
    // Without a play head the block is treated as one whose position is absent.
    lastPosition = playHead != nullptr ? playHead->getPosition()
                                       : juce::Optional<juce::AudioPlayHead::PositionInfo>();

    // An absent position resets the tempo to 120 but leaves the playing state as it was.
    setTempo (tempoFromPosition (lastPosition));
    secondsPerBeat = 60.0f / tempo.load();

    if (lastPosition.hasValue())
        setPlaying (lastPosition->getIsPlaying());
}

void OBTempoManager::setTempo (float newTempo)
{
    if (newTempo == tempo.load())
        return;
    tempo = newTempo;
    // Must come before the call below, which sends samplesPerBeat: 90 bpm at 48000 Hz gives 0.6667
    // s and 32000 samples.
    recalculate();
    callTempoChanged();
}

void OBTempoManager::setSampleRate (double newSampleRate)
{
    if ((float) newSampleRate == sampleRate.load())
        return;
    secondsPerBeat = 60.0f / tempo.load();
    sampleRate = (float) newSampleRate;
    samplesPerBeat = secondsPerBeat.load() * sampleRate.load();
    // A beat at 120 bpm lasts half a second: 24000 samples at 48000 Hz.
    samplesPerBeatAt120 = sampleRate.load() * 0.5f;
    callTempoChanged();
}

void OBTempoManager::setPlaying (bool shouldBePlaying)
{
    if (shouldBePlaying == playing.load())
        return;
    playing = shouldBePlaying;
    callPlayingStateChanged();
}

float OBTempoManager::recalculate()
{
    secondsPerBeat = 60.0f / tempo.load();
    samplesPerBeat = sampleRate.load() * secondsPerBeat.load();
    samplesPerBeatAt120 = sampleRate.load() * 0.5f;
    return samplesPerBeat.load();
}

// Null and duplicate pointers are ignored. A new listener is not told the current values and must
// read the getters itself.
void OBTempoManager::addListener (Listener* l)
{
    if (l == nullptr)
        return;
    const juce::SpinLock::ScopedLockType sl (listenerLock);
    if (std::find (listeners.begin(), listeners.end(), l) == listeners.end())
        listeners.push_back (l);
}

void OBTempoManager::removeListener (Listener* l)
{
    const juce::SpinLock::ScopedLockType sl (listenerLock);
    listeners.erase (std::remove (listeners.begin(), listeners.end(), l), listeners.end());
}

template <typename Fn>
void OBTempoManager::callListeners (Fn&& fn)
{
    const juce::SpinLock::ScopedLockType sl (listenerLock);
    for (auto* l : listeners)
        fn (*l);
}

void OBTempoManager::callTempoChanged()
{
    // Read once before the loop, so that every listener receives the same pair.
    const auto bpm = tempo.load();
    const auto spb = samplesPerBeat.load();
    callListeners ([bpm, spb] (Listener& l) { l.tempoChanged (bpm, spb); });
}

void OBTempoManager::callPlayingStateChanged()
{
    const auto p = playing.load();
    callListeners ([p] (Listener& l) { l.playingStateChanged (p); });
}
