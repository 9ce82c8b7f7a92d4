// The memory this process can still take: the figures read from the system's files (here
// from hand-made trees of them), the least room they leave, and a real limit of the process.
#include "Platform/MemoryBudget.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace PlatformTests {
namespace {

using Platform::TMemoryFacts;
constexpr std::uint64_t NoBound = TMemoryFacts::NoBound;
constexpr std::uint64_t MiB = std::uint64_t(1) << 20;

// A folder standing for /proc and /sys/fs/cgroup, removed with everything in it.
class TFakeSystem {
public:
    TFakeSystem()
        : fRoot(std::filesystem::temp_directory_path() / ("carrelix-memory-" + std::to_string(::getpid()) + "-" +
                                                         std::to_string(Counter++)))
    {
        std::filesystem::create_directories(fRoot / "proc" / "self");
        std::filesystem::create_directories(fRoot / "cgroup");
    }
    ~TFakeSystem() { std::filesystem::remove_all(fRoot); }
    TFakeSystem(const TFakeSystem&) = delete;
    TFakeSystem& operator=(const TFakeSystem&) = delete;

    // Writes text to a file below the root ("proc/meminfo", "cgroup/a/memory.max").
    void Put(const std::string& file, const std::string& text) const
    {
        const auto path = fRoot / file;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    TMemoryFacts Read() const { return Platform::ReadMemoryFacts(fRoot / "proc", fRoot / "cgroup"); }

private:
    static inline int Counter = 0;
    std::filesystem::path fRoot;
};

TEST(MemoryBudget, ReadsTheSystemsMemoryAndTheProcessesUseFromProc)
{
    TFakeSystem system;
    system.Put("proc/meminfo", "MemTotal:        4000 kB\nMemFree:          100 kB\nMemAvailable:    1500 kB\n"
                               "SwapTotal:        800 kB\nSwapFree:         500 kB\n");
    system.Put("proc/self/status", "Name:\tcarrelix\nVmPeak:\t  20000 kB\nVmSize:\t  10240 kB\nVmData:\t    4096 kB\n");
    const TMemoryFacts facts = system.Read();
    EXPECT_EQ(facts.SystemAvailable, 2048000u);   // (1500 + 500) kB
    EXPECT_EQ(facts.AddressSpaceUsed, 10485760u);
    EXPECT_EQ(facts.DataUsed, 4194304u);
    EXPECT_EQ(facts.GroupRoom, NoBound) << "no control group listed";

    // Without the files nothing is known, so nothing bounds.
    TFakeSystem bare;
    EXPECT_EQ(bare.Read().SystemAvailable, NoBound);
    EXPECT_EQ(bare.Read().GroupRoom, NoBound);
    EXPECT_EQ(bare.Read().DataUsed, 0u);
}

// The room a control group leaves is its limit less what it uses, file cache counted as room;
// a limit on a group above counts as well; groups the listing names but the tree does not
// hold are passed over.
TEST(MemoryBudget, ControlGroupsLeaveTheirLimitLessTheirUseWithoutFileCache)
{
    const struct {
        const char* Name;
        std::string Listing;
        std::vector<std::pair<std::string, std::string>> Files;
        std::uint64_t Room;
    } cases[] = {
        {"unified, limit on the group itself",
         "0::/a/b\n",
         {{"a/b/memory.max", "1073741824\n"},
          {"a/b/memory.current", "536870912\n"},
          {"a/b/memory.stat", "anon 5\nactive_file 1048576\ninactive_file 2097152\nfile_mapped 7\n"},
          {"a/memory.max", "max\n"},
          {"a/memory.current", "900000000\n"}},
         540016640},   // 1 GiB - (512 MiB - 3 MiB)
        {"unified, tighter limit above",
         "0::/a/b\n",
         {{"a/b/memory.max", "1073741824\n"},
          {"a/b/memory.current", "536870912\n"},
          {"a/memory.max", "629145600\n"},
          {"a/memory.current", "608174080\n"}},
         20971520},   // 600 MiB - 580 MiB
        {"unified, no limit anywhere", "0::/a\n", {{"a/memory.max", "max\n"}, {"a/memory.current", "5\n"}}, NoBound},
        {"unified, use above the limit", "0::/a\n", {{"a/memory.max", "4096\n"}, {"a/memory.current", "8192\n"}}, 0},
        {"older memory controller seen from a container",
         "12:pids:/docker/x\n4:cpu,memory:/docker/x\n0::/\n",
         {{"memory/memory.limit_in_bytes", "2147483648\n"},
          {"memory/memory.usage_in_bytes", "1073741824\n"},
          {"memory/memory.stat", "cache 9\ntotal_active_file 0\ntotal_inactive_file 1048576\n"}},
         1074790400},   // 2 GiB - (1 GiB - 1 MiB)
        {"older memory controller without a limit",
         "4:memory:/x\n",
         {{"memory/x/memory.limit_in_bytes", "9223372036854771712\n"},
          {"memory/x/memory.usage_in_bytes", "469852160\n"}},
         NoBound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakeSystem system;
        system.Put("proc/self/cgroup", c.Listing);
        for (const auto& [file, text] : c.Files)
            system.Put("cgroup/" + file, text);
        EXPECT_EQ(system.Read().GroupRoom, c.Room);
    }
}

TEST(MemoryBudget, RoomIsTheLeastThatAnyBoundLeaves)
{
    const auto facts = [](std::uint64_t asLimit, std::uint64_t asUsed, std::uint64_t dataLimit, std::uint64_t dataUsed,
                          std::uint64_t group, std::uint64_t system) {
        TMemoryFacts f;
        f.AddressSpaceLimit = asLimit;
        f.AddressSpaceUsed = asUsed;
        f.DataLimit = dataLimit;
        f.DataUsed = dataUsed;
        f.GroupRoom = group;
        f.SystemAvailable = system;
        return f;
    };
    const struct {
        const char* Name;
        TMemoryFacts Facts;
        std::uint64_t Room;
    } cases[] = {
        {"nothing bounds", facts(NoBound, 5000, NoBound, 4000, NoBound, NoBound), NoBound},
        {"the system", facts(NoBound, 5000, NoBound, 4000, NoBound, 700 * MiB), 700 * MiB},
        {"the group", facts(NoBound, 5000, NoBound, 4000, 300 * MiB, 700 * MiB), 300 * MiB},
        {"the address space", facts(1000 * MiB, 900 * MiB, NoBound, 4000, 300 * MiB, 700 * MiB), 100 * MiB},
        {"the data limit", facts(1000 * MiB, 900 * MiB, 500 * MiB, 450 * MiB, 300 * MiB, 700 * MiB), 50 * MiB},
        {"a limit already passed", facts(NoBound, 0, 100 * MiB, 200 * MiB, NoBound, 700 * MiB), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Platform::MemoryRoom(c.Facts), c.Room);
    }
}

// A real limit: a child process lowers its own data limit to 256 MiB above what it holds, and
// the room it then finds is at most that.
TEST(MemoryBudget, ALimitOfTheProcessBoundsItsRoom)
{
    const std::uint64_t room = Platform::AvailableMemory();
    EXPECT_GT(room, 0u);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const TMemoryFacts facts = Platform::ReadMemoryFacts();
        rlimit limit{};
        if (::getrlimit(RLIMIT_DATA, &limit) != 0)
            ::_exit(3);
        limit.rlim_cur = rlim_t(facts.DataUsed + 256 * MiB);
        if (::setrlimit(RLIMIT_DATA, &limit) != 0)
            ::_exit(3);
        const std::uint64_t limited = Platform::AvailableMemory();
        ::_exit(limited <= 256 * MiB && limited >= 200 * MiB ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 3) << "the data limit could not be lowered";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a room beyond the process's data limit";
}

} // namespace
} // namespace PlatformTests
