#pragma once

/// How the process's allocator treats memory it is given back, for short-lived processes.
namespace MemoryTuning {

/// Keeps freed memory, large blocks included, for the process's next allocations instead of
/// handing it back to the system at once, and takes new memory in large steps backed by huge
/// pages where the system gives them on request. A command that reads a subscription of 40,000
/// links allocates and frees tens of megabytes in steps; with each block mapped afresh, one
/// fault per 4 KiB page, the system's handling of new pages took most of its time. For a
/// short-lived process only: huge pages raise the resident memory. Does nothing where the
/// allocator has no such setting.
void keepFreedMemory();

/// Lets every thread allocate from the one heap of the process. The worker threads that read a
/// subscription would otherwise each make a heap of their own, holding megabytes after the
/// reading; one heap is also one that `releaseFreedMemory` empties whole. To be called first
/// thing in main, before any thread starts. Does nothing where the allocator has no such
/// setting.
void shareOneHeap();

/// Gives the system back the memory the process has freed, for a long-lived process after a
/// large piece of work: reading a subscription of 10,000 links leaves megabytes of freed
/// text spread over the heaps of the threads that did it, which the allocator would otherwise
/// keep for the life of the window. Does nothing where the allocator has no such call.
void releaseFreedMemory();

} // namespace MemoryTuning
