/*
 * Generates the input for the engine benchmarks: looped stereo tones, the instruments that map
 * them, and MIDI files to play them. A tone goes from makeTone through writeSample into a WAV
 * file; the SampleInfo that comes back is placed in zones, which writePreset and writeSoundFont
 * turn into two descriptions of the same instrument. writeSoundFont reads the WAV files back, so
 * they must still be on disk as written. Nothing is kept between calls, and the file writers
 * report failure through their return values.
 */
#include "OBEngineBenchFixtures.h"

#include <fstream>
#include <string>

namespace OBEngineBenchFixtures
{
// Resident memory of this process in KiB, from the Linux status file. std::stod skips the blanks
// before the number and stops at the unit. Where the file or the line is absent, the result is
// 0.0.
double residentKiB()
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::stod (line.substr (6));
    return 0.0;
}

namespace
{
    constexpr int numHarmonics = 24;
    constexpr int sf2GuardPoints = 46;   // zero points that must follow every sample in "smpl"

    // Pitches the held notes spread over, and the channels they use.
    constexpr int narrowLow = 30, narrowHigh = 98;
    constexpr int melodicChannels = 15;

    // Leaves out channel 10, which General MIDI reserves for percussion: index 8 gives 9, index 9
    // gives 11.
    int channelFromIndex (int i) { return i < 9 ? i + 1 : i + 2; }   // 1..9, 11..16
}

// The loop must hold whole periods to wrap without a jump, so the requested length gives way. With
// a period of 100, 4830 frames wanted and a loop start of 2400, the loop gets 24 periods, the tone
// 4800 frames, and loopEnd is 4799, the loop's last frame.
juce::AudioBuffer<float> makeTone (const SampleSpec& spec, int& loopStart, int& loopEnd)
{
    const int period = juce::jmax (8, spec.periodFrames);
    const auto wanted = (int) std::lround (spec.seconds * spec.sampleRate);
    loopStart = (int) std::lround (spec.loopStartSeconds * spec.sampleRate / period) * period;
    // Keeps room for one period after the loop start. This may move loopStart off a multiple of
    // the period; the loop still wraps, as its length is counted from there.
    loopStart = juce::jlimit (0, juce::jmax (0, wanted - period), loopStart);
    const int loopPeriods = juce::jmax (1, (int) std::lround ((double) (wanted - loopStart) / period));
    const int frames = loopStart + loopPeriods * period;
    loopEnd = frames - 1;

    // One period a channel, then tiled: the tone is exactly periodic, so the
    // frame after the loop end would equal the loop start's frame.
    juce::AudioBuffer<float> cycle (2, period);
    double norm = 0.0;
    for (int h = 1; h <= numHarmonics; ++h)
        norm += 1.0 / h;
    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < period; ++i)
        {
            double v = 0.0;
            for (int h = 1; h <= numHarmonics; ++h)
            {
                const double weight = (1.0 / h) * (1.0 + 0.5 * std::sin (0.37 * h * (spec.variant + 1)));
                // A phase proportional to h moves the wave in time without changing its shape: the
                // right channel is the left one shifted by 0.7 radians of the fundamental, about a
                // ninth of a period.
                const double phase = ch * 0.7 * h + 0.3 * h * spec.variant;
                v += weight * std::sin (juce::MathConstants<double>::twoPi * h * i / period + phase);
            }
            cycle.setSample (ch, i, (float) (0.3 * v / norm));
        }
    }

    juce::AudioBuffer<float> tone (2, frames);
    for (int ch = 0; ch < 2; ++ch)
    {
        auto* out = tone.getWritePointer (ch);
        const auto* in = cycle.getReadPointer (ch);
        for (int i = 0; i < frames; ++i)
            out[i] = in[i % period];
        // A short fade-in keeps the start free of a click; it ends well before the loop.
        const int fade = juce::jmin (64, loopStart);
        // The fade must not reach into the loop, or the loop's first frames would no longer follow
        // on from its last. A loopStart of 0 means no fade.
        for (int i = 0; i < fade; ++i)
            out[i] *= (float) i / (float) fade;
    }
    return tone;
}

