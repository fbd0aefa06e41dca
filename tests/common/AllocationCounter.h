#pragma once

// Counts the allocations of the current thread while `counting` is set. Include it in exactly one
// source file of a test executable: its replacement operators serve the whole executable.

#include <cstdlib>
#include <new>

namespace
{
thread_local bool counting = false;
thread_local int allocations = 0;
} // namespace

void* operator new (std::size_t size)
{
    if (counting)
        ++allocations;

    if (void* p = std::malloc (size != 0 ? size : 1))
        return p;

    throw std::bad_alloc();
}

// Every form of new the code under test uses must come from the same pair as delete below: the
// echo guard makes its table with the nothrow form, and freeing that with free() when the default
// nothrow new had made it is a mismatch the address sanitizer stops on.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    if (counting)
        ++allocations;

    return std::malloc (size != 0 ? size : 1);
}

// The replacement pair is malloc and free; GCC cannot tell once both are inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void operator delete (void* p) noexcept
{
    std::free (p);
}

#ifndef __cpp_sized_deallocation
// <new> declares the sized form only where sized deallocation is on (GCC's default, not clang's).
void operator delete (void* p, std::size_t) noexcept;
#endif

void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}
