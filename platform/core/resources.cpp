/*
 * Keeps one process-wide table of named byte blocks behind a mutex and searches it with a linear
 * scan. An entry owns its type and name strings but only points at the bytes, so a span returned
 * by a lookup lasts no longer than the storage of whoever registered it. Registration overwrites a
 * matching entry, so a type and name pair occurs at most once.
 */
#include "platform/core/resources.h"

#include <mutex>

#include "platform/core/immortal.h"
#include "platform/core/text.h"

namespace kvplatform {
namespace {

struct Entry {
  std::string type;
  std::string name;
  std::span<const std::uint8_t> bytes;
};

struct Registry {
  std::mutex mu;
  std::vector<Entry> entries;
};

// Filled by static initialisers of the generated sources, so it must exist before them and
// outlive everything: constructed on first use, never destroyed.
Registry& Reg() {
  static Immortal<Registry> r;
  return r.get();
}

}  // namespace

std::optional<std::span<const std::uint8_t>> FindResource(std::string_view type,
                                                          std::string_view name) {
  std::lock_guard lk(Reg().mu);
  for (const Entry& e : Reg().entries) {
    if (EqualsIgnoreCase(e.type, type) && EqualsIgnoreCase(e.name, name)) return e.bytes;
  }
  return std::nullopt;
}

void RegisterResource(std::string_view type, std::string_view name,
                      std::span<const std::uint8_t> bytes) {
  std::lock_guard lk(Reg().mu);
  for (Entry& e : Reg().entries) {
    if (EqualsIgnoreCase(e.type, type) && EqualsIgnoreCase(e.name, name)) {
      e.bytes = bytes;
      return;
    }
  }
  Reg().entries.push_back(Entry{std::string(type), std::string(name), bytes});
}

void UnregisterResource(std::string_view type, std::string_view name) {
  std::lock_guard lk(Reg().mu);
  auto& v = Reg().entries;
  std::erase_if(v, [&](const Entry& e) {
    return EqualsIgnoreCase(e.type, type) && EqualsIgnoreCase(e.name, name);
  });
}

OwnedResource::OwnedResource(std::string type, std::string name, std::vector<std::uint8_t> bytes)
    : type_(std::move(type)), name_(std::move(name)), bytes_(std::move(bytes)) {
  // Registers from the members because the parameters have been moved from by now. The span points
  // into bytes_, so that vector must not be resized afterwards.
  RegisterResource(type_, name_, bytes_);
}

// The body runs before the members are destroyed, so the entry goes before its bytes are freed.
OwnedResource::~OwnedResource() { UnregisterResource(type_, name_); }

}  // namespace kvplatform
