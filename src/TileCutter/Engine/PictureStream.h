// The picture a cut reads, opened once: a file by its name, or "-", the standard input (a pipe,
// a FIFO or a redirected file, read from where it stands, as it comes). The component's row
// reader reads its header, then the cut its rows, from this one stream.
#pragma once

#include "Platform/Classes.h"

#include <filesystem>
#include <memory>
#include <string>

namespace TileCutter {

class TPictureStream final : public Platform::TStream {
public:
    // Raises EFOpenError when the file cannot be opened (the stream's own message).
    explicit TPictureStream(const std::string& argument);
    ~TPictureStream() override;

    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;   // read only: writes nothing
    std::int64_t Seek(std::int64_t offset, Platform::TSeekOrigin origin) override;
    std::int64_t Size() override;

    // The file given by name; empty for the standard input.
    const std::filesystem::path& Path() const { return fPath; }
    // Its first bytes (up to HeadSize, fewer only when it holds no more): what a reading error
    // can be explained by. Those read so far, completed from the stream where fewer were read.
    const std::string& Head();
    // Whether it is a regular file given by name.
    bool RegularFile() const { return fRegular; }

    static constexpr std::size_t HeadSize = 24;

private:
    std::filesystem::path fPath;
    std::unique_ptr<Platform::TFileStream> fFile;
    std::int64_t fStart = -1;   // where the stream started; -1 for a pipe
    std::string fHead;
    bool fRegular = false;
};

} // namespace TileCutter
