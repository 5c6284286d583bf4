// Model files: reading, checking and writing the records of TKorvane3DObject chains.
#include "korvane/3d/kv3dobj.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "korvane/3d/kv3d.h"
#include "korvane/base/kverrors.h"
#include "korvane/base/kvmessages.h"
#include "platform/core/failure.h"
#include "platform/core/streams.h"
#include "platform/core/text.h"

namespace Korvane3DSystem {

using KorvaneSystem::EKv3DFile;
namespace Msg = KorvaneSystem::Messages::D3DFile;

namespace {

// Vertices are read and written as raw memory, and the reader counts 32 bytes for each.
static_assert(sizeof(TKorvane3DVertex) == 32);

// A zero-terminated Shift_JIS field as UTF-8; bytes that do not convert show as '?'.
std::string FieldToUtf8(const char (&field)[32]) {
  // The length is bounded because a field from a file may fill all 32 bytes without a terminator.
  const std::string_view raw(field, strnlen(field, sizeof field));
  bool ascii = true;
  for (const char c : raw) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return std::string(raw);
  try {
    return kvplatform::Cp932ToUtf8(raw);
  } catch (const Exception&) {
    // Replacement goes byte by byte, so one double-byte character can show as two question marks.
    std::string shown;
    for (const char c : raw) shown.push_back(static_cast<unsigned char>(c) < 0x80 ? c : '?');
    return shown;
  }
}

// Both checks come before the field is touched, so a refused text leaves the old one in place.
void Utf8ToField(char (&field)[32], const std::string& text) {
  std::string sjis;
  try {
    sjis = kvplatform::Utf8ToCp932(text);
  } catch (const Exception&) {
    throw EKv3DFile(Msg::SaveFailed, text);
  }
  // One byte is kept for the terminator: 15 double-byte characters take 30 bytes and fit, 16 take
  // 32 and are refused.
  if (sjis.size() >= sizeof field) throw EKv3DFile(Msg::SaveFailed, text);
  // Clearing the whole field keeps remains of a longer earlier name out of saved files.
  std::memset(field, 0, sizeof field);
  std::memcpy(field, sjis.data(), sjis.size());
}

// Reads the records of one chain, checking every count against the bytes the stream still
// holds before anything is allocated for it.
class RecordReader {
 public:
  // Only what lies after the current position counts, and a position past the end counts as
  // nothing left. The name is held by reference and must outlive the reader.
  RecordReader(TStream& stream, const std::string& name) : stream_(stream), name_(name) {
    const std::int64_t size = stream.Size();
    const std::int64_t pos = stream.Position();
    left_ = size > pos ? static_cast<std::uint64_t>(size - pos) : 0;
  }

  // Fills `node` from the next record; answers whether another record follows.
  bool Read(char (&name)[32], TKorvane3DAttributes& attributes,
            std::vector<TKorvane3DVertex>& vertices, std::vector<std::uint16_t>& indices) {
    // The smallest record is 380 bytes: name 32, attributes 336, and three 4-byte words for the
    // two counts and the continuation. On any refusal the outputs may be partly filled, so the
    // caller has to discard them.
    if (left_ < RecordSize(0, 0)) Refuse();
    Bytes(name, sizeof name);
    Bytes(&attributes, sizeof attributes);
    // The check below multiplies in 64 bits: in 32 bits a count of 0x08000000 times 32 would wrap
    // to 0 and pass.
    const std::uint32_t n = Word();
    // What must still follow: the vertices, the index count and the continuation.
    if (std::uint64_t{n} * 32 + 8 > left_) Refuse();
    vertices.resize(n);
    Bytes(vertices.data(), std::uint64_t{n} * 32);
    const std::uint32_t m = Word();
    // Indices form whole triangles, and the 4 extra bytes are the continuation word.
    if (m % 3 != 0 || std::uint64_t{m} * 2 + 4 > left_) Refuse();
    indices.resize(m);
    Bytes(indices.data(), std::uint64_t{m} * 2);
    // Keeps each index inside the vertex array; with no vertices, any index at all is refused.
    for (const std::uint16_t i : indices) {
      if (i >= n) Refuse();
    }
    return Word() != 0;
  }

  [[noreturn]] void Refuse() const { throw EKv3DFile(Msg::LoadFailed, name_); }

