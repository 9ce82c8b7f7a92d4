#include "Platform/FileHandles.h"

#include <cerrno>
#include <cstdint>

#include <unistd.h>

namespace Platform {

namespace {

// Makes one call (a read or a write) over what is left of the buffer until it is all moved, the
// call moves nothing, or it fails otherwise than by a signal.
template <class Byte, class Call>
TTransfer Repeat(Call call, Byte* bytes, std::size_t count)
{
    TTransfer result;
    while (result.Done < count) {
        const ssize_t n = call(bytes + result.Done, count - result.Done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            result.Error = errno;
        if (n <= 0)
            break;
        result.Done += std::size_t(n);
    }
    return result;
}

} // namespace

TTransfer ReadFully(int handle, void* buffer, std::size_t count)
{
    return Repeat([handle](std::uint8_t* at, std::size_t size) { return ::read(handle, at, size); },
                  static_cast<std::uint8_t*>(buffer), count);
}

TTransfer WriteFully(int handle, const void* buffer, std::size_t count)
{
    return Repeat([handle](const std::uint8_t* at, std::size_t size) { return ::write(handle, at, size); },
                  static_cast<const std::uint8_t*>(buffer), count);
}

} // namespace Platform
