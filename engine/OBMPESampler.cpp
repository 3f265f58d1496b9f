#include "engine/OBMPESampler.h"

OBMPESampler::OBMPESampler (OBAudioProcessor& p, OBInstrument& i, OBEngineStatusCounters& s,
                            OBTuningManager& t, OBTempoManager& tm)
    : processor (p), instrument (i), engineStatus (s), tuning (t), tempoManager (tm)
{
    juce::ignoreUnused (processor, instrument, engineStatus, tuning, tempoManager);
    setCurrentPlaybackSampleRate (44100.0); // until the host prepares us
}

OBMPESampler::~OBMPESampler() = default;

void OBMPESampler::prepareToPlay (double sampleRate, int)
{
    setCurrentPlaybackSampleRate (sampleRate);
    applyAutoEngineSettings();
}

void OBMPESampler::rebuildFromInstrument() { ++rebuildCount; }

void OBMPESampler::applyAutoEngineSettings()
{
    if (! autoMode)
        return;

    if (engineMode != 2)
    {
        engineMode = 2;
        buffersNeedInitialising = true;
        turnOffAllVoices (false);
    }
    if (readBufferSize != autoBufferSize)  { readBufferSize = autoBufferSize;  buffersNeedInitialising = true; }
    if (preloadSize != autoBufferSize)     { preloadSize = autoBufferSize;     buffersNeedInitialising = true; }
}

void OBMPESampler::setMaxVoices (int count)
{
    turnOffAllVoices (false);
    maxVoices = count;
}

void OBMPESampler::setDisableEffectsWhenNotInUse (bool shouldDisable) { disableEffectsWhenNotInUse = shouldDisable; }
void OBMPESampler::resizeStreamingBuffers() { ++resizeCount; }
void OBMPESampler::initPreloadBuffers()     { ++preloadInitCount; }

void OBMPESampler::clearSounds()
{
    const juce::ScopedLock sl (soundLock);
    sounds.clear();
}

void OBMPESampler::addSound (OBSamplerSound::Ptr sound)
{
    const juce::ScopedLock sl (soundLock);
    if (sound != nullptr)
        sounds.addIfNotAlreadyThere (sound.get());
}

int OBMPESampler::getNumSounds() const
{
    const juce::ScopedLock sl (soundLock);
    return sounds.size();
}

juce::int64 OBMPESampler::getPreloadSampleCount() const
{
    const juce::ScopedLock sl (soundLock);
    return 0;
}
