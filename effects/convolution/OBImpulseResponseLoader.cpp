#include "effects/convolution/OBImpulseResponseLoader.h"
#include "engine/OBSampleFileLimits.h"
#include "files/OBRegularFile.h"

OBImpulseResponseLoader::OBImpulseResponseLoader()
{
    formats.registerBasicFormats();
}

OBImpulseResponseLoader::~OBImpulseResponseLoader()
{
    pool.removeAllJobs (true, 5000);
}

void OBImpulseResponseLoader::run (std::function<void()> job)
{
    pool.addJob (std::move (job));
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
