// How much more memory this process can take now, from what bounds it: its own limits, its
// control groups and the system's free memory and swap.
#pragma once

#include <cstdint>
#include <filesystem>

namespace Platform {

// What bounds the memory of this process, in bytes. NoBound where nothing bounds it (no
// limit set, or nothing known).
struct TMemoryFacts {
    static constexpr std::uint64_t NoBound = UINT64_MAX;

    // The soft limit on the address space and the address space mapped now (every mapping
    // counts, reserved or touched).
    std::uint64_t AddressSpaceLimit = NoBound;
    std::uint64_t AddressSpaceUsed = 0;
    // The soft limit on private writable memory (which is what pixel planes are) and what the
    // process holds of it now.
    std::uint64_t DataLimit = NoBound;
    std::uint64_t DataUsed = 0;
    // The least room any control group of the process leaves, its own or one above it: its
    // memory limit less what it uses, the file cache it holds counted as room (the system
    // drops that cache before it ends a process of the group).
    std::uint64_t GroupRoom = NoBound;
    // Memory the system can give without ending anything (MemAvailable: free memory and the
    // cache it can drop) plus free swap.
    std::uint64_t SystemAvailable = NoBound;
};

// Reads the facts: the limits from the system, the process's use from <proc>/self/status, its
// control groups from <proc>/self/cgroup under cgroupRoot (the unified hierarchy, or the
// memory controller of the older one at cgroupRoot/memory), the system's memory from
// <proc>/meminfo. Files that are missing or unreadable leave their bound at NoBound.
TMemoryFacts ReadMemoryFacts(const std::filesystem::path& proc = "/proc",
                             const std::filesystem::path& cgroupRoot = "/sys/fs/cgroup");
// The least room the facts leave; NoBound when nothing bounds it.
std::uint64_t MemoryRoom(const TMemoryFacts& facts);
// The room this process has now: MemoryRoom(ReadMemoryFacts()). Reads a few small files.
std::uint64_t AvailableMemory();

} // namespace Platform
