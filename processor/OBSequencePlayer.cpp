#include "processor/OBSequencePlayer.h"
#include "processor/OBTempoManager.h"

#include <cmath>

namespace
{
    void addNoteEvent (juce::MidiBuffer& midi, juce::uint8 status, int note, int velocity, int position) noexcept
    {
        const juce::uint8 bytes[3] { status, (juce::uint8) note, (juce::uint8) velocity };
        midi.addEvent (bytes, 3, position);
    }

    constexpr juce::uint8 noteOnStatus = 0x90, noteOffStatus = 0x80;

    float sanePlaybackRate (float rate) noexcept
    {
        return std::isfinite (rate) ? juce::jlimit (OBSequencePlayer::minimumPlaybackRate,
                                                    OBSequencePlayer::maximumPlaybackRate, rate)
                                    : 1.0f;
    }
}

OBSequencePlayer::OBSequencePlayer (const OBTempoManager& t) : tempoManager (t) {}

double OBSequencePlayer::computeSamplesPerStep() const noexcept
{
    const double beat = settings.followsGlobalTempo ? tempoManager.getSamplesPerBeat()
                                                    : tempoManager.getSamplesPerBeatAt120();
    const double rate = sequence != nullptr ? sequence->rate : 1.0f;
    return beat / (rate * (double) settings.playbackRate);
}

void OBSequencePlayer::start (const OBSequenceSnapshot::Sequence* newSequence, const Settings& newSettings) noexcept
{
    sequence = newSequence;
    sequenceId = newSequence != nullptr ? newSequence->id : 0;
    settings = newSettings;
    settings.playbackRate = sanePlaybackRate (settings.playbackRate);
    settings.velocity = std::isfinite (settings.velocity) ? juce::jlimit (0.0f, 1.0f, settings.velocity) : 1.0f;
    currentStep = 0;
    firstStepDue = true;
    pendingStop = -1;
    samplesPerStep = computeSamplesPerStep();
    state = State::playing;

    // The first step falls on sample `startOffset` of the next rendered block.
    counterBase = samplesPerStep + 1.0 - (double) settings.startOffset;
    samplesSinceBase = 0;
}

void OBSequencePlayer::stop() noexcept
{
    if (state == State::playing)
        state = State::stopping;
    pendingStop = -1;
}

void OBSequencePlayer::stopAt (int position) noexcept
{
    if (state != State::playing)
        return;
    if (sequence == nullptr)
    {
        stop();
        return;
    }
    position = juce::jmax (0, position);
    pendingStop = pendingStop >= 0 ? juce::jmin (pendingStop, position) : position;
}

void OBSequencePlayer::reset() noexcept
{
    sequence = nullptr;
    sequenceId = 0;
    settings = Settings();
    currentStep = 0;
    firstStepDue = false;
    pendingStop = -1;

    // Notes still sounding get their note-offs at the start of the next block
    // rather than hanging in whatever plays them.
    bool sounding = false;
    for (auto r : remainingSteps)
        sounding = sounding || r > 0;
    state = sounding ? State::stopping : State::idle;
}

void OBSequencePlayer::setParameter (Parameter parameter, float value) noexcept
{
    switch (parameter)
    {
        case Parameter::playbackRate:       settings.playbackRate = sanePlaybackRate (value); break;
        case Parameter::transpose:          settings.transpose = std::isfinite (value) ? juce::roundToInt (juce::jlimit (-127.0f, 127.0f, value)) : 0; break;
        case Parameter::velocity:           settings.velocity = std::isfinite (value) ? juce::jlimit (0.0f, 1.0f, value) : 1.0f; break;
        case Parameter::loopMode:
        {
            const auto mode = std::isfinite (value) ? juce::roundToInt (value) : 1;
            settings.loopMode = juce::isPositiveAndNotGreaterThan (mode, 4) ? (LoopMode) mode : LoopMode::none;
            break;
        }
        case Parameter::followsGlobalTempo: settings.followsGlobalTempo = value != 0.0f; break;
    }
}

void OBSequencePlayer::rebind (const OBSequenceSnapshot* snapshot) noexcept
{
    if (sequenceId == 0)
        return;
    sequence = snapshot != nullptr ? snapshot->findById (sequenceId) : nullptr;
    if (sequence == nullptr)
        sequenceId = 0;
}

void OBSequencePlayer::endAllNotes (juce::MidiBuffer& midi, int position) noexcept
{
    for (int n = 0; n < 128; ++n)
    {
        if (remainingSteps[(size_t) n] > 0)
            addNoteEvent (midi, noteOffStatus, n, 0, position);
        remainingSteps[(size_t) n] = 0;
    }
}

