#include "engine/OBMPESamplerVoice.h"

#include "engine/OBMPESampler.h"

OBMPESamplerVoice::OBMPESamplerVoice (OBAudioProcessor& p, OBMPESampler& s, OBInstrument& i, int n)
    : processor (p), sampler (s), instrument (i), number (n)
{
    juce::ignoreUnused (processor, instrument);
}

OBMPESamplerVoice::~OBMPESamplerVoice() = default;

bool OBMPESamplerVoice::isActive() const
{
    return ! wavePlayers.isEmpty();
}

void OBMPESamplerVoice::noteStarted() {}

void OBMPESamplerVoice::noteStopped (bool allowTailOff)
{
    for (int i = wavePlayers.size(); --i >= 0;)
    {
        OBWavePlayer::Ptr player = wavePlayers[i];
        if (player == nullptr)
            continue;
        if (player->getNote() == -1)
            wavePlayers.remove (i);
        else
            player->stop (allowTailOff);
    }
}

bool OBMPESamplerVoice::triggerSamples (int, int, int, float, int, int, double)
{
    return false;
}

void OBMPESamplerVoice::renderVoice (juce::AudioBuffer<float>& output, OBOutputBusRenderers& busRenderers,
                                     int startSample, int numSamples,
                                     const std::shared_ptr<OBModulationData>& globalModulation)
{
    for (int i = wavePlayers.size(); --i >= 0;)
    {
        OBWavePlayer::Ptr player = wavePlayers[i];
        if (player == nullptr)
            continue;
        if (player->getNote() == -1 || player->getVoice() != this)
        {
            wavePlayers.remove (i);
            continue;
        }
        player->renderNextBlock (output, busRenderers, startSample, numSamples, globalModulation);
    }
}

void OBMPESamplerVoice::prepareModulators() {}

void OBMPESamplerVoice::prepare (double sampleRate, int newBlockSize)
{
    setCurrentSampleRate (sampleRate);
    blockSize = newBlockSize;
    prepareModulators();
}

void OBMPESamplerVoice::turnOff (bool allowTailOff)
{
    currentlyPlayingNote.noteOffVelocity = juce::MPEValue::from7BitInt (64);
    currentlyPlayingNote.keyState = juce::MPENote::off;
    noteStopped (allowTailOff);
}

void OBMPESamplerVoice::removeWavePlayer (OBWavePlayer* player)
{
    if (player == nullptr)
        return;
    OBWavePlayer::Ptr held (player);
    wavePlayers.removeObject (player);
    player->reset();
    sampler.updateEngineStatus();
}

void OBMPESamplerVoice::addWavePlayer (OBWavePlayer::Ptr player)
{
    if (player != nullptr)
        wavePlayers.add (player);
}

int OBMPESamplerVoice::getNumWavePlayers() const
{
    return wavePlayers.size();
}