// The result is filled in only once the whole file is written; after a failure it comes back as
// constructed.
SampleInfo writeSample (const juce::File& file, const SampleSpec& spec)
{
    SampleInfo info;
    int loopStart = 0, loopEnd = 0;
    const auto tone = makeTone (spec, loopStart, loopEnd);

    file.getParentDirectory().createDirectory();
    // JUCE opens an existing file for writing at its end, so without this the new WAV would be
    // appended to the old one.
    file.deleteFile();

    juce::StringPairArray meta;
    meta.set ("MidiUnityNote", juce::String (spec.rootNote));
    meta.set ("NumSampleLoops", "1");
    meta.set ("Loop0Type", "0");
    meta.set ("Loop0Start", juce::String (loopStart));
    meta.set ("Loop0End", juce::String (loopEnd));

    juce::WavAudioFormat wav;
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return info;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), spec.sampleRate, 2, 16, meta, 0));
    if (writer == nullptr)
        return info;
    // The writer now owns the stream. Releasing it before the null check would leak it when no
    // writer could be made.
    stream.release();
    if (! writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples()))
        return info;
    // Destroying the writer completes the header and closes the file, which must happen before the
    // WAV is read back.
    writer.reset();

    info.file = file;
    info.frames = tone.getNumSamples();
    info.loopStart = loopStart;
    info.loopEnd = loopEnd;
    info.rootNote = spec.rootNote;
    info.sampleRate = spec.sampleRate;
    return info;
}

// All zones share one group. Sample paths are relative to the preset's folder, so both can move
// together. Loop points are not written here; the WAV metadata carries them.
bool writePreset (const juce::File& presetFile, const std::vector<Zone>& zones, const juce::String& name)
{
    juce::XmlElement root ("Ombrellophone");
    root.setAttribute ("name", name);
    auto* groups = root.createNewChildElement ("groups");
    auto* group = groups->createNewChildElement ("group");
    group->setAttribute ("release", 0.01);

    const auto folder = presetFile.getParentDirectory();
    for (const auto& z : zones)
    {
        auto* s = group->createNewChildElement ("sample");
        s->setAttribute ("path", z.sample.file.getRelativePathFrom (folder).replaceCharacter ('\\', '/'));
        s->setAttribute ("rootNote", z.sample.rootNote);
        s->setAttribute ("loNote", z.keyLow);
        s->setAttribute ("hiNote", z.keyHigh);
        s->setAttribute ("loVel", z.velLow);
        s->setAttribute ("hiVel", z.velHigh);
        s->setAttribute ("loopEnabled", "true");
        if (z.tuningCents != 0)
            s->setAttribute ("tuning", z.tuningCents / 100.0);   // semitones
        if (z.gain != 1.0)
            s->setAttribute ("volume", z.gain);                  // a linear factor
    }
    presetFile.getParentDirectory().createDirectory();
    return root.writeTo (presetFile);
}

// Fills the keys first, then the velocity layers: sample 300 gets key 44 and layer 2, velocities
// 32 to 47. After 128 * 8 = 1024 samples the same key and layer come round again. A soundsPerGroup
// below 1 counts as 1.
bool writeManyGroupsPreset (const juce::File& presetFile, const std::vector<SampleInfo>& samples,
                            int soundsPerGroup, const juce::String& name)
{
    juce::XmlElement root ("Ombrellophone");
    root.setAttribute ("name", name);
    auto* groups = root.createNewChildElement ("groups");
    groups->setAttribute ("ampVelTrack", 0.8);

    const auto folder = presetFile.getParentDirectory();
    const int perGroup = juce::jmax (1, soundsPerGroup);
    juce::XmlElement* group = nullptr;
    for (size_t i = 0; i < samples.size(); ++i)
    {
        if (i % (size_t) perGroup == 0)
        {
            group = groups->createNewChildElement ("group");
            group->setAttribute ("release", 0.01);
            group->setAttribute ("attack", 0.001);
            group->setAttribute ("loopEnabled", "false");
            group->setAttribute ("tags", "g" + juce::String ((int) (i / (size_t) perGroup) % 8));
        }
        const auto& sample = samples[i];
        auto* s = group->createNewChildElement ("sample");
        s->setAttribute ("path", sample.file.getRelativePathFrom (folder).replaceCharacter ('\\', '/'));
        s->setAttribute ("rootNote", sample.rootNote);
        const int key = (int) (i % 128);
        s->setAttribute ("loNote", key);
        s->setAttribute ("hiNote", key);
        const int layer = (int) (i / 128) % 8;
        s->setAttribute ("loVel", layer * 16);
        s->setAttribute ("hiVel", layer * 16 + 15);
    }
    presetFile.getParentDirectory().createDirectory();
    return root.writeTo (presetFile);
}

