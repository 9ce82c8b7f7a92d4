// zlib adapters: the streaming inflater and deflater of the image data, the one-shot
// helpers of the compressed text chunk and the texts of zlib's result codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Imaging {

// The text of a zlib result code (-6 .. 2), as the error messages quote it.
std::string_view ZlibErrorText(int code);

// Inflates a whole zlib stream held in memory. On failure gives false with zlib's message in
// errorOutput; output then holds what was produced (callers treat it as empty, and may count
// it as work done). Running out of memory is a failure like a corrupt stream (output then
// empty), and so is a stream that inflates to more than maxOutputSize bytes: a few kilobytes
// of zeros can stand for gigabytes, and no caller wants them. At most maxOutputSize + 1
// bytes of output are ever held.
bool DecompressZLIB(const std::uint8_t* input, std::size_t inputSize, std::vector<std::uint8_t>& output,
                    std::string& errorOutput, std::size_t maxOutputSize = SIZE_MAX);

// Compresses a whole block into a zlib stream at the given level (0..9).
bool CompressZLIB(const std::uint8_t* input, std::size_t inputSize, int compressionLevel,
                  std::vector<std::uint8_t>& output, std::string& errorOutput);

} // namespace Imaging
