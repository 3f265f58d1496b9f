#include "engine/OBSampleLoader.h"

#include "engine/OBSamplerSound.h"

OBSampleLoader::OBSampleLoader (std::shared_ptr<OBStreamingPool> p)
    : juce::ThreadPoolJob ("SampleLoader"), pool (std::move (p))
{
}

OBSampleLoader::~OBSampleLoader()
{
    if (pool != nullptr)
        pool->removeJob (this, true, -1);
}

void OBSampleLoader::setReadBufferSize (int frames)
{
    readBufferSize = juce::jmax (0, frames);
    const juce::ScopedLock sl (loaderLock);
    sound = nullptr;
}

void OBSampleLoader::startStreaming (OBSamplerSound& s)
{
    const juce::ScopedLock sl (loaderLock);
    sound = &s;
}

void OBSampleLoader::stopStreaming()
{
    const juce::ScopedLock sl (loaderLock);
    sound = nullptr;
}

void OBSampleLoader::readSamples (juce::AudioBuffer<float>& destination, int offset, int count, juce::int64)
{
    for (int ch = 0; ch < juce::jmin (2, destination.getNumChannels()); ++ch)
        destination.clear (ch, offset, juce::jmin (count, destination.getNumSamples() - offset));
}

juce::ThreadPoolJob::JobStatus OBSampleLoader::runJob()
{
    pending.store (false, std::memory_order_release);
    return jobHasFinished;
}