//==============================================================================
namespace
{
    // Little-endian RIFF pieces.
    struct Riff
    {
        explicit Riff (juce::OutputStream& s) : out (s) {}

        void tag (const char* t)          { out.write (t, 4); }
        void u32 (juce::uint32 v)         { out.writeInt ((int) v); }
        void u16 (juce::uint16 v)         { out.writeShort ((short) v); }
        void s16 (int v)                  { out.writeShort ((short) v); }
        void u8 (juce::uint8 v)           { out.writeByte ((char) v); }
        void name20 (const juce::String& n)
        {
            char buf[20] = {};
            n.copyToUTF8 (buf, 20);   // at most 19 bytes and a terminator
            out.write (buf, 20);
        }
        // Writes the header only; the caller must follow it with exactly size bytes.
        void chunk (const char* t, juce::uint32 size) { tag (t); u32 (size); }

        juce::OutputStream& out;
    };

    enum Generator : juce::uint16
    {
        genPan = 17, genReleaseVolEnv = 38, genInstrument = 41, genKeyRange = 43,
        genVelRange = 44, genInitialAttenuation = 48, genFineTune = 52, genSampleId = 53, genSampleModes = 54
    };

    // Must equal the number of generators written per side in the igen loop, since the ibag
    // offsets and the igen size are computed from it.
    constexpr int gensPerZone = 8;
}

