#include "processor/OBMidiSequenceImport.h"

#include "files/OBRegularFile.h"
#include "model/OBIdentifiers.h"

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
    }

    Result fromStream (juce::InputStream& stream, const juce::String& name, int quantisation)
    {
        Result result;

        // Timestamps stay in ticks, and no note-offs are invented: the pairing
        // below is ours (it ignores channels, which the framework's does not).
        juce::MidiFile file;
        if (! file.readFrom (stream, false))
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

        double latest = 0.0;
        const auto& track = *file.getTrack (0);
        for (int i = 0; i < track.getNumEvents(); ++i)
        {
            const auto& message = track.getEventPointer (i)->message;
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

        sequence.setProperty (id::length, nearest (steps * latest / T), nullptr);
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
