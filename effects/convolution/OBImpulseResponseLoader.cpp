#include "effects/convolution/OBImpulseResponseLoader.h"
#include "engine/OBSampleFileLimits.h"
#include "files/OBRegularFile.h"

struct OBImpulseResponseLoader::Worker : public juce::Thread
{
    explicit Worker (OBImpulseResponseLoader& l) : juce::Thread ("Pool"), loader (l) {}

    void run() override
    {
        while (! threadShouldExit())
        {
            if (auto job = loader.takeJob())
                job();
            else
                loader.jobAdded.wait (250);
        }

        // One signal wakes one thread: the next one told to stop must not
        // wait for its time-out.
        loader.jobAdded.signal();
    }

    OBImpulseResponseLoader& loader;
};

OBImpulseResponseLoader::OBImpulseResponseLoader()
{
    formats.registerBasicFormats();
    for (int i = 0; i < numThreads; ++i)
        workers.add (new Worker (*this));
    for (auto* w : workers)
        w->startThread();
}

OBImpulseResponseLoader::~OBImpulseResponseLoader()
{
    for (auto* w : workers)
        w->signalThreadShouldExit();

    // Dropped outside the lock: a job's captures (an effect's core) may
    // take locks of their own while they go.
    std::deque<std::function<void()>> dropped;
    {
        const juce::ScopedLock sl (jobLock);
        dropped.swap (jobs);
    }

    for (auto* w : workers)
    {
        jobAdded.signal();
        w->waitForThreadToExit (-1);
    }
}

void OBImpulseResponseLoader::run (std::function<void()> job)
{
    {
        const juce::ScopedLock sl (jobLock);
        jobs.push_back (std::move (job));
    }
    jobAdded.signal();
}

std::function<void()> OBImpulseResponseLoader::takeJob()
{
    const juce::ScopedLock sl (jobLock);
    if (jobs.empty())
        return {};
    auto job = std::move (jobs.front());
    jobs.pop_front();
    // One signal wakes one thread: the next job must not wait for its time-out.
    if (! jobs.empty())
        jobAdded.signal();
    return job;
}

void OBImpulseResponseLoader::preload (const juce::String& path)
{
    run ([this, path] { read (path); });
}

OBImpulseResponseLoader::Result OBImpulseResponseLoader::read (const juce::String& path)
{
    Result result;
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return result;

    const juce::File file (path);
    auto stream = OBRegularFile::openStream (file);
    if (stream == nullptr)
        return result;

    const auto size = file.getSize();
    const auto modified = file.getLastModificationTime();

    {
        const juce::ScopedLock sl (cacheLock);
        for (auto it = recent.begin(); it != recent.end(); ++it)
        {
            if (it->path == path && it->size == size && it->modified == modified)
            {
                auto entry = std::move (*it);
                recent.erase (it);
                result = { Status::loaded, entry.response };
                recent.push_back (std::move (entry));
                return result;
            }
        }
    }

    const auto fileBytes = stream->getTotalLength();
    auto reader = OBSampleFileLimits::createReader (formats, std::move (stream));

    // The header's length counts only as far as the file's bytes reach, and
    // a rate no sample may have makes the file unreadable, as does a length
    // whose buffer a 32-bit build cannot count (the size would wrap and the
    // frames be read past the end of a far smaller block).
    const auto frames = reader != nullptr ? OBSampleFileLimits::framesTheFileCanHold (*reader, fileBytes) : 0;
    if (reader == nullptr || reader->numChannels <= 0 || ! OBSampleFileLimits::isPlayableRate (reader->sampleRate)
        || ! OBSampleFileLimits::fitsInAFloatBuffer ((int) reader->numChannels, frames))
    {
        result.status = Status::unreadable;
        return result;
    }

    auto response = std::make_shared<OBImpulseResponse>();
    const auto length = (int) frames;
    try
    {
        response->samples.setSize ((int) reader->numChannels, length);
    }
    catch (const std::bad_alloc&)
    {
        result.status = Status::unreadable;
        return result;
    }
    response->samples.clear();
    if (length > 0)
    {
        reader->read (&response->samples, 0, length, 0, true, true);
        if (reader->usesFloatingPointData)
            OBSampleFileLimits::makePlayable (response->samples, 0, length);
    }
    response->sampleRate = (int) reader->sampleRate;

    result = { Status::loaded, response };

    const juce::ScopedLock sl (cacheLock);
    recent.erase (std::remove_if (recent.begin(), recent.end(),
                                  [&] (const Entry& e) { return e.path == path; }),
                  recent.end());
    recent.push_back ({ path, size, modified, response });
    if ((int) recent.size() > numKept)
        recent.erase (recent.begin());
    return result;
}