// Writes one preset with one instrument. SoundFont samples are mono, so each stereo zone becomes
// two instrument zones, panned hard left and right, with the same ranges, tuning and gain. Only a
// result of true means that the file is complete.
bool writeSoundFont (const juce::File& sf2File, const std::vector<Zone>& zones, const juce::String& name)
{
    // The distinct sample files, in order of first use.
    std::vector<const SampleInfo*> samples;
    std::vector<int> sampleOfZone;
    for (const auto& z : zones)
    {
        // Zones that use the same file share one copy of its data. The stored pointers lead into
        // zones, and sampleOfZone runs parallel to it.
        int found = -1;
        for (size_t i = 0; i < samples.size() && found < 0; ++i)
            if (samples[i]->file == z.sample.file)
                found = (int) i;
        if (found < 0)
        {
            found = (int) samples.size();
            samples.push_back (&z.sample);
        }
        sampleOfZone.push_back (found);
    }

    // Sizes first: RIFF wants them before the data.
    juce::uint64 smplPoints = 0;
    // Both channels with their guard points: 4800 frames take 2 * 4846 = 9692 points, or 19384
    // bytes.
    for (auto* s : samples)
        smplPoints += 2u * ((juce::uint64) s->frames + sf2GuardPoints);
    const juce::uint64 smplBytes = smplPoints * 2;
    // RIFF sizes are 32-bit, so the byte limit leaves room for the other chunks. The sample limit
    // keeps the header indexes, at most 59999, within the 16-bit sampleID.
    if (smplBytes > 0xF0000000ull || samples.size() > 30000)
        return false;

    const auto bankName = name.substring (0, 200);
    juce::MemoryBlock inamBytes (bankName.toRawUTF8(), bankName.getNumBytesAsUTF8());
    inamBytes.append ("\0", 1);
    // RIFF chunks are aligned to even bytes: a 4-letter name and its terminator make 5, so a
    // second zero is added.
    if (inamBytes.getSize() % 2 != 0)
        inamBytes.append ("\0", 1);

    // A list's size counts its 4-byte type plus an 8-byte header and the body of each chunk
    // inside, but not its own header. With a 6-byte name this is 4 + 12 + 16 + 14 = 46.
    const juce::uint32 infoSize = 4 + (8 + 4) + (8 + 8) + (8 + (juce::uint32) inamBytes.getSize());
    const juce::uint32 sdtaSize = 4 + 8 + (juce::uint32) smplBytes;
    const juce::uint32 numInstZones = 2 * (juce::uint32) zones.size();
    const juce::uint32 numSampleHeaders = 2 * (juce::uint32) samples.size();
    // Record size times count, with a terminal record closing each table. One zone with one sample
    // makes 2 instrument zones: ibag 4 * 3 = 12, igen 4 * 17 = 68, shdr 46 * 3 = 138 bytes.
    const juce::uint32 phdrSize = 38 * 2, pbagSize = 4 * 2, pmodSize = 10, pgenSize = 4 * 2;
    const juce::uint32 instSize = 22 * 2, ibagSize = 4 * (numInstZones + 1), imodSize = 10;
    const juce::uint32 igenSize = 4 * (gensPerZone * numInstZones + 1), shdrSize = 46 * (numSampleHeaders + 1);
    const juce::uint32 pdtaSize = 4 + 9 * 8 + phdrSize + pbagSize + pmodSize + pgenSize + instSize + ibagSize
                                + imodSize + igenSize + shdrSize;
    const juce::uint32 riffSize = 4 + (8 + infoSize) + (8 + sdtaSize) + (8 + pdtaSize);

    sf2File.getParentDirectory().createDirectory();
    sf2File.deleteFile();
    juce::FileOutputStream stream (sf2File, 1 << 20);
    if (! stream.openedOk())
        return false;
    Riff r (stream);

    r.chunk ("RIFF", riffSize);
    r.tag ("sfbk");

    r.chunk ("LIST", infoSize);
    r.tag ("INFO");
    r.chunk ("ifil", 4); r.u16 (2); r.u16 (1);
    r.chunk ("isng", 8); stream.write ("EMU8000\0", 8);
    r.chunk ("INAM", (juce::uint32) inamBytes.getSize()); stream.write (inamBytes.getData(), inamBytes.getSize());

    r.chunk ("LIST", sdtaSize);
    r.tag ("sdta");
    r.chunk ("smpl", (juce::uint32) smplBytes);

    // The sample data, read back from the WAV files as their 16-bit values.
    juce::WavAudioFormat wav;
    std::vector<juce::uint32> leftStart, rightStart;
    juce::uint32 point = 0;
    for (auto* s : samples)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (s->file.createInputStream().release(), true));
        // The sizes already written were computed from SampleInfo, so a WAV that differs from it
        // would not fit them.
        if (reader == nullptr || reader->numChannels != 2 || (int) reader->lengthInSamples != s->frames)
            return false;

        std::vector<int> left ((size_t) s->frames), right ((size_t) s->frames);
        int* dest[] = { left.data(), right.data() };
        if (! reader->read (dest, 2, 0, s->frames, false))
            return false;

        juce::MemoryBlock block ((size_t) (s->frames + sf2GuardPoints) * 2, true);
        for (int ch = 0; ch < 2; ++ch)
        {
            auto* p = static_cast<juce::int16*> (block.getData());
            const auto& src = ch == 0 ? left : right;
            // JUCE delivers integer samples left-justified in 32 bits; shifting by 16 restores the
            // file's own values exactly.
            for (int i = 0; i < s->frames; ++i)
                p[i] = juce::ByteOrder::swapIfBigEndian ((juce::int16) (src[(size_t) i] >> 16));
            for (int i = s->frames; i < s->frames + sf2GuardPoints; ++i)
                p[i] = 0;
            (ch == 0 ? leftStart : rightStart).push_back (point);
            // Positions count points, not bytes: with 4800 frames the first left channel starts at
            // 0, its right at 4846, the next sample at 9692.
            point += (juce::uint32) (s->frames + sf2GuardPoints);
            stream.write (block.getData(), block.getSize());
        }
    }

    r.chunk ("LIST", pdtaSize);
    r.tag ("pdta");

    r.chunk ("phdr", phdrSize);
    r.name20 (bankName.substring (0, 19)); r.u16 (0); r.u16 (0); r.u16 (0); r.u32 (0); r.u32 (0); r.u32 (0);
    // A record's entries end where the next record's begin, so the bag index of 1 here gives the
    // preset exactly one zone.
    r.name20 ("EOP");                       r.u16 (0); r.u16 (0); r.u16 (1); r.u32 (0); r.u32 (0); r.u32 (0);

    r.chunk ("pbag", pbagSize);
    r.u16 (0); r.u16 (0);
    r.u16 (1); r.u16 (0);

    r.chunk ("pmod", pmodSize);
    for (int i = 0; i < 5; ++i) r.u16 (0);

    r.chunk ("pgen", pgenSize);
    r.u16 (genInstrument); r.u16 (0);
    r.u16 (0); r.u16 (0);

    r.chunk ("inst", instSize);
    r.name20 (bankName.substring (0, 19)); r.u16 (0);
    r.name20 ("EOI");                      r.u16 ((juce::uint16) numInstZones);

    r.chunk ("ibag", ibagSize);
    // Runs one past the last zone for the terminal record. Zone 3 owns generators 24 to 31.
    for (juce::uint32 z = 0; z <= numInstZones; ++z)
    {
        r.u16 ((juce::uint16) (z * gensPerZone));
        r.u16 (0);
    }

    r.chunk ("imod", imodSize);
    for (int i = 0; i < 5; ++i) r.u16 (0);

    // keyRange and velRange first, sampleID last, as the format asks.
    const int releaseTimecents = (int) std::lround (1200.0 * std::log2 (0.01));
    // Timecents are 1200 * log2 (seconds), so 0.01 s becomes -7973.
    r.chunk ("igen", igenSize);
    for (size_t z = 0; z < zones.size(); ++z)
    {
        for (int side = 0; side < 2; ++side)
        {
            r.u16 (genKeyRange); r.u8 ((juce::uint8) zones[z].keyLow); r.u8 ((juce::uint8) zones[z].keyHigh);
            r.u16 (genVelRange); r.u8 ((juce::uint8) zones[z].velLow); r.u8 ((juce::uint8) zones[z].velHigh);
            r.u16 (genPan);      r.s16 (side == 0 ? -500 : 500);
            r.u16 (genSampleModes); r.u16 (1);   // loop continuously
            r.u16 (genReleaseVolEnv); r.s16 (releaseTimecents);
            r.u16 (genFineTune); r.s16 (zones[z].tuningCents);
            // A gain of 1/32 becomes 301 centibels. Gains above 1 give no attenuation, and the
            // lower limit keeps the logarithm finite at 0.
            r.u16 (genInitialAttenuation);
            r.s16 ((int) std::lround (-200.0 * std::log10 (juce::jlimit (1e-5, 1.0, zones[z].gain))));   // centibels
            // Relies on the shdr loop writing left halves at even indexes and right halves at odd
            // ones.
            r.u16 (genSampleId); r.u16 ((juce::uint16) (2 * sampleOfZone[z] + side));
        }
    }
    r.u16 (0); r.u16 (0);

    r.chunk ("shdr", shdrSize);
    for (size_t i = 0; i < samples.size(); ++i)
    {
        const auto* s = samples[i];
        for (int side = 0; side < 2; ++side)
        {
            const auto start = side == 0 ? leftStart[i] : rightStart[i];
            r.name20 ("s" + juce::String ((int) i) + (side == 0 ? " L" : " R"));
            r.u32 (start);
            r.u32 (start + (juce::uint32) s->frames);
            r.u32 (start + (juce::uint32) s->loopStart);
            r.u32 (start + (juce::uint32) s->loopEnd + 1);   // the point after the loop's last
            r.u32 ((juce::uint32) std::lround (s->sampleRate));
            r.u8 ((juce::uint8) s->rootNote);
            r.u8 (0);
            r.u16 ((juce::uint16) (2 * i + (side == 0 ? 1 : 0)));   // the other half of the pair
            r.u16 (side == 0 ? 4 : 2);                              // left sample, right sample
        }
    }
    r.name20 ("EOS");
    for (int i = 0; i < 5; ++i) r.u32 (0);
    r.u8 (0); r.u8 (0); r.u16 (0); r.u16 (0);

    // Flushing first lets a failed write of buffered data show in the status. riffSize leaves out
    // the RIFF tag and the size field, hence the 8; any other position means the computed sizes
    // and the bytes written disagree.
    stream.flush();
    return stream.getStatus().wasOk() && (juce::uint64) stream.getPosition() == (juce::uint64) riffSize + 8;
}

