// Bytes in memory given once, in order, like a pipe or a FIFO: no size (0, as the system says
// for a pipe), no position (-1), and no seeking. Header only: the fuzz target, which links none
// of the tests' support, reads through it too.
#pragma once

#include "Platform/Classes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace TestSupport {

class TPipeStream : public Platform::TStream {
public:
    explicit TPipeStream(std::span<const std::uint8_t> bytes) : fBytes(bytes) {}
    std::size_t Read(void* buffer, std::size_t count) override
    {
        const std::size_t n = std::min(count, fBytes.size() - fAt);
        std::copy_n(fBytes.begin() + std::ptrdiff_t(fAt), n, static_cast<std::uint8_t*>(buffer));
        fAt += n;
        return n;
    }
    std::size_t Write(const void*, std::size_t) override { return 0; }
    std::int64_t Seek(std::int64_t, Platform::TSeekOrigin) override { return -1; }
    std::int64_t Size() override { return 0; }

private:
    std::span<const std::uint8_t> fBytes;
    std::size_t fAt = 0;
};

} // namespace TestSupport
