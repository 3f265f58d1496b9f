#pragma once

#include <JuceHeader.h>
#include <cstdint>
#include <functional>
#include <vector>

// A read-only copy of the preset's note sequences, made on the message thread
// whenever the `noteSequences` element changes and handed to the audio thread,
// which plays from it without ever reading the value tree. Each sequence keeps
// a number that stays the same across copies while its element lives, so a
// running player finds its sequence again in the next copy.
class OBSequenceSnapshot
{
public:
    static constexpr float minimumRate = 0.001f, maximumRate = 10000.0f;
    static constexpr int defaultLength = 16;
    static constexpr int maximumNoteLength = 8096;

    struct Note
    {
        int position = -1;      // step that starts the note
        int note = -1;          // MIDI note number, 0..127
        float velocity = 1.0f;  // as written; clamped to 0..1 when played
        int length = 1;         // steps, 1..8096
    };

    struct Sequence
    {
        juce::ValueTree element;      // the `sequence` element it was read from
        std::uint32_t id = 0;         // stable while the element lives
        float rate = 1.0f;            // steps per beat, 0.001..10000
        int length = defaultLength;   // steps; 0 or less, 1 and 2 are handled by the players
        std::vector<Note> notes;      // ordered by position, child order kept within a step

        // The notes that start at a step, in child order (none when the range is empty).
        std::pair<const Note*, const Note*> notesAt (int step) const noexcept;
    };

    // Numbers the elements: gives the same number to the same element every time.
    using IdSource = std::function<std::uint32_t (const juce::ValueTree&)>;

    // Reads every `sequence` child of the `noteSequences` element in order.
    // Note elements that can never sound (no readable note number, a number
    // outside 0..127, no position) are left out.
    static std::unique_ptr<OBSequenceSnapshot> build (const juce::ValueTree& noteSequences, const IdSource& ids);

    static Sequence readSequence (const juce::ValueTree& sequence, std::uint32_t id);

    int size() const noexcept { return (int) sequences.size(); }
    const Sequence* at (int index) const noexcept;
    const Sequence* findById (std::uint32_t id) const noexcept;
    const Sequence* findByElement (const juce::ValueTree& element) const noexcept;

private:
    std::vector<Sequence> sequences;
};
