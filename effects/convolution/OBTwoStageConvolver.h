#pragma once

#include "effects/convolution/OBPartitionedConvolver.h"

#include <atomic>
#include <cstdint>
#include <vector>

// Convolution of a long impulse response in two stages, with no latency.
//
// The head stage (small blocks of headBlockSize) runs in process() and covers
// the first 2 × tailBlockSize samples of the response. The tail stage (blocks
// of tailBlockSize) covers the rest. Whenever a full tail block of input has
// been collected, process() hands it over (startBackgroundProcessing()); its
// result is only needed one tail block later, because the tail part of the
// response starts two tail blocks in. That leaves a whole tail block of time
// for doBackgroundProcessing(), which a subclass may run on another thread.
//
// Hand-over: a ring of slots with two counters (blocks published by process(),
// blocks completed by the background step); each side writes a slot only while
// it owns it, so no data is shared without an acquire/release pair and
// process() never waits for the background step. In this base class the
// background step runs inline, inside process().
//
// A result that is not ready when its window starts is left out of that window
// (counted as late) and skipped when it comes; when the background step falls
// a whole ring behind, the input block is counted as dropped and the tail
// stage treats it as silence. Neither happens when the background step keeps
// up (always, here, and in a subclass that waits for it).
class OBTwoStageConvolver
{
public:
    OBTwoStageConvolver() = default;
    virtual ~OBTwoStageConvolver() = default;

    // Sizes are powers of two; the tail block is raised to the head block when
    // smaller. Allocates and plans: not on the audio thread. Returns false for
    // bad arguments.
    bool init (int headBlockSize, int tailBlockSize, const float* impulse, int impulseLength);

    // Overwrites out with numSamples of the convolution of in; any call size.
    void process (const float* in, float* out, int numSamples) noexcept;

    // Forgets all past input, as a convolver just made; on the thread that
    // calls process() (or while it does not), allocating nothing and never
    // waiting for the background step. Tail results still to come for blocks
    // before it are left out when they arrive.
    void reset() noexcept;

    // The tail stage's work: every handed-over block not yet done.
    void doBackgroundProcessing() noexcept;

    int getHeadBlockSize() const noexcept { return headBlockSize; }
    int getTailBlockSize() const noexcept { return tailBlockSize; }
    bool hasTail() const noexcept { return ! tail.isEmpty(); }

    uint64_t getNumLateTailBlocks() const noexcept { return lateBlocks.load (std::memory_order_relaxed); }
    uint64_t getNumDroppedTailBlocks() const noexcept { return droppedBlocks.load (std::memory_order_relaxed); }

protected:
    // Called by process() after a tail block was handed over.
    virtual void startBackgroundProcessing() { doBackgroundProcessing(); }

    // Called by process() when the tail result a window needs is not ready yet.
    virtual void waitForBackgroundProcessing() {}

    // Whether the result process() is about to use is complete.
    bool isTailResultReady() const noexcept;

    // Whether handed-over blocks are still waiting for the background step.
    bool hasOutstandingTailWork() const noexcept
    {
        return completed.load (std::memory_order_acquire) != published.load (std::memory_order_acquire);
    }

private:
    void startWindow() noexcept;
    void handOver (int64_t blockIndex) noexcept;

    static constexpr int numSlots = 4;

    struct Slot
    {
        std::vector<float> input, output;
        int64_t blockIndex = -1;
        int64_t forgetsBefore = -1;   // not -1: the tail stage first forgets the blocks before this one
    };

    int headBlockSize = 0;
    int tailBlockSize = 0;

    OBPartitionedConvolver head;
    OBPartitionedConvolver tail;   // used by the background step only

    Slot slots[numSlots];
    std::atomic<uint64_t> published { 0 };   // written by process()
    std::atomic<uint64_t> completed { 0 };   // written by the background step
    std::atomic<int64_t> lastCompletedBlock { -1 };

    // process() side
    std::vector<float> tailInput;       // the tail block being collected
    std::vector<float> tailOutput;      // the tail's share of the current window
    int tailPosition = 0;
    int64_t inputBlocks = 0;            // full tail blocks collected so far
    int64_t neededBlock = -1;           // the block whose result the next window uses
    uint64_t consumed = 0;
    int64_t firstBlockAfterReset = 0;   // results for the blocks before it are left out
    bool tailResetPending = false;      // the next hand-over tells the tail stage to forget

    // background side
    int64_t lastProcessedBlock = -1;
    std::vector<float> silence, discard;

    std::atomic<uint64_t> lateBlocks { 0 }, droppedBlocks { 0 };
};
