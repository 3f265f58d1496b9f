#include "support/OBAllocationCounter.h"

#include <cstdlib>
#include <new>

namespace obtest
{
    thread_local bool countingAllocations = false;
    thread_local int allocationCount = 0;
}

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

void operator delete (void* p) noexcept                   { std::free (p); }
void operator delete[] (void* p) noexcept                 { std::free (p); }
void operator delete (void* p, std::size_t) noexcept      { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept    { std::free (p); }
