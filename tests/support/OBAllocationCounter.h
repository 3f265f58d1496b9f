#pragma once

// Counts the heap allocations made on the calling thread while counting is
// on (the test runner replaces the global operator new for it), to show that
// some rendering code allocates nothing.
namespace obtest
{
    extern thread_local bool countingAllocations;
    extern thread_local bool countingMalloc;
    extern thread_local int allocationCount;

    // Counts the allocations of one stretch of code on this thread.
    struct AllocationCounter
    {
        AllocationCounter()  { allocationCount = 0; countingAllocations = true; }
        ~AllocationCounter() { countingAllocations = false; }
        int count() const noexcept { return allocationCount; }
    };

    // Counts malloc, calloc and realloc as well, which the framework's
    // containers call directly (an array growing, or shrinking as it empties
    // and growing again). The sanitizers' run-time libraries keep those
    // functions for themselves: under them only operator new is counted.
    struct HeapAllocationCounter : AllocationCounter
    {
        HeapAllocationCounter()  { countingMalloc = true; }
        ~HeapAllocationCounter() { countingMalloc = false; }
    };
}
