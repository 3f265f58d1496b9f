#include "effects/convolution/OBTwoStageConvolver.h"

#include <algorithm>
#include <cstring>

namespace
{
    bool isPowerOfTwo (int n) { return n > 0 && (n & (n - 1)) == 0; }
}

bool OBTwoStageConvolver::init (int newHeadBlockSize, int newTailBlockSize,
                                const float* impulse, int impulseLength)
{
    headBlockSize = tailBlockSize = 0;
    head.init (1, nullptr, 0);
    tail.init (1, nullptr, 0);

    if (! isPowerOfTwo (newHeadBlockSize) || ! isPowerOfTwo (newTailBlockSize)
        || impulseLength < 0 || (impulseLength > 0 && impulse == nullptr))
        return false;

    headBlockSize = newHeadBlockSize;
    tailBlockSize = std::max (newHeadBlockSize, newTailBlockSize);

    const int headLength = std::min (impulseLength, 2 * tailBlockSize);
    if (! head.init (headBlockSize, impulse, headLength))
        return false;

    const int tailLength = impulseLength - headLength;
    if (! tail.init (tailBlockSize, tailLength > 0 ? impulse + headLength : nullptr, std::max (0, tailLength)))
        return false;

    const auto t = (size_t) tailBlockSize;
    for (auto& slot : slots)
    {
        slot.input.assign (hasTail() ? t : 0, 0.0f);
        slot.output.assign (hasTail() ? t : 0, 0.0f);
        slot.blockIndex = -1;
        slot.forgetsBefore = -1;
    }
    tailInput.assign (hasTail() ? t : 0, 0.0f);
    tailOutput.assign (hasTail() ? t : 0, 0.0f);
    silence.assign (hasTail() ? t : 0, 0.0f);
    discard.assign (hasTail() ? t : 0, 0.0f);

    published.store (0);
    completed.store (0);
    lastCompletedBlock.store (-1);
    tailPosition = 0;
    inputBlocks = 0;
    neededBlock = -1;
    consumed = 0;
    firstBlockAfterReset = 0;
    tailResetPending = false;
    lastProcessedBlock = -1;
    lateBlocks.store (0);
    droppedBlocks.store (0);
    return true;
}

void OBTwoStageConvolver::process (const float* in, float* out, int numSamples) noexcept
{
    head.process (in, out, numSamples);
    if (! hasTail())
        return;

    int done = 0;
    while (done < numSamples)
    {
        const int count = std::min (numSamples - done, tailBlockSize - tailPosition);
        std::memcpy (tailInput.data() + tailPosition, in + done, (size_t) count * sizeof (float));

        const float* share = tailOutput.data() + tailPosition;
        for (int i = 0; i < count; ++i)
            out[done + i] += share[i];

        tailPosition += count;
        done += count;

        if (tailPosition == tailBlockSize)
        {
            tailPosition = 0;
            const int64_t finished = inputBlocks++;

            // The window starting now needs the block before the one just
            // finished; fetching it first frees its slot for the hand-over.
            neededBlock = finished - 1;
            startWindow();
            handOver (finished);
        }
    }
}

void OBTwoStageConvolver::reset() noexcept
{
    head.reset();
    if (! hasTail())
        return;

    // The block being collected is dropped, and the tail stage, which may be
    // working on an earlier one now, is told to forget at the next hand-over.
    std::fill (tailInput.begin(), tailInput.end(), 0.0f);
    std::fill (tailOutput.begin(), tailOutput.end(), 0.0f);
    tailPosition = 0;
    firstBlockAfterReset = inputBlocks;
    tailResetPending = true;
}

bool OBTwoStageConvolver::isTailResultReady() const noexcept
{
    return lastCompletedBlock.load (std::memory_order_acquire) >= neededBlock;
}

void OBTwoStageConvolver::startWindow() noexcept
{
    if (neededBlock < firstBlockAfterReset)
    {
        // Before the first block (since the start or a reset) the tail adds
        // nothing; results that came for blocks before a reset are skipped.
        const uint64_t available = completed.load (std::memory_order_acquire);
        while (consumed < available && slots[consumed % numSlots].blockIndex < firstBlockAfterReset)
            ++consumed;
        std::fill (tailOutput.begin(), tailOutput.end(), 0.0f);
        return;
    }

    if (! isTailResultReady())
        waitForBackgroundProcessing();

    bool found = false;
    const uint64_t available = completed.load (std::memory_order_acquire);

    while (consumed < available)
    {
        const Slot& slot = slots[consumed % numSlots];
        if (slot.blockIndex < neededBlock)   // came too late for its window
        {
            ++consumed;
            continue;
        }
        if (slot.blockIndex == neededBlock)
        {
            std::copy (slot.output.begin(), slot.output.end(), tailOutput.begin());
            ++consumed;
            found = true;
        }
        break;
    }

    if (! found)
    {
        std::fill (tailOutput.begin(), tailOutput.end(), 0.0f);
        lateBlocks.fetch_add (1, std::memory_order_relaxed);
    }
}

void OBTwoStageConvolver::handOver (int64_t blockIndex) noexcept
{
    const uint64_t next = published.load (std::memory_order_relaxed);
    if (next - consumed >= (uint64_t) numSlots)
    {
        droppedBlocks.fetch_add (1, std::memory_order_relaxed);
        return;
    }

    Slot& slot = slots[next % numSlots];
    std::copy (tailInput.begin(), tailInput.end(), slot.input.begin());
    slot.blockIndex = blockIndex;
    slot.forgetsBefore = tailResetPending ? firstBlockAfterReset : -1;
    tailResetPending = false;
    published.store (next + 1, std::memory_order_release);

    startBackgroundProcessing();
}

void OBTwoStageConvolver::doBackgroundProcessing() noexcept
{
    if (! hasTail())
        return;

    for (;;)
    {
        const uint64_t index = completed.load (std::memory_order_relaxed);
        if (index == published.load (std::memory_order_acquire))
            return;

        Slot& slot = slots[index % numSlots];
        const int64_t blockIndex = slot.blockIndex;   // the slot is not ours once completed moves on

        // The first block after a reset: the blocks before it are forgotten,
        // and those dropped since count as silence.
        if (slot.forgetsBefore >= 0)
        {
            tail.reset();
            lastProcessedBlock = slot.forgetsBefore - 1;
        }

        // Blocks that were dropped count as silence, so that later blocks keep
        // their place in the delay line; past the response's length silence
        // is simply a clear state.
        const int64_t gap = blockIndex - lastProcessedBlock - 1;
        if (gap > tail.getNumSegments())
            tail.reset();
        else
            for (int64_t k = 0; k < gap; ++k)
                tail.process (silence.data(), discard.data(), tailBlockSize);

        tail.process (slot.input.data(), slot.output.data(), tailBlockSize);
        lastProcessedBlock = blockIndex;

        // completed first: whoever sees the new lastCompletedBlock sees it too.
        completed.store (index + 1, std::memory_order_release);
        lastCompletedBlock.store (blockIndex, std::memory_order_release);
    }
}