 private:
  // A stream may deliver less than asked, so reading goes on until the count is met. A result of
  // zero or below is refused, which also keeps the loop from running forever.
  void Bytes(void* into, std::uint64_t count) {
    if (count > left_) Refuse();
    auto* p = static_cast<char*>(into);
    while (count > 0) {
      const std::int64_t got = stream_.Read(p, static_cast<std::int64_t>(count));
      if (got <= 0) Refuse();
      p += got;
      count -= static_cast<std::uint64_t>(got);
      left_ -= static_cast<std::uint64_t>(got);
    }
  }
  // Built from single bytes, so the value is little-endian on any processor.
  std::uint32_t Word() {
    std::uint8_t b[4];
    Bytes(b, 4);
    return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
           std::uint32_t{b[3]} << 24;
  }

  TStream& stream_;
  const std::string& name_;
  std::uint64_t left_;
};

void WriteAll(TStream& stream, const void* bytes, std::size_t count) {
  // An empty array is skipped, as its data pointer may be null. Unlike reading, a short write is
  // not continued but counts as failure.
  if (count != 0 &&
      stream.Write(bytes, static_cast<std::int64_t>(count)) != static_cast<std::int64_t>(count)) {
    throw EKv3DFile(Msg::SaveFailed, "");
  }
}

void WriteWord(TStream& stream, std::uint32_t v) {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                             static_cast<std::uint8_t>(v >> 16),
                             static_cast<std::uint8_t>(v >> 24)};
  WriteAll(stream, b, 4);
}

// The stored name serves as both table name and file name, and cell sizes of 0 make the whole
// image one cell. The conversion is inside the try, so a name that cannot be decoded is treated
// like a missing texture.
void CreateTextureNamed(TKorvane3D& device, const char (&field)[32]) {
  if (field[0] == 0) return;
  try {
    const std::string name = kvplatform::Cp932ToUtf8(std::string_view(field, strnlen(field, 32)));
    device.CreateTexture(name, name, 0, 0);
  } catch (const Exception&) {
    // A texture that cannot be loaded is simply absent; the node draws without it.
  }
}

}  // namespace

TKorvane3DObject::TKorvane3DObject() : FName{}, FAttributes{} {}

TKorvane3DObject::~TKorvane3DObject() {
  // Children are freed after this body, when FChild is destroyed, so recursion goes only as deep
  // as the tree is nested.
  FIndices = {};
  FVertices = {};
  // Along the chain one node at a time, so a long file does not nest destructors.
  std::unique_ptr<TKorvane3DObject> next = std::move(FNext);
  while (next) next = std::move(next->FNext);
}

// `node` may bring its own chain, which is attached whole; Load relies on this to add its new
// records in one step.
void TKorvane3DObject::AddNext(std::unique_ptr<TKorvane3DObject> node) {
  TKorvane3DObject* last = this;
  while (last->FNext) last = last->FNext.get();
  last->FNext = std::move(node);
}

void TKorvane3DObject::AddChild(std::unique_ptr<TKorvane3DObject> node) {
  if (!FChild) {
    FChild = std::move(node);
  } else {
    FChild->AddNext(std::move(node));
  }
}

void TKorvane3DObject::Load(TKorvane3D* device, TStream& stream, const std::string& sourceName) {
  RecordReader reader(stream, sourceName);
  // The first record goes to a scratch copy of this node's parts, the others to new nodes; only
  // when every record has been read and checked do they become part of the tree.
  char name[32];
  TKorvane3DAttributes attributes;
  std::vector<TKorvane3DVertex> vertices;
  std::vector<std::uint16_t> indices;
  bool more = reader.Read(name, attributes, vertices, indices);
  std::unique_ptr<TKorvane3DObject> rest;
  // Remembering the last node lets each record be appended without walking the chain again.
  TKorvane3DObject* tail = nullptr;
  while (more) {
    auto node = std::make_unique<TKorvane3DObject>();
    more = reader.Read(node->FName, node->FAttributes, node->FVertices, node->FIndices);
    // Taken before the move below empties `node`.
    TKorvane3DObject* added = node.get();
    if (tail) {
      tail->FNext = std::move(node);
    } else {
      rest = std::move(node);
    }
    tail = added;
  }
  // From here to AddNext there are only byte copies and moves, which do not throw, so the node is
  // never left half replaced.
  std::memcpy(FName, name, sizeof FName);
  FAttributes = attributes;
  FVertices = std::move(vertices);
  FIndices = std::move(indices);
  // Siblings this node already had stay, and the new records follow them.
  if (rest) AddNext(std::move(rest));
  if (device) {
    // Textures come last, once the records are in place. The walk covers the whole chain,
    // including siblings from before the load.
    for (TKorvane3DObject* node = this; node; node = node->Next()) {
      CreateTextureNamed(*device, node->FAttributes.FTexture0);
      CreateTextureNamed(*device, node->FAttributes.FTexture1);
    }
  }
}

