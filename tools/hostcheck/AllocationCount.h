#pragma once

// Counts the heap allocations that a loaded plug-in makes on one thread of this program: malloc and
// its relatives are replaced in the host program, so calls from the plug-in (and from the dynamic
// loader on its behalf, such as the storage of the plug-in's thread-local variables on a thread's
// first use) come here; an allocation counts when the plug-in's code is on the stack, so that what
// the host's own wrappers allocate is left out.
namespace allocation_count
{
    // Starts counting the allocations of the calling thread (one thread at a time) made with code
    // of a loaded library whose file name contains `library` on the stack.
    void start (const char* library);
    // Stops counting and returns the allocations since start().
    int stop();
}
