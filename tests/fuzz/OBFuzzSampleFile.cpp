// Sample files: any bytes as a WAV, AIFF or FLAC file (the first byte picks
// the file's ending, the rest is the file), opened the way a sound opens its
// sample: through the wave cache's file, then every frame read into memory
// and a few blocks streamed from the disk as the streaming threads read them,
// at the start, around the loop, at the end and past it. The same bytes go
// through the reader that imports and impulse responses use, too.
//
// Whatever is read must be playable: finite frames no louder than what the
// reader lets a float file give, and silence past the end.
#include "OBFuzzSupport.h"
#include "engine/LoadingError.h"
#include "engine/OBSampleFileLimits.h"
#include "engine/OBSampleFolders.h"
#include "engine/OBWaveCache.h"

#include <cmath>

namespace
{
    juce::File sampleFolder;
    juce::ValueTree state { juce::Identifier ("Ombrellophone") };

    const char* const endings[] = { ".wav", ".aif", ".flac" };

    void checkPlayable (const juce::AudioBuffer<float>& buffer, int start, int count)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            const auto* data = buffer.getReadPointer (ch);
            for (int i = start; i < start + count; ++i)
                if (! (std::abs (data[i]) <= OBSampleFileLimits::maxFloatSample))
                    __builtin_trap();
        }
    }

    void checkSilent (const juce::AudioBuffer<float>& buffer, int start, int count)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = start; i < start + count; ++i)
                if (buffer.getSample (ch, i) != 0.0f)
                    __builtin_trap();
    }

    // Blocks of the size a streaming thread reads, at the places a player
    // asks for them (negative positions come with a sound's start offsets).
    void streamSomeBlocks (OBWaveCacheFile& file)
    {
        constexpr int block = 4096;
        const auto length = file.getReaderLength();
        const juce::int64 positions[] = { 0, file.getLoopStart(), file.getLoopEnd() - block / 2, length - block / 2,
                                          length, -block / 2 };

        for (const int channels : { 2, 1 })
        {
            juce::AudioBuffer<float> buffer (channels, block);
            for (const auto position : positions)
            {
                buffer.clear();
                file.readSamples (buffer, 0, block, position);
                checkPlayable (buffer, 0, block);

                // Frames before the file's first and after its last are silence.
                const int before = (int) juce::jlimit ((juce::int64) 0, (juce::int64) block, -position);
                const int after = (int) juce::jlimit ((juce::int64) 0, (juce::int64) block, position + block - length);
                checkSilent (buffer, 0, before);
                checkSilent (buffer, block - after, after);
            }
        }
    }

    void throughTheWaveCache (const juce::File& file)
    {
        OBSampleFolders folders;
        folders.setPresetFolder (sampleFolder);
        folders.setStateTree (state);
        OBWaveCache cache (folders);

        auto sample = cache.getOrCreate (file.getFileName());
        if (! sample->open())
        {
            if (sample->getOpenError().isEmpty())
                __builtin_trap();   // a refusal says why
            return;
        }

        if (sample->getNumChannels() <= 0 || ! OBSampleFileLimits::isPlayableRate (sample->getSampleRate())
            || sample->getLength() < 0 || sample->getReaderLength() < sample->getLength()
            || sample->getReaderLength() > file.getSize() * OBSampleFileLimits::maxFramesPerCompressedByte)
            __builtin_trap();

        streamSomeBlocks (*sample);

        try
        {
            sample->loadIntoMemory();
        }
        catch (const LoadingError&)
        {
            return;
        }

        if (const auto* data = sample->getMemoryData())
        {
            if (data->getNumChannels() > 2 || data->getNumSamples() != sample->getLength() + OBWaveCacheFile::memoryGuardFrames)
                __builtin_trap();
            checkPlayable (*data, 0, data->getNumSamples());
            checkSilent (*data, sample->getLength(), OBWaveCacheFile::memoryGuardFrames);
        }
        sample->releaseMemory();
        cache.clear();
    }

    // What imports and impulse responses do with the file: a reader, and its
    // first frames.
    void throughTheSharedReader (const uint8_t* data, size_t size)
    {
        static juce::AudioFormatManager formats;
        if (formats.getNumKnownFormats() == 0)
            formats.registerBasicFormats();

        auto reader = OBSampleFileLimits::createReader (formats, std::make_unique<juce::MemoryInputStream> (data, size, false));
        if (reader == nullptr)
            return;

        const auto frames = OBSampleFileLimits::framesTheFileCanHold (*reader, (juce::int64) size);
        if (reader->numChannels == 0 || reader->numChannels > 64 || frames <= 0)
            return;

        const int count = (int) juce::jmin ((juce::int64) 4096, frames);
        juce::AudioBuffer<float> buffer ((int) reader->numChannels, count);
        buffer.clear();
        reader->read (&buffer, 0, count, 0, true, true);
        if (reader->usesFloatingPointData)
            OBSampleFileLimits::makePlayable (buffer, 0, count);
        checkPlayable (buffer, 0, count);
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The message thread is this one: the sample folder that a file found
    // is written into the state tree at once, as on the message thread.
    obfuzz::initialise (true);
    sampleFolder = obfuzz::scratchRoot().getChildFile ("samples");
    sampleFolder.createDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1024 * 1024)
        return -1;

    const auto file = sampleFolder.getChildFile (juce::String ("input") + endings[data[0] % 3]);
    if (! file.replaceWithData (data + 1, size - 1))
        std::abort();

    throughTheWaveCache (file);
    throughTheSharedReader (data + 1, size - 1);

    file.deleteFile();
    obfuzz::runPendingMessages();
    return 0;
}
