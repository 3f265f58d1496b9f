#include "processor/OBMidiSequenceImport.h"

#include "files/OBRegularFile.h"
#include "model/OBIdentifiers.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace id = OBIdentifiers;

namespace OBMidiSequenceImport
{
    namespace
    {
        struct OpenNote
        {
            int note;
            double velocity;
            double start;
        };

        // Halves go away from zero.
        int nearest (double value)
        {
            return (int) std::round (value);
        }

        // The framework's own size limit for a MIDI file.
        constexpr size_t maximumFileBytes = 200 * 1024 * 1024;

        juce::uint32 wordAt (const juce::MemoryBlock& data, size_t offset)
        {
            if (offset + 4 > data.getSize())
                return 0;
            return juce::ByteOrder::bigEndianInt (static_cast<const char*> (data.getData()) + offset);
        }

        // The events of a file's track chunks, each in the order the file
        // stores them. The framework's reader moves every note-off ahead of
        // the note-ons of the same tick, so a note switched on and off at one
        // tick (a drum hit, say) would pair with the key's next release and
        // sound on to there, or to the end; the pairing needs the file's order.
        // Called once the framework has read the file, so its chunks are
        // known to be whole; they are found the way the framework finds them.
        std::vector<std::vector<juce::MidiMessage>> tracksInFileOrder (const juce::MemoryBlock& data)
        {
            const auto header = juce::ByteOrder::bigEndianInt ("MThd");
            size_t offset = 0;
            if (wordAt (data, 0) == juce::ByteOrder::bigEndianInt ("RIFF"))
                for (size_t word = 1; word <= 8 && wordAt (data, offset) != header; ++word)
                    offset = word * 4;
            offset += 4 + 4 + 6; // "MThd", its size, format, track count and time format

            std::vector<std::vector<juce::MidiMessage>> tracks;
            const auto* bytes = static_cast<const juce::uint8*> (data.getData());
            while (offset + 8 <= data.getSize())
            {
                const auto type = wordAt (data, offset);
                const auto chunkSize = (size_t) wordAt (data, offset + 4);
                offset += 8;
                if (chunkSize > data.getSize() - offset)
                    break;

                if (type == juce::ByteOrder::bigEndianInt ("MTrk"))
                {
                    auto& track = tracks.emplace_back();
                    const auto* d = bytes + offset;
                    int remaining = (int) chunkSize;
                    double time = 0.0;
                    juce::uint8 lastStatus = 0;
                    while (remaining > 0)
                    {
                        const auto delay = juce::MidiMessage::readVariableLengthValue (d, remaining);
                        if (! delay.isValid())
                            break;
                        d += delay.bytesUsed;
                        remaining -= delay.bytesUsed;
                        time += delay.value;
                        if (remaining <= 0)
                            break;

                        int used = 0;
                        const juce::MidiMessage message (d, remaining, used, lastStatus, time);
                        if (used <= 0)
                            break;
                        d += used;
                        remaining -= used;
                        if ((*message.getRawData() & 0xf0) != 0xf0)
                            lastStatus = *message.getRawData();
                        track.push_back (message);
                    }
                }
                offset += chunkSize;
            }
            return tracks;
        }
    }

    Result fromStream (juce::InputStream& stream, const juce::String& name, int quantisation)
    {
        Result result;

        // The framework's reader checks the file and gives its time format;
        // the events are then taken in the file's own order, timestamps in
        // ticks, and no note-offs are invented: the pairing below is ours (it
        // ignores channels, which the framework's does not).
        juce::MemoryBlock data;
        stream.readIntoMemoryBlock (data, (ssize_t) maximumFileBytes);
        juce::MemoryInputStream bytes (data, false);
        juce::MidiFile file;
        if (! file.readFrom (bytes, false))
        {
            result.error = unreadableMessage;
            return result;
        }

        // Negative is SMPTE time; 0 ticks a quarter note would divide every
        // position by zero.
        const int ticksPerQuarter = file.getTimeFormat();
        if (ticksPerQuarter <= 0)
        {
            result.error = timeFormatMessage;
            return result;
        }
        const int steps = quantisation == noQuantize ? ticksPerQuarter : quantisation;

        if (file.getNumTracks() == 0)
        {
            result.error = noTracksMessage;
            return result;
        }

        juce::ValueTree sequence (id::sequence);
        sequence.setProperty (id::name, name, nullptr);

        const double T = ticksPerQuarter;
        std::vector<OpenNote> open;

        auto close = [&] (int note, double time)
        {
            for (auto it = open.begin(); it != open.end(); ++it)
            {
                if (it->note != note)
                    continue;
                juce::ValueTree element (id::note);
                element.setProperty (id::position, nearest (it->start / T * steps), nullptr);
                element.setProperty (id::velocity, it->velocity, nullptr);
                element.setProperty (id::note, note, nullptr);
                element.setProperty (id::length, nearest ((time - it->start) / T * steps), nullptr);
                sequence.appendChild (element, nullptr);
                open.erase (it);
                return;
            }
        };

        // Notes come from the first track that has any: in a file of several
        // tracks the first often holds the tempo map alone, and reading only
        // it gave an empty sequence.
        const auto tracks = tracksInFileOrder (data);
        const auto found = std::find_if (tracks.begin(), tracks.end(), [] (const std::vector<juce::MidiMessage>& events)
        {
            return std::any_of (events.begin(), events.end(), [] (const juce::MidiMessage& m) { return m.isNoteOnOrOff(); });
        });
        static const std::vector<juce::MidiMessage> none;
        const auto& track = found != tracks.end() ? *found : none;

        double latest = 0.0;
        for (const auto& message : track)
        {
            if (! message.isNoteOnOrOff())
                continue;

            const int note = message.getNoteNumber();
            if (note > 127)
                continue;

            const double time = message.getTimeStamp();
            latest = std::max (latest, time);

            if (message.isNoteOn (false))
            {
                close (note, time);
                open.push_back ({ note, message.getVelocity() / 127.0, time });
            }
            else
            {
                close (note, time);
            }
        }

        while (! open.empty())
            close (open.front().note, latest);

        // The steps of the pattern run from 0 to length - 1, and rounding can
        // put a note that starts within half a step of the last note event
        // (a note-on at the very end, say) on the length itself, where it
        // would never play: such a note falls on the last step.
        const int length = nearest (steps * latest / T);
        if (length > 0)
            for (auto element : sequence)
                if ((int) element[id::position] >= length)
                    element.setProperty (id::position, length - 1, nullptr);

        sequence.setProperty (id::length, length, nullptr);
        sequence.setProperty (id::rate, steps, nullptr);
        result.sequence = sequence;
        return result;
    }

    Result fromFile (const juce::File& file, int quantisation)
    {
        auto stream = OBRegularFile::openStream (file);
        if (stream == nullptr)
            return { {}, unreadableMessage };
        return fromStream (*stream, file.getFileNameWithoutExtension(), quantisation);
    }
}
