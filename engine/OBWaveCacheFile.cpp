#include "engine/OBWaveCacheFile.h"
#include "model/OBAsciiCase.h"
#include "engine/OBSampleFileLimits.h"
#include "model/OBValueHelpers.h"
#include "engine/LoadingError.h"
#include "files/OBRegularFile.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace
{
    enum class SampleFormat { none, wav, aiff, flac };

    SampleFormat formatForExtension (const juce::File& file)
    {
        const auto ext = OBAsciiCase::toLower (file.getFileExtension());
        if (ext == ".wav")                     return SampleFormat::wav;
        if (ext == ".aif" || ext == ".aiff")   return SampleFormat::aiff;
        if (ext == ".flac")                    return SampleFormat::flac;
        return SampleFormat::none;
    }

    int toFrameIndex (juce::int64 value) noexcept
    {
        return (int) juce::jlimit ((juce::int64) 0, (juce::int64) std::numeric_limits<int>::max(), value);
    }

    // Maps the end of the sample data, which is all the measure needs: a map
    // of the whole file can take more address space than a 32-bit process,
    // or one under a memory limit, has free (samples held in memory use it
    // too), and the file would be refused although it streams. The window
    // ends where the data does (as the header says, cut at the end of the
    // file), so the mapped section ends where a map of the whole file would.
    // It starts a little before the last frame the file's size allows and
    // widens until it reaches into the file: the data may start far in,
    // after large chunks. False when not even the whole file maps.
    bool mapTheEndOfTheData (juce::MemoryMappedAudioFormatReader& r, juce::int64 fileBytes)
    {
        const auto claimed = juce::jmax ((juce::int64) 0, r.lengthInSamples);
        const auto bytesPerFrame = (juce::int64) juce::jmax (1u, r.numChannels) * juce::jmax (1, (int) r.bitsPerSample / 8);
        const auto last = juce::jmin (claimed, juce::jmax ((juce::int64) 0, fileBytes) / bytesPerFrame);

        for (juce::int64 window = 65536;; window *= 2)
        {
            const auto from = juce::jmax ((juce::int64) 0, last - window);
            if (r.mapSectionOfFile ({ from, claimed }))
                return true;
            if (from == 0)
                return false;
        }
    }

    // AIFF keeps its loops as marker ids in the INST chunk and the marker
    // positions in the MARK chunk; the reader hands both over as metadata.
    // A marker sits before the frame of its position, so the loop's last
    // frame is the one before its end marker.
    bool findAiffLoop (const juce::StringPairArray& meta, int& start, int& end)
    {
        if (parseLeadingInteger (meta.getValue ("Loop0Type", "0")) == 0)
            return false;

        const auto startId = meta.getValue ("Loop0StartIdentifier", {});
        const auto endId   = meta.getValue ("Loop0EndIdentifier", {});
        if (startId.isEmpty() || endId.isEmpty())
            return false;

        const int numCues = parseLeadingInteger (meta.getValue ("NumCuePoints", "0"));
        int startOffset = -1, endOffset = -1;

        for (int i = 0; i < numCues; ++i)
        {
            const auto prefix = "Cue" + juce::String (i);
            const auto id = meta.getValue (prefix + "Identifier", {});
            const auto offset = parseLeadingInteger (meta.getValue (prefix + "Offset", "0"));

            if (id == startId) startOffset = offset;
            if (id == endId)   endOffset = offset;
        }

        if (startOffset < 0 || endOffset <= startOffset)
            return false;

        start = startOffset;
        end = endOffset - 1;
        return true;
    }
}

OBWaveCacheFile::OBWaveCacheFile (OBSampleFileHost& h, const juce::String& pathText)
    : host (h), path (pathText)
{
    const auto folder = host.getPresetFolder();
    resolvedPath = folder.getFullPathName().isNotEmpty()
                       ? folder.getChildFile (path.replaceCharacter ('\\', '/')).getFullPathName()
                       : path;
}

OBWaveCacheFile::~OBWaveCacheFile()
{
    const juce::ScopedLock sl (fileLock);
    memoryData.reset();
    reader.reset();
}

juce::String OBWaveCacheFile::getResolvedPath() const
{
    const juce::ScopedLock sl (fileLock);
    return resolvedPath;
}

