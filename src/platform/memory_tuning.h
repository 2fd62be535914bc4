#pragma once

/// How the process's allocator treats memory it is given back, for short-lived processes.
namespace MemoryTuning {

/// Keeps freed memory, large blocks included, for the process's next allocations instead of
/// handing it back to the system at once. A command that reads a subscription of 40,000 links
/// allocates and frees tens of megabytes in steps; with each large block mapped afresh, the
/// system's zeroing of new pages took a third of its time. Does nothing where the allocator
/// has no such setting.
void keepFreedMemory();

} // namespace MemoryTuning
