/*
 * Writes audio files frame by frame from a signal function and supplies a bare instrument and
 * group that sounds can be built against. A caller empties a folder with makeFolder, fills it with
 * write, points the instrument's folders at it, and adds group and sample elements that name the
 * files by path. The elements live in one shared value tree, so what is set on a returned element
 * shows in the preset root too.
 */
#pragma once

// Sample files written by the tests themselves with the framework's writers,
// and a small instrument for sounds to live in.
#include <JuceHeader.h>
#include <functional>
#include "engine/OBSampleFolders.h"
#include "engine/OBSoundGroup.h"
#include "engine/OBSoundInstrument.h"
#include "engine/OBWaveCache.h"
#include "model/OBIdentifiers.h"

namespace OBTestSamples
{
    enum class Format { wav, aiff, flac };

    struct Spec
    {
        int channels = 1;
        double sampleRate = 44100.0;
        int frames = 1000;
        int loopStart = -1;   // -1: no loop metadata
        int loopEnd = -1;     // last frame of the loop, inclusive
        int bits = 16;
    };

    // Frame value used unless a test gives its own: a ramp that tells
    // frames apart (exact in 24 bits for up to 2^23 frames), channel 1 negated.
    inline float rampSignal (int channel, int frame)
    {
        // Frame 0 gives 1/16384 and frame 8191 gives 0.5, so no frame is silent; frame 8192 starts
        // again at 1/16384, so frames 8192 apart look the same.
        const float v = (float) ((frame % 8192) + 1) / 16384.0f;
        return channel == 0 ? v : -v;
    }

    // Returns the file, or an empty File when the format cannot make a writer for this rate,
    // channel count or bit depth. Loop points reach WAV and AIFF only; a FLAC spec with a loop is
    // written without it.
    inline juce::File write (const juce::File& file, Format format, const Spec& spec,
                             std::function<float (int, int)> signal = rampSignal)
    {
        file.getParentDirectory().createDirectory();
        // An output stream on an existing file appends to it, so old content has to go first.
        file.deleteFile();

        juce::StringPairArray meta;
        if (spec.loopStart >= 0 && format == Format::wav)
        {
            meta.set ("MidiUnityNote", "60");
            meta.set ("NumSampleLoops", "1");
            meta.set ("Loop0Type", "0");
            meta.set ("Loop0Start", juce::String (spec.loopStart));
            // The loop end is inclusive here as in the spec: 100 to 199 loops 100 frames.
            meta.set ("Loop0End", juce::String (spec.loopEnd));
        }
        else if (spec.loopStart >= 0 && format == Format::aiff)
        {
            meta.set ("MidiUnityNote", "60");
            meta.set ("NumCuePoints", "2");
            meta.set ("Cue0Identifier", "1");
            meta.set ("Cue0Offset", juce::String (spec.loopStart));
            meta.set ("Cue1Identifier", "2");
            // An AIFF marker sits between frames, so the end marker goes after the last looped
            // frame: loopEnd 199 is written as 200.
            meta.set ("Cue1Offset", juce::String (spec.loopEnd + 1));
            meta.set ("Loop0Type", "1");
            // These refer to the cues by identifier, not by position, and must match the values
            // set above.
            meta.set ("Loop0StartIdentifier", "1");
            meta.set ("Loop0EndIdentifier", "2");
        }

        std::unique_ptr<juce::AudioFormat> fmt;
        switch (format)
        {
            case Format::wav:  fmt = std::make_unique<juce::WavAudioFormat>(); break;
            case Format::aiff: fmt = std::make_unique<juce::AiffAudioFormat>(); break;
            case Format::flac: fmt = std::make_unique<juce::FlacAudioFormat>(); break;
        }

        auto stream = file.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (
            fmt->createWriterFor (stream.get(), spec.sampleRate, (unsigned int) spec.channels, spec.bits, meta, 0));
        // The stream still belongs to this function here and closes on return.
        if (writer == nullptr)
            return {};
        stream.release();   // the writer owns it now

        juce::AudioBuffer<float> data (spec.channels, spec.frames);
        for (int ch = 0; ch < spec.channels; ++ch)
            for (int i = 0; i < spec.frames; ++i)
                data.setSample (ch, i, signal (ch, i));

        writer->writeFromAudioSampleBuffer (data, 0, spec.frames);
        // The writer is destroyed on the way out, which completes the header, so the caller gets a
        // finished file.
        return file;
    }

    // A scratch folder of its own for each test.
    inline juce::File makeFolder (const juce::String& name)
    {
        auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("ob-sample-tests").getChildFile (name);
        // The same name gives the same folder, so tests that may run at once need different names.
        folder.deleteRecursively();
        folder.createDirectory();
        return folder;
    }

    // The preset side a sound needs: a root with `groups`, tags by name, the
    // mapped-note table, folders and the sample-file cache.
    struct Instrument : public OBSoundInstrument
    {
        Instrument()
        {
            root.appendChild (groups, nullptr);
            folders.setStateTree (root);
        }

        // Indices follow first use and stay valid because no tag is removed: "a", "b", "a" gives
        // 0, 1, 0.
        int getOrAddTag (const juce::String& tagName) override
        {
            const int i = tagNames.indexOf (tagName);
            if (i >= 0)
                return i;
            tagNames.add (tagName);
            return tagNames.size() - 1;
        }

        void markNoteMapped (int note) override       { if (note >= 0 && note < 128) mapped[(size_t) note] = true; }
        juce::ValueTree getPresetRoot() const override { return root; }
        float getGlobalTuning() const override       { return globalTuning; }
        OBWaveCache& getWaveCache() override         { return cache; }
        juce::File getPresetFolder() const override  { return folders.getPresetFolder(); }

        // A new group element under `groups`.
        juce::ValueTree addGroup()
        {
            juce::ValueTree g (OBIdentifiers::group);
            groups.appendChild (g, nullptr);
            return g;
        }

        // Without a path the property is left out altogether, not set to an empty string.
        static juce::ValueTree addSample (juce::ValueTree groupElement, const juce::String& path = {})
        {
            juce::ValueTree s (OBIdentifiers::sample);
            if (path.isNotEmpty())
                s.setProperty (OBIdentifiers::path, path, nullptr);
            groupElement.appendChild (s, nullptr);
            return s;
        }

        juce::ValueTree root { juce::Identifier ("Ombrellophone") };
        juce::ValueTree groups { OBIdentifiers::groups };
        OBSampleFolders folders;
        // Constructed from folders, so it must stay declared after it.
        OBWaveCache cache { folders };
        juce::StringArray tagNames;
        std::array<bool, 128> mapped {};
        float globalTuning = 0.0f;
    };

    struct Group : public OBSoundGroup
    {
        int getGroupIndex() const override       { return index; }
        float getGroupTuning() const override    { return tuning; }
        // Valid only until tags changes, and to be read only up to getGroupTagCount, as an empty
        // list may give null.
        const int* getGroupTags() const override { return tags.data(); }
        int getGroupTagCount() const override    { return (int) tags.size(); }

        int index = 0;
        float tuning = 0.0f;
        std::vector<int> tags;
    };
}
