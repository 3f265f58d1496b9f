#include "engine/OBWaveCache.h"

OBWaveCache::OBWaveCache (OBSampleFileHost& h) : host (h) {}

OBWaveCache::~OBWaveCache()
{
    clear();
}

OBWaveCacheFile::Ptr OBWaveCache::getOrCreate (const juce::String& pathText)
{
    const juce::ScopedLock sl (lock);

    for (auto* f : files)
        if (f->getPath() == pathText)
            return f;

    OBWaveCacheFile::Ptr file (new OBWaveCacheFile (host, pathText));
    files.add (file);
    return file;
}

void OBWaveCache::remove (OBWaveCacheFile* file)
{
    OBWaveCacheFile::Ptr keep (file);   // released outside the list lock
    {
        const juce::ScopedLock sl (lock);
        files.removeObject (file);   // shrinks its storage when under half full
    }
}

void OBWaveCache::clear()
{
    juce::ReferenceCountedArray<OBWaveCacheFile> dropped;
    {
        const juce::ScopedLock sl (lock);
        dropped.swapWith (files);
    }
}

int OBWaveCache::size() const
{
    const juce::ScopedLock sl (lock);
    return files.size();
}

bool OBWaveCache::contains (const OBWaveCacheFile* file) const
{
    const juce::ScopedLock sl (lock);
    return files.contains (file);
}

juce::int64 OBWaveCache::getMemoryUsage() const
{
    const juce::ScopedLock sl (lock);
    juce::int64 total = 0;
    for (auto* f : files)
        total += f->getMemoryUsage();
    return total;
}

juce::int64 OBWaveCache::getInMemorySampleCount() const
{
    return getMemoryUsage() / (juce::int64) sizeof (float);
}
