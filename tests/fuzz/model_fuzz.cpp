// Fuzz target of the model loader: the input is a "KORVANEX" resource loaded by
// TKorvane3DFile::LoadFile. A refusal must be EKv3DFile with exactly the load message and the name,
// and must leave no tree. A model that loads must hold only what its bytes hold (every index
// below its record's vertex count, index counts in threes), and saving it must give back the
// input's records byte for byte, continuations written as 1 and 0.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "korvane/3d/kv3dobj.h"
#include "korvane/base/kverrors.h"
#include "korvane/base/kvmessages.h"
#include "platform/core/resources.h"
#include "platform/core/streams.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace Korvane3DSystem;
using KorvaneSystem::EKv3DFile;

constexpr const char* kName = "fuzz-input.kvx";

std::uint32_t Word(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

void CheckLoaded(const TKorvane3DFile& file, std::span<const std::uint8_t> input) {
  if (!file.Root()) kvfuzz::Finding("a load that succeeded left no root");
  std::uint64_t records = 0;
  for (const TKorvane3DObject* n = file.Root(); n; n = n->Next()) {
    if (n->IndexCount() % 3 != 0) kvfuzz::Finding("index count not in threes");
    for (const std::uint16_t i : n->Indices()) {
      if (i >= n->VertexCount()) kvfuzz::Finding("index past the vertices");
    }
    records += RecordSize(n->VertexCount(), n->IndexCount());
  }
  if (records > input.size()) kvfuzz::Finding("more record bytes than the input holds");
  TMemoryStream saved;
  file.Root()->Save(saved);
  const auto& out = saved.Bytes();
  if (out.size() != records) kvfuzz::Finding("saved size differs from the records' sizes");
  // Byte for byte but the continuations, which the writer normalises.
  std::size_t at = 0;
  for (const TKorvane3DObject* n = file.Root(); n; n = n->Next()) {
    const std::size_t size = RecordSize(n->VertexCount(), n->IndexCount());
    if (std::memcmp(out.data() + at, input.data() + at, size - 4) != 0) {
      kvfuzz::Finding("a saved record differs from the loaded one");
    }
    const bool more = Word(input.data() + at + size - 4) != 0;
    if (Word(out.data() + at + size - 4) != (more ? 1u : 0u) || more != (n->Next() != nullptr)) {
      kvfuzz::Finding("continuation not kept");
    }
    at += size;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  kvplatform::RegisterResource("KORVANEX", kName, input);
  TKorvane3DFile file;
  try {
    file.LoadFile(nullptr, kName);
    CheckLoaded(file, input);
  } catch (const EKv3DFile& e) {
    const std::string expected =
        std::string(EKv3DFile::Prefix) + KorvaneSystem::Messages::D3DFile::LoadFailed + kName;
    if (e.Message() != expected) kvfuzz::Finding("refused with another message: " + e.Message());
    if (file.Root()) kvfuzz::Finding("a refused file left a tree");
    if (!file.FileName().empty()) kvfuzz::Finding("a refused file kept its name");
  }
  kvplatform::UnregisterResource("KORVANEX", kName);
  return 0;
}
