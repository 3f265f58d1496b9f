/*
 * Copies the note sequences of a state tree into plain sorted arrays that a player can read
 * without touching the tree's properties. Building walks the children once, takes each sequence's
 * number from the caller, and drops or clamps bad values on the way in. The lookups return
 * pointers into the snapshot, so these are valid only while it lives.
 */
#include "processor/OBSequenceSnapshot.h"
#include "model/OBIdentifiers.h"
#include "model/OBPresetValues.h"

#include <algorithm>

// Two binary searches, which need the order that readSequence sets up. With positions 0, 0, 4,
// step 0 yields the first two notes and step 2 an empty range.
std::pair<const OBSequenceSnapshot::Note*, const OBSequenceSnapshot::Note*>
OBSequenceSnapshot::Sequence::notesAt (int step) const noexcept
{
    const auto* first = notes.data();
    const auto* last = first + notes.size();
    const auto* lo = std::lower_bound (first, last, step, [] (const Note& n, int s) { return n.position < s; });
    const auto* hi = std::upper_bound (lo, last, step, [] (int s, const Note& n) { return s < n.position; });
    return { lo, hi };
}

OBSequenceSnapshot::Sequence OBSequenceSnapshot::readSequence (const juce::ValueTree& element, std::uint32_t id)
{
    Sequence s;
    s.element = element;
    s.id = id;
    s.rate = juce::jlimit (minimumRate, maximumRate,
                           (float) OBPresetValues::getNumber (element, OBIdentifiers::rate, 1.0));
    s.length = OBPresetValues::getInteger (element, OBIdentifiers::length, defaultLength);

    for (const auto& child : element)
    {
        if (! child.hasType (OBIdentifiers::note))
            continue;

        Note n;
        // The -1 defaults fail the range check below, so a note lacking either value is skipped.
        n.position = OBPresetValues::getInteger (child, OBIdentifiers::position, -1);
        n.note = OBPresetValues::getNote (child, OBIdentifiers::note, -1);
        if (n.position < 0 || n.note < 0 || n.note > 127)
            continue;

        n.velocity = (float) OBPresetValues::getNumber (child, OBIdentifiers::velocity, 1.0);
        if (! std::isfinite (n.velocity))
            n.velocity = 1.0f;
        // At least 1, because playStep counts this down and sends the note-off on reaching 1; a
        // length of 0 would leave the note sounding.
        n.length = juce::jlimit (1, maximumNoteLength, OBPresetValues::getInteger (child, OBIdentifiers::length, 1));
        s.notes.push_back (n);
    }

    // Stable, so notes sharing a step play in child order.
    std::stable_sort (s.notes.begin(), s.notes.end(),
                      [] (const Note& a, const Note& b) { return a.position < b.position; });
    return s;
}

std::unique_ptr<OBSequenceSnapshot> OBSequenceSnapshot::build (const juce::ValueTree& noteSequences, const IdSource& ids)
{
    auto snapshot = std::make_unique<OBSequenceSnapshot>();
    for (const auto& child : noteSequences)
        if (child.hasType (OBIdentifiers::sequence))
            snapshot->sequences.push_back (readSequence (child, ids (child)));
    return snapshot;
}

// The index counts `sequence` children only, as build skips others.
const OBSequenceSnapshot::Sequence* OBSequenceSnapshot::at (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, size()) ? &sequences[(size_t) index] : nullptr;
}

// A deleted sequence gives nullptr, which rebind turns into a player without a sequence.
const OBSequenceSnapshot::Sequence* OBSequenceSnapshot::findById (std::uint32_t id) const noexcept
{
    for (const auto& s : sequences)
        if (s.id == id)
            return &s;
    return nullptr;
}

const OBSequenceSnapshot::Sequence* OBSequenceSnapshot::findByElement (const juce::ValueTree& element) const noexcept
{
    // Compares the shared objects only; reads nothing of the tree.
    for (const auto& s : sequences)
        if (s.element == element)
            return &s;
    return nullptr;
}
