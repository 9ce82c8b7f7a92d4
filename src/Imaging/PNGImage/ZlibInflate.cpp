#include "Imaging/PNGImage/ZlibInflate.h"

#include "Imaging/PNGImage/PngErrors.h"
#include "Imaging/PNGImage/ZlibStream.h"
#include "Imaging/PNGImage/i18n/fr/PngMessages.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <new>

namespace Imaging {

TZlibInflater::TZlibInflater()
{
    // inflateInit is zlib's own macro: it passes the version and record size of the zlib
    // header we were compiled against, which the library checks.
    const int result = inflateInit(&fStream);
    if (result != Z_OK)
        RaiseZlibError(result);
}

TZlibInflater::~TZlibInflater()
{
    inflateEnd(&fStream);
}

void RaiseZlibError(int code)
{
    std::string message(Messages::EPNGZLIBError);
    message += ZlibErrorText(code);
    RaiseError<EPNGZLIBError>(message);
}

std::string_view ZlibErrorText(int code)
{
    constexpr int First = -6;
    constexpr int Count = int(std::size(Messages::ZLIBErrors));
    if (code < First || code >= First + Count)
        return {};
    return Messages::ZLIBErrors[code - First];
}

bool DecompressZLIB(const std::uint8_t* input, std::size_t inputSize, std::vector<std::uint8_t>& output,
                    std::string& errorOutput, std::size_t maxOutputSize)
{
    output.clear();
    errorOutput.clear();
    try {
        TZlibInflater inflater;
        z_stream& z = inflater.Stream();
        // zlib counts in 32 bits: larger blocks are fed to it in pieces.
        constexpr std::size_t MaxPiece = UINT_MAX;
        const std::uint8_t* nextInput = input;
        std::size_t inputLeft = inputSize;
        std::size_t produced = 0;
        // One byte of room beyond the ceiling tells a stream that goes over it from one that
        // ends exactly there.
        const std::size_t ceiling = maxOutputSize == SIZE_MAX ? SIZE_MAX : maxOutputSize + 1;
        // A first guess from the usual ratio of text, then doubling: the number of
        // reallocations grows with the logarithm of the output size.
        output.resize(std::min(std::clamp<std::size_t>(inputSize * 4, 256, std::size_t(1) << 20), ceiling));
        for (;;) {
            if (produced == output.size()) {
                if (produced == ceiling) {
                    errorOutput = Messages::InflatedTextTooLarge;
                    return false;
                }
                output.resize(output.size() > ceiling / 2 ? ceiling : output.size() * 2);
            }
            if (z.avail_in == 0 && inputLeft > 0) {
                const std::size_t piece = std::min(inputLeft, MaxPiece);
                z.next_in = const_cast<Bytef*>(nextInput);
                z.avail_in = uInt(piece);
                nextInput += piece;
                inputLeft -= piece;
            }
            const std::size_t room = std::min(output.size() - produced, MaxPiece);
            z.next_out = output.data() + produced;
            z.avail_out = uInt(room);
            const int result = inflater.Inflate();
            produced += room - z.avail_out;
            if (result == Z_STREAM_END && produced <= maxOutputSize) {
                output.resize(produced);
                return true;
            }
            if (result == Z_STREAM_END) {
                output.resize(produced);
                errorOutput = Messages::InflatedTextTooLarge;
                return false;
            }
            // Z_BUF_ERROR here means no progress was possible: the input ended before the
            // stream did. Z_NEED_DICT asks for a preset dictionary, which we never have.
            if (result < 0 || result == Z_NEED_DICT) {
                output.resize(produced);
                if (z.msg != nullptr)
                    errorOutput = z.msg;
                return false;
            }
        }
    } catch (const std::bad_alloc&) {
        output.clear();
        output.shrink_to_fit();
        errorOutput = ZlibErrorText(Z_MEM_ERROR);
        return false;
    } catch (const EPNGZLIBError& error) {
        // zlib could not set up the stream; the message names zlib's result.
        output.clear();
        errorOutput = error.what();
        return false;
    }
}

} // namespace Imaging
