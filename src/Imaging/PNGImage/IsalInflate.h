// ISA-L's streaming inflater, held by one owner object (the image data reader's other engine).
#pragma once

#include <cstdint>
#include <memory>

struct inflate_state;

namespace Imaging {

// True when the component was built with ISA-L.
bool IsalAvailable();

// One ISA-L inflate stream in zlib format (two-byte header, deflate data, Adler-32 trailer,
// checked). Its state (some 80 KB: the Huffman tables and a window of history) lives on the
// heap; the output buffer may change from call to call, ISA-L keeps its own history.
class TIsalInflater {
public:
    // Only where IsalAvailable().
    TIsalInflater();
    ~TIsalInflater();
    TIsalInflater(const TIsalInflater&) = delete;
    TIsalInflater& operator=(const TIsalInflater&) = delete;

    void SetInput(const std::uint8_t* data, std::uint32_t size);
    std::uint32_t AvailableInput() const;
    void SetOutput(std::uint8_t* data, std::uint32_t size);
    std::uint32_t AvailableOutput() const;

    enum class TResult { Progress, StreamEnd, Fault };
    // Inflates what the input holds into the output's room. StreamEnd: the trailer was read and
    // its checksum matched. Fault: anything else zlib would call an error (a bad block, symbol,
    // distance or checksum, a preset dictionary).
    TResult Inflate();

private:
    std::unique_ptr<inflate_state> fState;
};

} // namespace Imaging
