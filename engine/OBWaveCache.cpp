#include "engine/OBWaveCache.h"

OBWaveCache::OBWaveCache (OBAudioProcessor& o) : owner (o) { juce::ignoreUnused (owner); }
OBWaveCache::~OBWaveCache() = default;

void OBWaveCache::clear()
{
    const juce::ScopedLock sl (lock);
}

juce::int64 OBWaveCache::getInMemorySampleCount() const
{
    const juce::ScopedLock sl (lock);
    return 0;
}
