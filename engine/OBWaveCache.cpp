/*
 * Finds or creates one shared file object per path text, with a list that owns references and a
 * map of plain pointers for look-up. Both change together under the list lock, because a map entry
 * is valid only while the list holds its file. Removal parks references in locals that outlive the
 * lock, so file destructors run after it.
 */
#include "engine/OBWaveCache.h"
#include "files/OBRegularFile.h"

OBWaveCache::OBWaveCache (OBSampleFileHost& h) : host (h)
{
    // Each open file below holds a descriptor for as long as its preset is loaded.
    OBRegularFile::allowAsManyOpenFilesAsTheSystemDoes();
}

OBWaveCache::~OBWaveCache()
{
    clear();
}

OBWaveCacheFile::Ptr OBWaveCache::getOrCreate (const juce::String& pathText)
{
    // Look-up and insertion share one lock, so two threads asking for the same path cannot create
    // two objects.
    const juce::ScopedLock sl (lock);

    if (const auto found = byPath.find (pathText); found != byPath.end())
        return found->second;

    OBWaveCacheFile::Ptr file (new OBWaveCacheFile (host, pathText));
    files.add (file);
    byPath.emplace (pathText, file.get());
    return file;
}

void OBWaveCache::remove (OBWaveCacheFile* file)
{
    // Taking this reference touches the object, so the pointer must be null or a live file.
    OBWaveCacheFile::Ptr keep (file);   // released outside the list lock
    {
        const juce::ScopedLock sl (lock);
        if (file != nullptr && files.contains (file))
        {
            byPath.erase (file->getPath());
            files.removeObject (file);   // shrinks its storage when under half full
        }
    }
}

void OBWaveCache::remove (const std::unordered_set<const OBWaveCacheFile*>& gone)
{
    if (gone.empty())
        return;

    juce::ReferenceCountedArray<OBWaveCacheFile> dropped;   // released outside the list lock
    {
        const juce::ScopedLock sl (lock);
        juce::ReferenceCountedArray<OBWaveCacheFile> kept;
        kept.ensureStorageAllocated (files.size());
        for (auto* f : files)
        {
            // Entries of gone are only compared, never dereferenced.
            if (gone.count (f) != 0)
            {
                byPath.erase (f->getPath());
                dropped.add (f);
            }
            else
            {
                kept.add (f);
            }
        }
        // The old list dies under the lock, but frees no file: kept or dropped references each
        // one.
        files.swapWith (kept);
    }
}

void OBWaveCache::clear()
{
    juce::ReferenceCountedArray<OBWaveCacheFile> dropped;
    {
        const juce::ScopedLock sl (lock);
        dropped.swapWith (files);
        byPath.clear();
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
    // Takes each file's lock inside the list lock.
    for (auto* f : files)
        total += f->getMemoryUsage();
    return total;
}

juce::int64 OBWaveCache::getInMemorySampleCount() const
{
    // 96000 floats fill 384000 bytes.
    return getMemoryUsage() / (juce::int64) sizeof (float);
}
