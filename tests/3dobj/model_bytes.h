// Model file bytes written by hand, independent of the writer under test.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "korvane/3d/kv3dmath.h"

namespace modeltest {

// Describes one model record and serialises lists of them into the byte layout the tests feed to
// the loader. Chain writes the name, attributes, counted vertices, counted indices and
// continuation in that order, using Put32 and PutFloat for the 4-byte values. Nothing is
// validated, so a test can build an inconsistent record or damage finished bytes with Poke32.
struct Record {
  char name[32] = {};
  std::uint8_t attributes[336] = {};
  std::vector<Korvane3DSystem::TKorvane3DVertex> vertices;
  std::vector<std::uint16_t> indices;
};

inline void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A poke past the end is a fault of the test itself.
inline void Poke32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v) {
  if (at > bytes.size() || bytes.size() - at < 4) throw std::out_of_range("Poke32 past the end");
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline void PutFloat(std::vector<std::uint8_t>& out, float f) {
  std::uint32_t v;
  std::memcpy(&v, &f, 4);
  Put32(out, v);
}

// The records back to back, each continuation 1 but the last.
inline std::vector<std::uint8_t> Chain(const std::vector<Record>& records) {
  std::vector<std::uint8_t> out;
  for (std::size_t r = 0; r < records.size(); ++r) {
    const Record& rec = records[r];
    out.insert(out.end(), rec.name, rec.name + 32);
    out.insert(out.end(), rec.attributes, rec.attributes + 336);
    Put32(out, static_cast<std::uint32_t>(rec.vertices.size()));
    for (const auto& v : rec.vertices) {
      // Eight floats written one by one make 32 bytes per vertex, whatever the struct's layout in
      // memory.
      for (float f : {v.x, v.y, v.z, v.nx, v.ny, v.nz, v.tu, v.tv}) PutFloat(out, f);
    }
    Put32(out, static_cast<std::uint32_t>(rec.indices.size()));
    for (std::uint16_t i : rec.indices) {
      out.push_back(static_cast<std::uint8_t>(i));
      out.push_back(static_cast<std::uint8_t>(i >> 8));
    }
    Put32(out, r + 1 < records.size() ? 1 : 0);
  }
  return out;
}

// Attribute-block offsets (record offset − 32) of the fields a test sets.
inline constexpr std::size_t kAlphaBlendAt = 8;
inline constexpr std::size_t kTexture0At = 10;
inline constexpr std::size_t kMaterialAt = 76;
inline constexpr std::size_t kMatrixAt = 144;

// The offset counts from the start of the attribute block, not the record, and must leave room for
// four bytes.
inline void PokeFloat(std::uint8_t* block, std::size_t at, float f) {
  std::memcpy(block + at, &f, 4);
}

}  // namespace modeltest
