/*
 * Keeps one table of embedded byte blocks for the whole program and reads them back as read-only
 * memory streams. TResourceRegistration objects fill the table during static initialisation, and
 * TResourceStream finds blocks by number or by name. A mutex guards the table. A null instance
 * means the program's own module, and names are stored upper case so lookups ignore case. Only
 * RT_RCDATA lookups can succeed.
 */
#include "Platform/Resources.h"

#include "Platform/SysUtils.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <vector>

namespace Platform {

namespace {

// The table keeps the pointer and size as given and never copies the bytes.
struct TResource {
    HINSTANCE Instance;
    std::string Name;   // upper case
    int Id;
    const std::uint8_t* Bytes;
    std::size_t Size;
};

// Filled by the static registrations while the program starts, hence built on first use.
struct TResourceTable {
    std::mutex Lock;
    std::vector<TResource> Resources;
};

// Built on first call, so a registration running in any file's static initialisation finds it
// ready.
TResourceTable& Table()
{
    static TResourceTable table;
    return table;
}

std::string Upper(std::string text)
{
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

HINSTANCE ModuleOf(HINSTANCE instance)
{
    return instance ? instance : HInstance();
}

// Returns the caller's copy in `found`, not a pointer into the vector, so the result stays valid
// after the lock is released. The first registration that matches wins.
template <class Match>
const TResource* Find(HINSTANCE instance, std::uintptr_t type, Match match, TResource& found)
{
    if (type != RT_RCDATA)
        return nullptr;
    TResourceTable& table = Table();
    const std::lock_guard lock(table.Lock);
    const HINSTANCE module = ModuleOf(instance);
    for (const TResource& resource : table.Resources) {
        if (resource.Instance == module && match(resource)) {
            found = resource;
            return &found;
        }
    }
    return nullptr;
}

} // namespace

HINSTANCE HInstance()
{
    // Any fixed address of the program serves as its module handle.
    static const char module = 0;
    return reinterpret_cast<HINSTANCE>(const_cast<char*>(&module));
}

TResourceRegistration::TResourceRegistration(HINSTANCE instance, const char* name, int id, const std::uint8_t* bytes,
                                             std::size_t size)
{
    TResourceTable& table = Table();
    const std::lock_guard lock(table.Lock);
    table.Resources.push_back(TResource{ModuleOf(instance), Upper(name ? name : ""), id, bytes, size});
}

TResourceStream::TResourceStream(const TBlock& block) : TReadOnlyMemoryStream(block.Bytes, block.Size) {}

TResourceStream::TResourceStream(HINSTANCE instance, const std::string& name, std::uintptr_t type)
    : TResourceStream([&] {
          // "#12" names resource number 12, as the platform allows.
          if (name.size() > 1 && name.size() <= 10 && name[0] == '#'
              && std::all_of(name.begin() + 1, name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
              const int id = std::stoi(name.substr(1));
              TResource resource{};
              if (id > 0 && Find(instance, type, [id](const TResource& r) { return r.Id == id; }, resource))
                  return TBlock{resource.Bytes, resource.Size};
          }
          const std::string key = Upper(name);
          TResource resource{};
          // An empty name never matches, not even a registration made with a null name.
          if (!key.empty() && Find(instance, type, [&key](const TResource& r) { return r.Name == key; }, resource))
              return TBlock{resource.Bytes, resource.Size};
          throw EResNotFound("Ressource " + name + " introuvable");
      }())
{
}

TResourceStream::TResourceStream(HINSTANCE instance, int id, std::uintptr_t type)
    : TResourceStream([&] {
          TResource resource{};
          if (id > 0 && Find(instance, type, [id](const TResource& r) { return r.Id == id; }, resource))
              return TBlock{resource.Bytes, resource.Size};
          throw EResNotFound("Ressource n° " + std::to_string(id) + " introuvable");
      }())
{
}

} // namespace Platform