juce::String OBWaveCacheFile::getFileName() const
{
    const auto full = getResolvedPath();
    return full.substring (juce::jmax (full.lastIndexOfChar ('/'), full.lastIndexOfChar ('\\')) + 1);
}

juce::String OBWaveCacheFile::getOpenError() const
{
    const juce::ScopedLock sl (fileLock);
    return openError;
}

void OBWaveCacheFile::report (const char* format, const juce::String& fullPath)
{
    std::printf (format, fullPath.toRawUTF8());
    std::fflush (stdout);
}

bool OBWaveCacheFile::open()
{
    {
        const juce::ScopedLock sl (fileLock);

        if (opened.load())
            return true;

        openError.clear();

        // An empty path would name the base folders themselves.
        if (path.isEmpty())
        {
            openError = "it names no sample file";
            return false;
        }

        const auto relative = path.replaceCharacter ('\\', '/');
        const juce::File bases[] = { host.getPresetFolder(),
                                     host.getSampleFolder(),
                                     host.getCurrentPresetFile().getParentDirectory() };

        juce::File found, foundBase;

        // The folders are often the same: a path found missing is reported
        // again for each of them but looked up once (a library on a network
        // share or a USB disk pays for every look-up).
        juce::Array<juce::File> missing;

        for (const auto& base : bases)
        {
            juce::File candidate;

            if (base.getFullPathName().isNotEmpty())
                candidate = base.getChildFile (relative);
            else if (juce::File::isAbsolutePath (relative))
                candidate = juce::File (relative);

            const auto shown = candidate.getFullPathName().isNotEmpty() ? candidate.getFullPathName() : relative;

            // A FIFO, a device or a socket is reported like a missing file.
            bool notThere = candidate.getFullPathName().isEmpty() || missing.contains (candidate);

            if (! notThere && openReader (candidate, &notThere))
            {
                found = candidate;
                foundBase = base;
                break;
            }

            if (notThere)
            {
                missing.addIfNotAlreadyThere (candidate);
                report ("File %s does not exist!\n", shown);
                if (openError.isEmpty())
                    openError = "File " + shown + " does not exist!";
            }
        }

        // A preset from a system whose file names ignore letter case may
        // name "Piano_C3.WAV" for Piano_C3.wav: when no base holds the file
        // as named, the one file that matches ignoring case is taken.
        if (! opened.load())
        {
            for (const auto& base : bases)
            {
                // The folders are often the same: each is listed once.
                if (std::find (bases, &base, base) != &base)
                    continue;

                const auto candidate = host.findIgnoringCase (base, relative);
                if (candidate != juce::File() && openReader (candidate))
                {
                    report ("File %s found ignoring letter case.\n", candidate.getFullPathName());
                    found = candidate;
                    foundBase = base;
                    break;
                }
            }
        }

        if (! opened.load())
            return false;

        openError.clear();
        resolvedPath = found.getFullPathName();

        if (foundBase.getFullPathName().isNotEmpty())
            host.sampleFolderFound (foundBase);
    }

    notifyListeners();
    ready = true;
    return true;
}

