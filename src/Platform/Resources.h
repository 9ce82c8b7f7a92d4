// Resources embedded in the program: byte blocks registered at start-up under a name and a
// number for a module, read back as streams. CMake's carrelix_embed_resources generates the
// registrations.
#pragma once

#include "Platform/Classes.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Platform {

struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;

constexpr std::uintptr_t RT_RCDATA = 10;

// The module handle of the program itself.
HINSTANCE HInstance();

// Registers one RT_RCDATA resource while the program starts (one static object per resource).
class TResourceRegistration {
public:
    TResourceRegistration(HINSTANCE instance, const char* name, int id, const std::uint8_t* bytes, std::size_t size);
};

// A read-only stream over a resource. Raises EResNotFound when the module has no resource of
// that name (compared without case) or number and type.
class TResourceStream : public TReadOnlyMemoryStream {
public:
    TResourceStream(HINSTANCE instance, const std::string& name, std::uintptr_t type);
    TResourceStream(HINSTANCE instance, int id, std::uintptr_t type);

private:
    struct TBlock {
        const std::uint8_t* Bytes;
        std::size_t Size;
    };
    explicit TResourceStream(const TBlock& block);
};

} // namespace Platform
