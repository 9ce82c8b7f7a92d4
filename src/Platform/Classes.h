// Streams: the byte sources and sinks the PNG component reads from and writes to.
#pragma once

#include "Platform/FileReplace.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace Platform {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

// Base of all streams. Positions and sizes are 64-bit.
class TStream {
public:
    virtual ~TStream() = default;
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;

    // Reads up to count bytes; returns how many were read (fewer only at the end of the data).
    virtual std::size_t Read(void* buffer, std::size_t count) = 0;
    // Writes up to count bytes; returns how many were written.
    virtual std::size_t Write(const void* buffer, std::size_t count) = 0;
    // Moves the position; returns the new position.
    virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;

    std::int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(std::int64_t position) { Seek(position, TSeekOrigin::soBeginning); }
    virtual std::int64_t Size();

    // Reads exactly count bytes or raises EReadError.
    void ReadBuffer(void* buffer, std::size_t count);
    // Writes exactly count bytes or raises EWriteError: a short write is never silent.
    void WriteBuffer(const void* buffer, std::size_t count);

protected:
    // What the error messages of ReadBuffer/WriteBuffer add about the stream (file, reason).
    virtual std::string FailureDetail() const { return {}; }
};

// A growable block of memory seen as a stream.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<std::uint8_t> bytes) : fBytes(std::move(bytes)) {}
    explicit TMemoryStream(std::span<const std::uint8_t> bytes) : fBytes(bytes.begin(), bytes.end()) {}

    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override { return std::int64_t(fBytes.size()); }

    void Clear();
    void SetSize(std::size_t size) { fBytes.resize(size); }
    const std::vector<std::uint8_t>& Bytes() const { return fBytes; }
    std::vector<std::uint8_t>& Bytes() { return fBytes; }
    void LoadFromFile(const std::filesystem::path& fileName);
    void SaveToFile(const std::filesystem::path& fileName);

private:
    std::vector<std::uint8_t> fBytes;
    std::size_t fPosition = 0;
};

// A read-only view of bytes that live elsewhere (resources); never copies them.
class TReadOnlyMemoryStream : public TStream {
public:
    TReadOnlyMemoryStream(const void* data, std::size_t size)
        : fData(static_cast<const std::uint8_t*>(data)), fSize(size) {}
    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override { return std::int64_t(fSize); }

private:
    const std::uint8_t* fData;
    std::size_t fSize;
    std::size_t fPosition = 0;
};

// Open modes of TFileStream.
enum class TFileMode {
    fmOpenRead,   // read only; others may read the file but not write it
    fmCreate,     // create or replace, then write
};

// A file on disk. Raises EFOpenError / EFCreateError with the file name and the system's
// reason when the file cannot be opened or created, and EReadError with them when a read fails
// (Read gives fewer bytes than asked only at the end of the file).
class TFileStream : public TStream {
public:
    TFileStream(const std::filesystem::path& fileName, TFileMode mode);
    ~TFileStream() override;

    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override;

    // Flushes to the file system and closes; raises EWriteError when the system reports a
    // failure (a full disk may only show here). The destructor closes without raising.
    void Close();
    const std::filesystem::path& FileName() const { return fFileName; }

protected:
    // Takes over an open descriptor; fileName is the name its messages give.
    TFileStream(int handle, const std::filesystem::path& fileName) : fFileName(fileName), fHandle(handle) {}
    std::string FailureDetail() const override;
    int Handle() const { return fHandle; }
    // Gives up the descriptor without closing it (its owner closes it).
    void ReleaseHandle() { fHandle = -1; }

private:
    std::filesystem::path fFileName;
    int fHandle = -1;
    int fLastError = 0;   // errno of the last failed read or write
};

// Writes a file in place of another by the rules of FileReplace.h for a document: the file
// the caller named (a link followed) keeps its old bytes until the new ones are complete, and
// no new name appears in the folder before Commit. Refuses at once, before anything is
// written, a target that could not be written (read-only, locked by a reader, a folder, a
// link loop). Not committed, nothing changes (unless the file had to be written in place).
class TSafeFileStream : public TFileStream {
public:
    explicit TSafeFileStream(const std::filesystem::path& fileName);
    // By another rule of FileReplace.h: rrOwnName for a file the program names itself (a link
    // at the name is replaced, never followed); allowInPlace false never writes into the old
    // file, and refuses where no new file can be made.
    TSafeFileStream(const std::filesystem::path& fileName, TReplaceRule rule, bool allowInPlace);
    ~TSafeFileStream() override;

    // Completes the file and gives it its name. Raises EWriteError (the target unchanged, when
    // it was not written in place) when that fails.
    void Commit();

private:
    TSafeFileStream(TFileReplacement&& replacement, const std::filesystem::path& fileName);

    TFileReplacement fReplacement;
};

} // namespace Platform