// The layers differ only in tuning, and their gains add up to 1, so the stack peaks no higher than
// one full-level copy. With 0 or 1 layers the result is a single zone at 0 cents and gain 1.
std::vector<Zone> layeredZones (const SampleInfo& sample, int layers)
{
    std::vector<Zone> zones;
    for (int k = 0; k < juce::jmax (1, layers); ++k)
    {
        Zone z { sample };
        z.tuningCents = k - layers / 2;   // e.g. -16..+15 for 32 layers
        z.gain = 1.0 / juce::jmax (1, layers);
        zones.push_back (z);
    }
    return zones;
}

//==============================================================================
int maxHeldNotes() { return melodicChannels * 128; }

// Up to 15 * 69 = 1035 notes stay within keys 30 to 98; beyond that all 128 keys are used, up to
// 1920 notes. Slots run through the channels before moving up a key. For n = 4 they are 0, 258,
// 517 and 776, so the second note is channel 4, key 30 + 17 = 47.
std::vector<HeldNote> heldNotes (int n)
{
    n = juce::jlimit (0, maxHeldNotes(), n);
    const bool narrow = n <= melodicChannels * (narrowHigh - narrowLow + 1);
    const int low = narrow ? narrowLow : 0;
    const int slots = melodicChannels * (narrow ? narrowHigh - narrowLow + 1 : 128);

    std::vector<HeldNote> notes;
    notes.reserve ((size_t) n);
    for (int k = 0; k < n; ++k)
    {
        // slots is never below n, so each k gets its own slot and no channel and key pair repeats;
        // a repeat would hold no additional key.
        const int slot = (int) ((juce::int64) k * slots / juce::jmax (1, n));
        notes.push_back ({ channelFromIndex (slot % melodicChannels), low + slot / melodicChannels });
    }
    return notes;
}

