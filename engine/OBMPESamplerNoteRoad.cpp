// The sampler's side of the note road: the trigger tests every sound passes
// before it starts, and the sequence counters that every trigger moves.
#include "engine/OBMPESampler.h"

#include "engine/OBMPESamplerVoice.h"
#include "model/OBInstrument.h"
#include "model/OBSampleTag.h"

namespace
{
    // Each thread draws from a generator of its own (the audio thread is
    // the only one that moves the sequences).
    juce::Random& sequenceRandom()
    {
        thread_local juce::Random random;
        return random;
    }

    // A sound in a sequence answers only at its position of the counter its
    // length, trigger kind and mode share.
    bool sequencePositionMatches (OBMPESampler& sampler, const OBSamplerSound& sound, int kind)
    {
        const int mode = sound.getSeqMode();
        if (mode == OBSamplerSound::alwaysSequence)
            return true;
        if (! juce::isPositiveAndBelow (mode, OBMPESampler::numSequenceModes)
            || ! juce::isPositiveAndBelow (kind, OBMPESampler::numTriggerKinds))
            return false;

        const int length = juce::jmax (0, sound.getSeqLength());
        if (length >= OBMPESampler::numSequenceLengths)
            return false;
        // The counters are reset on the message thread when the sounds go.
        const juce::ScopedLock sl (sampler.getPlayerAndSoundLock());
        return sound.getSeqPosition() == sampler.getSequenceCounter (length, kind, mode).position;
    }
}

bool OBMPESampler::soundMatchesNote (OBSamplerSound& sound, int channel, int note, float velocity,
                                     int kind, const bool* heldNotes)
{
    if (! sound.isEnabled() || sound.getTriggerKind() != kind || ! sound.appliesToNote (note) || ! sound.appliesToChannel (channel))
        return false;

    if (! sound.controllerValuesMatch (controllerValues.data()))
        return false;

    // Velocity layers compare whole 7-bit steps: a layer whose `loVel` is v
    // answers velocity v, and `hiVel` is inclusive.
    const int v = OBMPESamplerVoice::velocityTo7Bit (velocity);
    const int low = OBMPESamplerVoice::velocityTo7Bit (sound.getLowVelocity());
    const int high = OBMPESamplerVoice::velocityTo7Bit (sound.getHighVelocity());
    if (v < low || v > high)
        return false;

    if (! sound.previousNotesMatch (heldNotes))
        return false;

    if (! sound.legatoIntervalMatches (heldNotes, note))
        return false;

    for (int t = 0; t < sound.getNumTags(); ++t)
        if (const auto* tag = instrument.getTag (sound.getTag (t)))
            if (! tag->isEnabled())
                return false;

    return sequencePositionMatches (*this, sound, kind);
}

bool OBMPESampler::soundMatchesController (OBSamplerSound& sound, int channel, int controller, int value)
{
    if (! sound.appliesToChannel (channel))
        return false;

    if (! sound.triggerControllerMatches (controller, value))
        return false;

    return sequencePositionMatches (*this, sound, OBSamplerSound::controllerTrigger);
}

bool OBMPESampler::markHeldKeys (bool* held, int exceptNoteID) const
{
    // The MPE instrument knows every key, also one whose voice has gone
    // quiet or to a later key. It changes on this thread only (off it, under
    // the lock that every block holds).
    const auto& mpe = juce::MPESynthesiserBase::instrument;
    bool any = false;
    for (int i = 0; i < mpe.getNumPlayingNotes(); ++i)
    {
        const auto key = mpe.getNote (i);
        if (key.keyState == juce::MPENote::off || (int) key.noteID == exceptNoteID
            || ! juce::isPositiveAndBelow ((int) key.initialNote, 128))
            continue;
        held[key.initialNote] = true;
        any = true;
    }
    return any;
}

bool OBMPESampler::isKeyHeldOnOtherChannel (int noteID, int channel) const
{
    const auto& mpe = juce::MPESynthesiserBase::instrument;
    if (noteID == -1 || mpe.isLegacyModeEnabled())
        return false;

    for (int i = 0; i < mpe.getNumPlayingNotes(); ++i)
    {
        const auto key = mpe.getNote (i);
        if ((int) key.noteID == noteID)
            return key.keyState != juce::MPENote::off && key.midiChannel != channel;
    }
    return false;
}

void OBMPESampler::advanceSequences (int kind)
{
    if (! juce::isPositiveAndBelow (kind, numTriggerKinds))
        return;

    auto& random = sequenceRandom();

    // The counters are reset on the message thread and lengthened on the
    // loading thread, both under this lock (the last in the order).
    const juce::ScopedLock sl (playerAndSoundLock);

    for (int length = 0; length < numSequenceLengths; ++length)
        for (int mode = OBSamplerSound::roundRobinSequence; mode <= OBSamplerSound::randomSequence; ++mode)
        {
            auto& counter = sequenceCounters[(size_t) length][(size_t) kind][(size_t) mode];
            const int n = counter.length;
            if (n <= 1)
                continue;

            switch (mode)
            {
                case OBSamplerSound::roundRobinSequence:
                    counter.position = counter.position >= n ? 1 : counter.position + 1;
                    break;

                case OBSamplerSound::trueRandomSequence:
                    counter.position = random.nextInt (n) + 1;
                    break;

                case OBSamplerSound::randomSequence:
                {
                    int next = counter.position;
                    while (next == counter.position)
                        next = random.nextInt (n) + 1;
                    counter.position = next;
                    break;
                }

                default:
                    break;
            }
        }
}
