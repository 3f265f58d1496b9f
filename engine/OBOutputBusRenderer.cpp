/*
 * Keeps a bus's buffer and effect chain in step through one flag, so a block begins with
 * beginBlock(), takes the players' sound, and ends with process().
 */
#include "engine/OBOutputBusRenderer.h"

OBOutputBusRenderer::OBOutputBusRenderer (OBTempoManager& tempoManager) : chain (&tempoManager)
{
    chain.setTarget (-1, nullptr, 0);
}

void OBOutputBusRenderer::prepare (int maximumBlockSize)
{
    if (maximumBlockSize > buffer.getNumSamples())
    {
        buffer.setSize (numChannels, maximumBlockSize, false, true, true);
        clear = true;
    }
}

void OBOutputBusRenderer::beginBlock (int numSamples)
{
    if (buffer.getNumSamples() != numSamples || buffer.getNumChannels() != numChannels)
    {
        // The resized buffer may hold old samples, so dropping the flag forces the clearing below.
        buffer.setSize (numChannels, numSamples, false, false, true);
        clear = false;
    }
    if (! clear)
    {
        buffer.clear();
        clear = true;
    }
}

void OBOutputBusRenderer::process (const std::shared_ptr<OBModulationData>& modulation)
{
    // Without effects the buffer is untouched and its flag stays true to it.
    if (chain.getNumPlaces() == 0)
        return;
    // Effects with a tail sound on after their input went quiet.
    chain.process (buffer, noMidi, modulation);
    clear = false;
}