void OBSequencePlayer::renderNextBlock (juce::MidiBuffer& midi, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    if (state == State::idle)
        return;

    if (state == State::stopping || sequence == nullptr)
    {
        endAllNotes (midi, 0);
        state = State::idle;
        return;
    }

    samplesPerStep = computeSamplesPerStep();
    if (! (samplesPerStep > 0.0 && samplesPerStep < maximumSamplesPerStep))
    {
        // No usable time base (a sample rate of 0, say): the run waits, or
        // ends when it was stopped meanwhile.
        if (pendingStop >= 0)
        {
            endAllNotes (midi, 0);
            pendingStop = -1;
            state = State::idle;
            return;
        }
        samplesSinceBase += numSamples;
        return;
    }

    dropOverdueSteps();

    // A stop that waits for the first step falls inside this block.
    int stopPosition = pendingStop >= 0 ? juce::jmin (pendingStop, numSamples - 1) : -1;

    // Sample by sample, the counter would be compared with the step length,
    // then either grow by one or, on a step, drop by (step length - 1). The
    // loop below jumps from step to step instead: the counter is held as the
    // value it took at the last step plus a whole number of samples, so the
    // result is the same whatever the block size.
    for (int i = 0; i < numSamples;)
    {
        const juce::int64 wait = samplesUntilStep();
        if (stopPosition >= 0 && ! firstStepDue && wait >= (juce::int64) (stopPosition - i))
        {
            // Released before the next step.
            endAllNotes (midi, stopPosition);
            pendingStop = -1;
            state = State::idle;
            return;
        }
        if (wait >= numSamples - i)
        {
            samplesSinceBase += numSamples - i;
            break;
        }

        i += (int) wait;
        samplesSinceBase += wait;
        playStep (midi, i);
        counterBase = counterValue() - (samplesPerStep - 1.0);
        samplesSinceBase = 0;
        if (stopPosition >= 0)
            stopPosition = juce::jmax (stopPosition, i);
        ++i;
    }

    if (pendingStop >= 0)
    {
        if (firstStepDue)
        {
            // The first step falls in a later block: the stop then falls on it.
            pendingStop = 0;
        }
        else
        {
            // The first step fell on the block's last sample.
            endAllNotes (midi, stopPosition);
            pendingStop = -1;
            state = State::idle;
        }
    }
}

void OBSequencePlayer::dropOverdueSteps() noexcept
{
    // A step takes (step length - 1) off the counter and the sample it falls
    // on adds nothing, so a counter that would still be past the step length
    // after a step plays step after step on consecutive samples. That
    // happens when the step became much shorter since the last one (a jump
    // to a far faster tempo or rate) or the run waited without a time base.
    // The steps passed over are not played: the counter drops whole steps
    // until at most one is due, so the grid of the new length carries on
    // from the last step.
    const double length = samplesPerStep;
    if (! (length >= 2.0)) // shorter steps fall on nearly every sample anyway
        return;
    const double over = counterValue() - length;
    if (over > length - 1.0)
    {
        counterBase = counterValue() - std::ceil ((over - (length - 1.0)) / length) * length;
        samplesSinceBase = 0;
    }
}

juce::int64 OBSequencePlayer::samplesUntilStep() const noexcept
{
    // The first j >= 0 for which the counter after j more samples exceeds the step length.
    auto exceeds = [this] (juce::int64 j) { return counterBase + (double) (samplesSinceBase + j) > samplesPerStep; };

    const double need = samplesPerStep - counterValue();
    juce::int64 j = need < 0.0 ? 0 : (juce::int64) std::floor (juce::jmin (need, 1.0e15)) + 1;
    while (j > 0 && exceeds (j - 1))
        --j;
    while (! exceeds (j))
        ++j;
    return j;
}

void OBSequencePlayer::playStep (juce::MidiBuffer& midi, int position) noexcept
{
    firstStepDue = false;

    for (int n = 0; n < 128; ++n)
    {
        auto& remaining = remainingSteps[(size_t) n];
        if (remaining == 1)
            addNoteEvent (midi, noteOffStatus, n, 0, position);
        if (remaining > 0)
            --remaining;
    }

    const int length = sequence->length;

    // A pattern that does not loop has played its last step once it has
    // stepped past the end: from then on it stays silent until stopped.
    const bool pastTheEnd = settings.loopMode == LoopMode::none && length > 0 && currentStep >= length;

    if (! pastTheEnd)
    {
        const auto [first, last] = sequence->notesAt (currentStep);
        for (auto* note = first; note != last; ++note)
        {
            const int number = note->note + settings.transpose;
            if (! juce::isPositiveAndBelow (number, 128))
                continue;

            auto& remaining = remainingSteps[(size_t) number];
            if (remaining > 0)
                addNoteEvent (midi, noteOffStatus, number, 0, position);
            remaining = note->length;

            const float scaled = juce::jlimit (0.0f, 1.0f, note->velocity) * settings.velocity * 127.0f;
            const int velocity = juce::jlimit (0, 127, (int) std::nearbyint (scaled));
            addNoteEvent (midi, noteOnStatus, number, velocity, position);
        }
    }

    currentStep = nextStep (settings.loopMode, currentStep, length, random);
}

int OBSequencePlayer::nextStep (LoopMode mode, int current, int length, juce::Random& random) noexcept
{
    if (length <= 0)
        return 0;
    if (length == 2)
        return current != 1 ? 1 : 0;

    switch (mode)
    {
        case LoopMode::reverse:
            return current - 1 < 0 ? length - 1 : current - 1;

        case LoopMode::randomNoRepeat:
        {
            // Any step but the current one, each as likely as the others.
            if (length == 1)
                return 0;
            const int r = random.nextInt (length - 1);
            return r == current ? length - 1 : r;
        }

        case LoopMode::random:
            return random.nextInt (length);

        case LoopMode::forward:
            return current + 1 >= length ? 0 : current + 1;

        case LoopMode::none:
            return current < length ? current + 1 : current;
    }
    return 0;
}
