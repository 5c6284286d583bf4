// Program resources: files embedded into the executable at build time (kv_add_resources in
// CMake), found by type and name. Types and names compare without regard to case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kvplatform {

// Well-known resource types.
inline constexpr std::string_view kResourceBitmap = "BITMAP";

// The bytes of a resource, or nothing when it is absent.
std::optional<std::span<const std::uint8_t>> FindResource(std::string_view type,
                                                          std::string_view name);

// Adds a resource at run time (the generated sources and tests use this). The bytes must stay
// valid for the rest of the process. A second registration of the same type and name replaces
// the first.
void RegisterResource(std::string_view type, std::string_view name,
                      std::span<const std::uint8_t> bytes);
// Removes a resource added at run time (tests).
void UnregisterResource(std::string_view type, std::string_view name);

struct ResourceRegistration {
  ResourceRegistration(const char* type, const char* name, const unsigned char* data,
                       std::size_t size) {
    RegisterResource(type, name, std::span<const std::uint8_t>(data, size));
  }
};

// A resource whose bytes the registry owns (tests that make resources on the fly).
class OwnedResource {
 public:
  OwnedResource(std::string type, std::string name, std::vector<std::uint8_t> bytes);
  ~OwnedResource();
  OwnedResource(const OwnedResource&) = delete;
  OwnedResource& operator=(const OwnedResource&) = delete;

 private:
  std::string type_, name_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace kvplatform