namespace
{
    // The track ends at its last event, so the latest time passed in sets the file's length.
    bool writeMidi (const juce::File& file, const juce::MidiMessageSequence& eventsInSeconds)
    {
        constexpr int ticksPerQuarter = 960;   // at 120 bpm: 1920 ticks a second
        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
        for (int i = 0; i < eventsInSeconds.getNumEvents(); ++i)
        {
            auto m = eventsInSeconds.getEventPointer (i)->message;
            m.setTimeStamp (std::round (m.getTimeStamp() * 2.0 * ticksPerQuarter));
            track.addEvent (m);
        }
        track.updateMatchedPairs();
        track.addEvent (juce::MidiMessage::endOfTrack(), track.getEndTime());

        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (ticksPerQuarter);
        midi.addTrack (track);

        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream out (file);
        return out.openedOk() && midi.writeTo (out, 1);
    }
}

bool writeHeldNotesMidi (const juce::File& file, int n, double seconds, double spreadSeconds)
{
    const auto notes = heldNotes (n);
    juce::MidiMessageSequence events;

    std::array<bool, 17> used {};
    for (const auto& h : notes)
        used[(size_t) h.channel] = true;
    // Added before the notes, because events with equal times keep their order in the sort and the
    // program must be set before the first note at 0.
    for (int ch = 1; ch <= 16; ++ch)
        if (used[(size_t) ch])
            events.addEvent (juce::MidiMessage::programChange (ch, 0), 0.0);

    for (size_t k = 0; k < notes.size(); ++k)
    {
        const double on = spreadSeconds * (double) k / (double) juce::jmax<size_t> (1, notes.size());
        events.addEvent (juce::MidiMessage::noteOn (notes[k].channel, notes[k].note, (juce::uint8) 100), on);
        events.addEvent (juce::MidiMessage::noteOff (notes[k].channel, notes[k].note, (juce::uint8) 0), seconds);
    }
    events.sort();
    return writeMidi (file, events);
}

bool writeSingleNoteMidi (const juce::File& file, int note, double seconds)
{
    juce::MidiMessageSequence events;
    events.addEvent (juce::MidiMessage::programChange (1, 0), 0.0);
    events.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0.0);
    events.addEvent (juce::MidiMessage::noteOff (1, note, (juce::uint8) 0), seconds);
    return writeMidi (file, events);
}

bool writeEmptyMidi (const juce::File& file, double seconds)
{
    juce::MidiMessageSequence events;
    // Makes no sound; it is there to give the track its length, which writeMidi takes from the
    // last event.
    events.addEvent (juce::MidiMessage::controllerEvent (1, 1, 0), seconds);
    return writeMidi (file, events);
}

// Byte offset of the first audio data, or -1 if the file is not a WAV or has no data chunk.
// Metadata may come before the data, so the chunks are walked rather than assuming the plain
// header's 44 bytes.
juce::int64 findWavDataOffset (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return -1;
    char id[4];
    if (in.read (id, 4) != 4 || std::memcmp (id, "RIFF", 4) != 0)
        return -1;
    in.readInt();
    if (in.read (id, 4) != 4 || std::memcmp (id, "WAVE", 4) != 0)
        return -1;
    while (! in.isExhausted())
    {
        if (in.read (id, 4) != 4)
            return -1;
        const auto size = (juce::uint32) in.readInt();
        if (std::memcmp (id, "data", 4) == 0)
            return in.getPosition();
        // An odd-sized chunk is followed by a padding byte: a size of 5 moves on by 6.
        if (! in.setPosition (in.getPosition() + size + (size & 1)))
            return -1;
    }
    return -1;
}
}
