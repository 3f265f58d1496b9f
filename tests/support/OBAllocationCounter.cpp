#include "support/OBAllocationCounter.h"

#include <cstdlib>
#include <new>

namespace obtest
{
    thread_local bool countingAllocations = false;
    thread_local bool countingMalloc = false;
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

#if defined (__has_feature)
 #if __has_feature (address_sanitizer)
  #define OB_NO_MALLOC_COUNTING 1
 #endif
#endif
#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__) || ! defined (__GLIBC__)
 #define OB_NO_MALLOC_COUNTING 1
#endif

#if ! defined (OB_NO_ALLOCATION_COUNTING) && ! defined (OB_NO_MALLOC_COUNTING)
// The C library's own entry points, which these forward to.
extern "C" void* __libc_malloc (std::size_t);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);

namespace
{
    void countMalloc() noexcept
    {
        if (obtest::countingAllocations && obtest::countingMalloc)
            ++obtest::allocationCount;
    }

    void* allocate (std::size_t size) noexcept { return __libc_malloc (size); }
}

extern "C" void* malloc (std::size_t size)                  { countMalloc(); return __libc_malloc (size); }
extern "C" void* calloc (std::size_t n, std::size_t size)   { countMalloc(); return __libc_calloc (n, size); }
extern "C" void* realloc (void* p, std::size_t size)        { countMalloc(); return __libc_realloc (p, size); }
#else
namespace
{
    void* allocate (std::size_t size) noexcept { return std::malloc (size); }
}
#endif

#ifndef OB_NO_ALLOCATION_COUNTING
void* operator new (std::size_t size)
{
    if (obtest::countingAllocations)
        ++obtest::allocationCount;
    if (void* p = allocate (size == 0 ? 1 : size))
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