bool OBWaveCacheFile::openReader (const juce::File& file, bool* missing)
{
    const juce::ScopedLock sl (fileLock);

    // Only regular files, checked on an opened descriptor: opening a FIFO
    // would block this thread until some writer came along. The file is
    // opened once: the stream that checks it is the reader's.
    auto stream = OBRegularFile::openStream (file);
    if (missing != nullptr)
        *missing = stream == nullptr;
    if (stream == nullptr)
        return false;
    const auto regular = OBRegularFile::getResolvedFile (*stream);
    const auto fileSize = stream->getTotalLength();

    const auto format = formatForExtension (file);

    auto unrecognised = [this, &file]
    {
        report ("File %s is an unrecognizable format.\n", file.getFullPathName());
        openError = "File " + file.getFullPathName() + " is an unrecognizable format.";
        return false;
    };

    if (format == SampleFormat::none)
        return unrecognised();

    // A rate no sample has is refused before anything is mapped or read.
    auto refusesRate = [this, &file] (const juce::AudioFormatReader& r)
    {
        if (! (r.sampleRate > 0.0) || OBSampleFileLimits::isPlayableRate (r.sampleRate))
            return false;
        openError = OBSampleFileLimits::describeUnplayableRate (file, r.sampleRate);
        report ("%s\n", openError);
        return true;
    };

    // The reader allocates what some chunks claim: they must fit the file
    // before any reader looks at it. The stream that checked them is then
    // the reader's, from the start again.
    const bool uncompressed = format == SampleFormat::wav || format == SampleFormat::aiff;
    if (uncompressed && (! OBSampleFileLimits::chunksFitTheFile (*stream) || ! stream->setPosition (0)))
        return unrecognised();

    std::unique_ptr<juce::AudioFormatReader> made;
    if (format == SampleFormat::wav)
        made.reset (juce::WavAudioFormat().createReaderFor (stream.release(), true));
    else if (format == SampleFormat::aiff)
        made.reset (juce::AiffAudioFormat().createReaderFor (stream.release(), true));
    else
        made.reset (juce::FlacAudioFormat().createReaderFor (stream.release(), true));

    // A frame of no whole byte (no channels, or fewer than 8 bits) is refused
    // here, before the mapping below would divide by it.
    if (made == nullptr || made->numChannels == 0 || ! OBSampleFileLimits::canDecode (*made))
        return unrecognised();
    if (refusesRate (*made))
        return false;

    // How many frames a WAV or AIFF file really holds is where its mapped
    // data ends (a header may promise more). The map only measures (and
    // covers only the end of the data): it is let go at once, and every
    // format is read through a stream. A mapped file cut short while it
    // plays (an editor saving over a sample) would end the process at the
    // first read past its new end; a stream read there comes back short and
    // the frames read as silence. The map is made only of a header the
    // stream reader took whole: one it stopped reading halfway (an AIFF of
    // unknown compression) leaves fields unset that the mapped reader copies.
    juce::int64 framesInFile = -1;
    if (uncompressed)
    {
        std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped;
        if (format == SampleFormat::wav)
            mapped.reset (juce::WavAudioFormat().createMemoryMappedReader (regular));
        else
            mapped.reset (juce::AiffAudioFormat().createMemoryMappedReader (regular));

        if (mapped == nullptr || mapped->numChannels == 0 || ! OBSampleFileLimits::canDecode (*mapped)
            || ! mapTheEndOfTheData (*mapped, fileSize))
            return unrecognised();
        framesInFile = juce::jmin (mapped->lengthInSamples, mapped->getMappedSection().getEnd());
    }

    juce::int64 readable = framesInFile >= 0 ? juce::jmin (made->lengthInSamples, framesInFile) : made->lengthInSamples;
    reader = std::move (made);
    changed = false;
    auto* active = reader.get();

    // The header does not decide what is read: never more frames than the
    // bytes of the file can hold.
    readable = juce::jmin (readable, OBSampleFileLimits::framesTheFileCanHold (*active, fileSize));

    numChannels = (int) active->numChannels;
    sampleRate = active->sampleRate;
    readerLength = juce::jmax ((juce::int64) 0, readable);
    length = toFrameIndex (readable);
    readMetadata (*active);

    if (! (active->sampleRate > 0.0) || active->numChannels == 0)
        return unrecognised();

    resolvedPath = file.getFullPathName();
    opened = true;
    return true;
}

void OBWaveCacheFile::readMetadata (const juce::AudioFormatReader& r)
{
    const auto& meta = r.metadataValues;
    int start = parseLeadingInteger (meta.getValue ("Loop0Start", "0"));
    int end   = parseLeadingInteger (meta.getValue ("Loop0End", "0"));

    if (! meta.containsKey ("Loop0Start") && ! meta.containsKey ("Loop0End"))
        findAiffLoop (meta, start, end);

    loopStart = juce::jmax (0, start);
    loopEnd = juce::jmax (0, end);
}

void OBWaveCacheFile::notifyListeners()
{
    const juce::ScopedLock sl (listenerLock);
    listeners.call ([this] (Listener& l) { l.waveFileLoaded (*this); });
}

void OBWaveCacheFile::addListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.add (l);
}

void OBWaveCacheFile::removeListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.remove (l);
}

