// The error kinds of the PNG component. Each derives directly from the platform's base error
// class; EPngError is the general kind, not a base of the others, so a handler names exactly
// the faults it expects.
#pragma once

#include "Platform/SysUtils.h"

#include <string>
#include <string_view>

namespace Imaging {

#define CARRELIX_PNG_ERROR_KIND(Name)                                                   \
    class Name : public Platform::Exception {                                           \
    public:                                                                              \
        using Platform::Exception::Exception;                                            \
    };

CARRELIX_PNG_ERROR_KIND(EPngError)
CARRELIX_PNG_ERROR_KIND(EPngUnexpectedEnd)
CARRELIX_PNG_ERROR_KIND(EPngInvalidCRC)
CARRELIX_PNG_ERROR_KIND(EPngInvalidIHDR)
CARRELIX_PNG_ERROR_KIND(EPNGMissingMultipleIDAT)
CARRELIX_PNG_ERROR_KIND(EPNGZLIBError)
CARRELIX_PNG_ERROR_KIND(EPNGInvalidPalette)
CARRELIX_PNG_ERROR_KIND(EPNGInvalidFileHeader)
CARRELIX_PNG_ERROR_KIND(EPNGIHDRNotFirst)
CARRELIX_PNG_ERROR_KIND(EPNGSizeExceeds)
CARRELIX_PNG_ERROR_KIND(EPNGUnknownCriticalChunk)
CARRELIX_PNG_ERROR_KIND(EPNGUnknownCompression)
CARRELIX_PNG_ERROR_KIND(EPNGUnknownInterlace)
CARRELIX_PNG_ERROR_KIND(EPNGUnknownColorType)
CARRELIX_PNG_ERROR_KIND(EPNGInvalidBitDepth)
CARRELIX_PNG_ERROR_KIND(EPNGNoImageData)
CARRELIX_PNG_ERROR_KIND(EPNGHeaderNotPresent)
CARRELIX_PNG_ERROR_KIND(EPNGInvalidSpec)
CARRELIX_PNG_ERROR_KIND(EPNGCannotChangeTransparent)
CARRELIX_PNG_ERROR_KIND(EPNGInvalidNewSize)
CARRELIX_PNG_ERROR_KIND(EPNGCouldNotLoadResource)
CARRELIX_PNG_ERROR_KIND(EPNGOutMemory)

#undef CARRELIX_PNG_ERROR_KIND

// The one place that raises the component's errors.
template <class E>
[[noreturn]] void RaiseError(std::string_view text)
{
    throw E(std::string(text));
}

} // namespace Imaging