// Writes the fields in the order RecordReader::Read expects; the two must change together. A node
// with 3 vertices and 3 indices takes 380 + 96 + 6 = 482 bytes. Children are not written.
void TKorvane3DObject::Save(TStream& stream) const {
  for (const TKorvane3DObject* node = this; node; node = node->Next()) {
    WriteAll(stream, node->FName, sizeof node->FName);
    WriteAll(stream, &node->FAttributes, sizeof node->FAttributes);
    WriteWord(stream, node->VertexCount());
    WriteAll(stream, node->FVertices.data(), node->FVertices.size() * sizeof(TKorvane3DVertex));
    WriteWord(stream, node->IndexCount());
    WriteAll(stream, node->FIndices.data(), node->FIndices.size() * sizeof(std::uint16_t));
    WriteWord(stream, node->FNext ? 1 : 0);
  }
}

std::string TKorvane3DObject::Name() const { return FieldToUtf8(FName); }
std::string TKorvane3DObject::Texture0() const { return FieldToUtf8(FAttributes.FTexture0); }
std::string TKorvane3DObject::Texture1() const { return FieldToUtf8(FAttributes.FTexture1); }
void TKorvane3DObject::SetName(const std::string& name) { Utf8ToField(FName, name); }
void TKorvane3DObject::SetTexture0(const std::string& name) {
  Utf8ToField(FAttributes.FTexture0, name);
}
void TKorvane3DObject::SetTexture1(const std::string& name) {
  Utf8ToField(FAttributes.FTexture1, name);
}

void TKorvane3DObject::SetMesh(std::vector<TKorvane3DVertex> vertices,
                               std::vector<std::uint16_t> indices) {
  // All checks run before the old mesh is replaced, so a refused call changes nothing. They are
  // the same rules Read applies to files, plus the limit of 65536 vertices, since a 16-bit index
  // reaches 65535 at most.
  if (indices.size() % 3 != 0) throw std::invalid_argument("index count is not a multiple of 3");
  if (vertices.size() > 65536) throw std::invalid_argument("more than 65536 vertices");
  for (const std::uint16_t i : indices) {
    if (i >= vertices.size()) throw std::invalid_argument("index past the last vertex");
  }
  FVertices = std::move(vertices);
  FIndices = std::move(indices);
}

void TKorvane3DFile::LoadFile(TKorvane3D* device, const std::string& fileName) {
  FFileName.clear();
  // The old model is given up before the new source is even opened, so a failed load does not
  // bring it back.
  FRoot.reset();
  FRoot = std::make_unique<TKorvane3DObject>();
  std::unique_ptr<TStream> stream = kvplatform::OpenResourceThenFile("KORVANEX", fileName);
  if (!stream) throw EKv3DFile(Msg::LoadFailed, fileName);
  try {
    FRoot->Load(device, *stream, fileName);
  } catch (...) {
    // Dropping the root lets a caller tell a damaged source, with no root, from one not found,
    // with an empty root.
    FRoot.reset();
    throw;
  }
  FFileName = fileName;
}

void TKorvane3DFile::SaveFile(const std::string& fileName) const {
  if (!FRoot) throw EKv3DFile(Msg::SaveFailed, fileName);
  // The model is first written to memory, so a failure while producing the records happens before
  // the disk is touched.
  TMemoryStream bytes;
  FRoot->Save(bytes);
  // Through a temporary file renamed over the target, so a failure keeps the previous file.
  if (!kvplatform::ReplaceFile(fileName, bytes.Bytes()).empty()) {
    // A non-empty result from ReplaceFile counts as failure.
    throw EKv3DFile(Msg::SaveFailed, fileName);
  }
}

TKorvane3DObject* TKorvane3DFile::FindObject(const std::string& name) const {
  for (TKorvane3DObject* node = FRoot.get(); node; node = node->Next()) {
    // Compares the decoded UTF-8 name, so `name` must be UTF-8 too. Among duplicate names the
    // earliest node in the chain is found.
    if (kvplatform::EqualsIgnoreCase(node->Name(), name)) return node;
  }
  return nullptr;
}

}  // namespace Korvane3DSystem