void OBWaveCacheFile::readSamples (juce::AudioBuffer<float>& dest, int destOffset, int count, juce::int64 position)
{
    const juce::ScopedLock sl (fileLock);

    auto* active = reader.get();
    if (active == nullptr)
    {
        dest.clear();
        return;
    }

    destOffset = juce::jmax (0, destOffset);
    count = juce::jmin (count, dest.getNumSamples() - destOffset);
    if (count <= 0)
        return;

    // Frames outside 0 .. readerLength are silence; only the rest is read.
    const auto end = readerLength.load();
    const auto first = juce::jlimit ((juce::int64) 0, end, position);
    const auto last  = juce::jlimit ((juce::int64) 0, end, position + count);
    const int lead = (int) juce::jmin ((juce::int64) count, juce::jmax ((juce::int64) 0, first - position));
    const int toRead = (int) juce::jmax ((juce::int64) 0, last - first);

    if (lead > 0)
        for (int ch = 0; ch < dest.getNumChannels(); ++ch)
            dest.clear (ch, destOffset, lead);

    // A file written over while it plays (an editor or a copy saving into
    // it) would be read through the old header: noise. From the first read
    // that sees the change on, it plays as silence; a read the change
    // overlapped is dropped too.
    if (toRead > 0 && (changedOnDisk (*active) || ! active->read (&dest, destOffset + lead, toRead, first, true, true)
                       || changedOnDisk (*active)))
        for (int ch = 0; ch < dest.getNumChannels(); ++ch)
            dest.clear (ch, destOffset + lead, toRead);
    else if (toRead > 0 && active->usesFloatingPointData)
        OBSampleFileLimits::makePlayable (dest, destOffset + lead, toRead);

    const int tail = count - lead - toRead;
    if (tail > 0)
        for (int ch = 0; ch < dest.getNumChannels(); ++ch)
            dest.clear (ch, destOffset + lead + toRead, tail);
}

bool OBWaveCacheFile::changedOnDisk (juce::AudioFormatReader& active)
{
    if (changed)
        return true;
    if (active.input == nullptr || ! OBRegularFile::changedSinceOpened (*active.input))
        return false;
    changed = true;
    report ("File %s changed on disk while in use: what is still to be read of it plays as silence.\n", resolvedPath);
    return true;
}

void OBWaveCacheFile::loadIntoMemory()
{
    const juce::ScopedLock sl (fileLock);

    if (inMemory.load() || ! opened.load())
        return;

    // Counted in 64 bits: the rate is at most 768 kHz, so 100 s stay far
    // below what a buffer can index.
    const auto cap = (juce::int64) (sampleRate.load() * maxSecondsInMemory);
    const auto frames = juce::jmax ((juce::int64) 0, juce::jmin (cap, readerLength.load()));
    if (frames + memoryGuardFrames > (juce::int64) std::numeric_limits<int>::max())
        throw LoadingError (getFileName(), "too long to hold in memory");
    const int held = (int) frames;
    const int channels = juce::jlimit (1, 2, numChannels.load());

    std::unique_ptr<juce::AudioBuffer<float>> data;
    try
    {
        data = std::make_unique<juce::AudioBuffer<float>> (channels, held + memoryGuardFrames);
    }
    catch (const std::bad_alloc&)
    {
        throw LoadingError (getFileName(), "out of Memory!");
    }

    length = held;
    readSamples (*data, 0, held, 0);
    for (int ch = 0; ch < channels; ++ch)
        data->clear (ch, held, memoryGuardFrames);

    memoryData = std::move (data);
    memoryView.store (memoryData.get(), std::memory_order_release);
    inMemory = true;
}

void OBWaveCacheFile::releaseMemory()
{
    const juce::ScopedLock sl (fileLock);
    inMemory = false;
    memoryView.store (nullptr, std::memory_order_release);
    memoryData.reset();
}

juce::int64 OBWaveCacheFile::getMemoryUsage() const
{
    const juce::ScopedLock sl (fileLock);

    if (! opened.load() || ! inMemory.load() || memoryData == nullptr)
        return 0;

    return (juce::int64) length.load() * memoryData->getNumChannels() * (juce::int64) sizeof (float);
}
