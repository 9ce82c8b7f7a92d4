#include "Platform/MemoryBudget.h"

#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace Platform {

namespace {

constexpr std::uint64_t NoBound = TMemoryFacts::NoBound;

std::optional<std::string> ReadSmallFile(const std::filesystem::path& path)
{
    std::ifstream file(path);
    if (!file)
        return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::optional<std::uint64_t> ParseNumber(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return std::nullopt;
    text.remove_prefix(first);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data())
        return std::nullopt;
    return value;
}

// The value of the line "key<separator> value" of a listing such as /proc/meminfo ("MemFree:
// 123 kB") or a group's memory.stat ("file 4096").
std::optional<std::uint64_t> ListedValue(std::string_view text, std::string_view key, char separator)
{
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(at, end - at);
        if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == separator)
            return ParseNumber(line.substr(key.size() + 1));
        at = end + 1;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> Kilobytes(std::string_view text, std::string_view key)
{
    const auto value = ListedValue(text, key, ':');
    if (!value || *value > NoBound / 1024)
        return std::nullopt;
    return *value * 1024;
}

std::uint64_t Less(std::uint64_t a, std::uint64_t b)
{
    return a > b ? a - b : 0;
}

std::uint64_t Plus(std::uint64_t a, std::uint64_t b)
{
    return a > NoBound - b ? NoBound : a + b;
}

std::uint64_t SoftLimit(int resource)
{
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return NoBound;
    return std::uint64_t(limit.rlim_cur);
}

// The two generations of control groups name the same figures differently.
struct TGroupFiles {
    const char* Limit;
    const char* Usage;
    const char* ActiveFile;
    const char* InactiveFile;
};
constexpr TGroupFiles UnifiedFiles{"memory.max", "memory.current", "active_file", "inactive_file"};
constexpr TGroupFiles OlderFiles{"memory.limit_in_bytes", "memory.usage_in_bytes", "total_active_file",
                                 "total_inactive_file"};

// The room one group leaves: its limit less what it uses, file cache not counted as use.
// NoBound without a limit ("max", or the older hierarchy's 2^63 rounded to pages).
std::uint64_t GroupLevelRoom(const std::filesystem::path& folder, const TGroupFiles& files)
{
    const auto limitText = ReadSmallFile(folder / files.Limit);
    if (!limitText)
        return NoBound;
    const auto limit = ParseNumber(*limitText);
    if (!limit || *limit >= (std::uint64_t(1) << 62))
        return NoBound;
    const auto usageText = ReadSmallFile(folder / files.Usage);
    const std::uint64_t usage = usageText ? ParseNumber(*usageText).value_or(0) : 0;
    std::uint64_t cache = 0;
    if (const auto stat = ReadSmallFile(folder / "memory.stat")) {
        cache = Plus(ListedValue(*stat, files.ActiveFile, ' ').value_or(0),
                     ListedValue(*stat, files.InactiveFile, ' ').value_or(0));
    }
    return Less(*limit, Less(usage, cache));
}

// The least room of a group and every group above it, the hierarchy's root included: a
// limit anywhere above bounds the group too. Folders that do not exist are passed over (a
// container sees its own group as the root while the listing names the host's path).
std::uint64_t GroupRoom(const std::filesystem::path& root, std::string_view groupPath, const TGroupFiles& files)
{
    std::uint64_t room = GroupLevelRoom(root, files);
    std::filesystem::path folder = root;
    for (const auto& part : std::filesystem::path(groupPath).relative_path()) {
        if (part.empty())
            continue;
        folder /= part;
        room = std::min(room, GroupLevelRoom(folder, files));
    }
    return room;
}

// Each line of <proc>/self/cgroup is "hierarchy:controllers:path": hierarchy 0 with no
// controllers is the unified one, a line whose controllers include "memory" the older one.
std::uint64_t ControlGroupRoom(const std::filesystem::path& proc, const std::filesystem::path& cgroupRoot)
{
    const auto listing = ReadSmallFile(proc / "self" / "cgroup");
    if (!listing)
        return NoBound;
    std::uint64_t room = NoBound;
    std::istringstream lines(*listing);
    std::string line;
    while (std::getline(lines, line)) {
        const auto first = line.find(':');
        const auto second = first == std::string::npos ? std::string::npos : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string_view controllers = std::string_view(line).substr(first + 1, second - first - 1);
        const std::string_view path = std::string_view(line).substr(second + 1);
        if (line.compare(0, first, "0") == 0 && controllers.empty()) {
            room = std::min(room, GroupRoom(cgroupRoot, path, UnifiedFiles));
            continue;
        }
        std::size_t at = 0;
        while (at <= controllers.size()) {
            std::size_t end = controllers.find(',', at);
            if (end == std::string_view::npos)
                end = controllers.size();
            if (controllers.substr(at, end - at) == "memory")
                room = std::min(room, GroupRoom(cgroupRoot / "memory", path, OlderFiles));
            at = end + 1;
        }
    }
    return room;
}

} // namespace

TMemoryFacts ReadMemoryFacts(const std::filesystem::path& proc, const std::filesystem::path& cgroupRoot)
{
    TMemoryFacts facts;
    facts.AddressSpaceLimit = SoftLimit(RLIMIT_AS);
    facts.DataLimit = SoftLimit(RLIMIT_DATA);
    if (const auto status = ReadSmallFile(proc / "self" / "status")) {
        facts.AddressSpaceUsed = Kilobytes(*status, "VmSize").value_or(0);
        facts.DataUsed = Kilobytes(*status, "VmData").value_or(0);
    }
    facts.GroupRoom = ControlGroupRoom(proc, cgroupRoot);
    if (const auto meminfo = ReadSmallFile(proc / "meminfo")) {
        if (const auto available = Kilobytes(*meminfo, "MemAvailable"))
            facts.SystemAvailable = Plus(*available, Kilobytes(*meminfo, "SwapFree").value_or(0));
    }
    return facts;
}

std::uint64_t MemoryRoom(const TMemoryFacts& facts)
{
    std::uint64_t room = std::min(facts.GroupRoom, facts.SystemAvailable);
    if (facts.AddressSpaceLimit != NoBound)
        room = std::min(room, Less(facts.AddressSpaceLimit, facts.AddressSpaceUsed));
    if (facts.DataLimit != NoBound)
        room = std::min(room, Less(facts.DataLimit, facts.DataUsed));
    return room;
}

std::uint64_t AvailableMemory()
{
    return MemoryRoom(ReadMemoryFacts());
}

} // namespace Platform
