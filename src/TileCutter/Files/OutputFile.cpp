/*
 * Opens every file a cut writes besides its tiles as a TSafeFileStream under rrOwnName, with
 * writing in place refused. It builds two whole-file writers on that stream: one writes a string,
 * the other copies another file in 64 KiB blocks. Each calls Commit only after its last write, so
 * a failure raised part-way leaves the stream uncommitted.
 */
#include "TileCutter/Files/OutputFile.h"

#include <vector>

namespace TileCutter {

std::unique_ptr<Platform::TSafeFileStream> OpenOutputFile(const std::filesystem::path& path)
{
    // The false argument refuses writing in place.
    return std::make_unique<Platform::TSafeFileStream>(path, Platform::TReplaceRule::rrOwnName, false);
}

void WriteOutputFile(const std::filesystem::path& path, std::string_view text)
{
    const auto file = OpenOutputFile(path);
    file->WriteBuffer(text.data(), text.size());
    file->Commit();
}

void CopyOutputFile(const std::filesystem::path& from, const std::filesystem::path& path)
{
    Platform::TFileStream source(from, Platform::TFileMode::fmOpenRead);
    const auto file = OpenOutputFile(path);
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const std::size_t count = source.Read(buffer.data(), buffer.size());
        if (count == 0)
            break;
        file->WriteBuffer(buffer.data(), count);
    }
    file->Commit();
}

} // namespace TileCutter
