// Moving a whole buffer through a file descriptor: the loops every reader and writer of a
// descriptor needs (a call cut short by a signal is made again, a short count goes on).
#pragma once

#include <cstddef>

namespace Platform {

struct TTransfer {
    std::size_t Done = 0;   // bytes moved
    int Error = 0;          // errno of the call that failed; 0 when none did
};

// Reads until count bytes are in, the end of the file, or a failure (Done < count for both the
// end and a failure; Error tells them apart).
TTransfer ReadFully(int handle, void* buffer, std::size_t count);

// Writes until all count bytes are out or a write fails. A write that takes nothing and gives no
// reason stops it too, with Error 0: the caller says what that means for it.
TTransfer WriteFully(int handle, const void* buffer, std::size_t count);

} // namespace Platform
