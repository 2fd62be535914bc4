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

} // namespace MemoryTuning
