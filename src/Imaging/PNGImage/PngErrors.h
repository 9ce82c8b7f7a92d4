// The error kinds of the PNG component. Each derives directly from the platform's base error
// class; EPngError is the general kind, not a base of the others, so a handler names exactly
// the faults it expects.
#pragma once

#include "Platform/SysUtils.h"

#include <string>
#include <string_view>

namespace Imaging {

// Every error kind of the component, once: the classes below and the list TPngErrorKinds are
// both made from it.
#define CARRELIX_PNG_ERROR_KINDS(KIND)                                                   \
    KIND(EPngError)                                                                      \
    KIND(EPngUnexpectedEnd)                                                              \
    KIND(EPngInvalidCRC)                                                                 \
    KIND(EPngInvalidIHDR)                                                                \
    KIND(EPNGMissingMultipleIDAT)                                                        \
    KIND(EPNGZLIBError)                                                                  \
    KIND(EPNGInvalidPalette)                                                             \
    KIND(EPNGInvalidFileHeader)                                                          \
    KIND(EPNGIHDRNotFirst)                                                               \
    KIND(EPNGSizeExceeds)                                                                \
    KIND(EPNGUnknownCriticalChunk)                                                       \
    KIND(EPNGUnknownCompression)                                                         \
    KIND(EPNGUnknownInterlace)                                                           \
    KIND(EPNGUnknownColorType)                                                           \
    KIND(EPNGInvalidBitDepth)                                                            \
    KIND(EPNGNoImageData)                                                                \
    KIND(EPNGHeaderNotPresent)                                                           \
    KIND(EPNGInvalidSpec)                                                                \
    KIND(EPNGCannotChangeTransparent)                                                    \
    KIND(EPNGInvalidNewSize)                                                             \
    KIND(EPNGCouldNotLoadResource)                                                       \
    KIND(EPNGOutMemory)

#define CARRELIX_PNG_DECLARE_ERROR_KIND(Name)                                            \
    class Name : public Platform::Exception {                                            \
    public:                                                                              \
        using Platform::Exception::Exception;                                            \
    };
CARRELIX_PNG_ERROR_KINDS(CARRELIX_PNG_DECLARE_ERROR_KIND)
#undef CARRELIX_PNG_DECLARE_ERROR_KIND

// The kinds as a list of types, for code that handles each of them (the tests check at compile
// time that every kind has its message).
template <class... Kinds>
struct TErrorKindList {};
#define CARRELIX_PNG_LIST_ERROR_KIND(Name) , Name
// The leading comma of the first kind goes with the void in front of it.
template <class Ignored, class... Kinds>
using TErrorKindListAfter = TErrorKindList<Kinds...>;
using TPngErrorKinds = TErrorKindListAfter<void CARRELIX_PNG_ERROR_KINDS(CARRELIX_PNG_LIST_ERROR_KIND)>;
#undef CARRELIX_PNG_LIST_ERROR_KIND
#undef CARRELIX_PNG_ERROR_KINDS

// The one place that raises the component's errors.
template <class E>
[[noreturn]] void RaiseError(std::string_view text)
{
    throw E(std::string(text));
}

} // namespace Imaging
