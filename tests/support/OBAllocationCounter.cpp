#include "support/OBAllocationCounter.h"

#include <cstdlib>
#include <new>

namespace obtest
{
    thread_local bool countingAllocations = false;
    thread_local int allocationCount = 0;
}

// ThreadSanitizer's run-time library defines the global operator new and
// delete itself and allows no replacement: in that build nothing is counted
// (the allocation checks then pass without proof; every other build counts).
#if defined (__has_feature)
 #if __has_feature (thread_sanitizer)
  #define OB_NO_ALLOCATION_COUNTING 1
 #endif
#endif

#ifndef OB_NO_ALLOCATION_COUNTING
void* operator new (std::size_t size)
{
    if (obtest::countingAllocations)
        ++obtest::allocationCount;
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    return operator new (size);
}

// The non-throwing forms too (the standard library's temporary buffers use
// them): every allocation and release then goes through the same pair.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return operator new (size); } catch (...) { return nullptr; }
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    return operator new (size, std::nothrow);
}

void operator delete (void* p) noexcept                   { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept   { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept                 { std::free (p); }
void operator delete (void* p, std::size_t) noexcept      { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept    { std::free (p); }
#endif
