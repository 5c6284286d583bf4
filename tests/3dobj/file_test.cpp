// Model files: the record layout, round trips byte for byte, the resource-then-file rule, Shift_JIS
// names, and damaged files refused without a half-built tree.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "korvane/3d/kv3dobj.h"
#include "korvane/base/kverrors.h"
#include "korvane/base/kvmessages.h"
#include "platform/core/failure.h"
#include "platform/core/resources.h"
#include "platform/core/streams.h"
#include "tests/3dobj/model_bytes.h"

namespace {

using namespace Korvane3DSystem;
using namespace modeltest;
using KorvaneSystem::EKv3DFile;
namespace Msg = KorvaneSystem::Messages::D3DFile;

// Each test gets a scratch folder named after it, so two cases in one run never share files.
// TearDown runs even after a fatal assertion, so the folder goes whatever the outcome.
class ModelFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("kv3dobj-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    // A failure armed with FailNext but not used up must not reach the next test.
    kvplatform::ClearFailures();
    std::filesystem::remove_all(dir_);
  }
  // Puts bytes in the scratch folder and returns the full path, which the tests use both to load
  // and to build the expected message. The stream is a temporary, so it is flushed and closed at
  // the end of its statement, before a loader opens the file. An existing file of that name is
  // truncated.
  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // Stream buffer iterators take the bytes unformatted, with no whitespace skipped. A file that
  // cannot be opened reads as empty.
  static std::vector<std::uint8_t> Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::filesystem::path dir_;
};

std::string LoadMessage(const std::string& name) {
  return std::string(EKv3DFile::Prefix) + Msg::LoadFailed + name;
}

// 32 bytes of name, 336 of attributes, then three 32-bit words for vertex count, index count and
// continuation: 32 + 336 + 12 = 380.
TEST_F(ModelFileTest, EmptyRecordIs380BytesAndLoadsARootWithoutGeometry) {
  Record r;
  const auto bytes = Chain({r});
  ASSERT_EQ(bytes.size(), 380u);
  const std::string path = Write("empty.kvx", bytes);
  TKorvane3DFile file;
  file.LoadFile(nullptr, path);
  ASSERT_NE(file.Root(), nullptr);
  EXPECT_EQ(file.Root()->VertexCount(), 0u);
  EXPECT_EQ(file.Root()->IndexCount(), 0u);
  EXPECT_EQ(file.Root()->Next(), nullptr);
  EXPECT_EQ(file.FileName(), path);
}

TEST_F(ModelFileTest, ThreeRecordsLoadInFileOrderAndSaveBackByteForByte) {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::vector<Record> records(3);
  for (int i = 0; i < 3; ++i) {
    Record& r = records[i];
    // Bytes after the name's terminator and every reserved byte are whatever the writer held.
    for (auto& b : r.name) b = static_cast<char>(random());
    // Overwrites the first six bytes, "part0" and its terminator, and leaves 26 random bytes
    // behind it that must survive the round trip.
    std::snprintf(r.name, 32, "part%d", i);
    for (auto& b : r.attributes) b = static_cast<std::uint8_t>(random());
    // Records get 3, 4 and 5 vertices, so a reader that steps by a fixed size would lose its
    // place; the indices 0, 1, 2 stay in range for each of them.
    for (int v = 0; v < 3 + i; ++v) {
      r.vertices.push_back({float(v), float(i), 0.5f, 0, 0, -1, 0.25f * v, 1});
    }
    r.indices = {0, 1, 2};
  }
  const auto bytes = Chain(records);
  const std::string path = Write("three.kvx", bytes);
  TKorvane3DFile file;
  file.LoadFile(nullptr, path);
  const TKorvane3DObject* n = file.Root();
  for (int i = 0; i < 3; ++i, n = n->Next()) {
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->Name(), "part" + std::to_string(i));
    EXPECT_EQ(n->VertexCount(), 3u + i);
    // Compared as raw bytes because random bits in a float field can form a NaN, which is unequal
    // even to itself.
    EXPECT_EQ(std::memcmp(&n->Attributes(), records[i].attributes, 336), 0);
  }
  EXPECT_EQ(n, nullptr);
  const std::string out = (dir_ / "again.kvx").string();
  file.SaveFile(out);
  EXPECT_EQ(Read(out), bytes);
  EXPECT_EQ(file.FileName(), path);  // saving does not rename
}

TEST_F(ModelFileTest, AnyNonZeroContinuationMeansAnotherRecord) {
  Record a, b;
  std::strcpy(a.name, "first");
  std::strcpy(b.name, "second");
  auto bytes = Chain({a, b});
  // The first record has no geometry, so its continuation word is the last of its 380 bytes, at
  // 376.
  Poke32(bytes, 376, 7);
  TKorvane3DFile file;
  file.LoadFile(nullptr, Write("seven.kvx", bytes));
  ASSERT_NE(file.Root()->Next(), nullptr);
  EXPECT_EQ(file.Root()->Next()->Name(), "second");
}

TEST_F(ModelFileTest, ResourceComesBeforeAFileOfTheSameName) {
  Record fromResource, fromFile;
  std::strcpy(fromResource.name, "resource");
  std::strcpy(fromFile.name, "file");
  const std::string path = Write("both.kvx", Chain({fromFile}));
  // The resource is registered under the full path, the same string given to LoadFile, so both
  // sources match and the loaded name tells which one was read.
  kvplatform::OwnedResource resource("KORVANEX", path, Chain({fromResource}));
  TKorvane3DFile file;
  file.LoadFile(nullptr, path);
  EXPECT_EQ(file.Root()->Name(), "resource");
}

TEST_F(ModelFileTest, ASecondLoadDiscardsTheFirstTree) {
  Record a, b, c;
  std::strcpy(c.name, "only");
  TKorvane3DFile file;
  file.LoadFile(nullptr, Write("two.kvx", Chain({a, b})));
  file.LoadFile(nullptr, Write("one.kvx", Chain({c})));
  EXPECT_EQ(file.Root()->Name(), "only");
  EXPECT_EQ(file.Root()->Next(), nullptr);
  // A failed open after that leaves an empty root and no name.
  EXPECT_THROW(file.LoadFile(nullptr, (dir_ / "absent.kvx").string()), EKv3DFile);
  // A source that cannot be opened leaves an empty node as root, whereas a damaged one, tested
  // further down, leaves a null root.
  ASSERT_NE(file.Root(), nullptr);
  EXPECT_EQ(file.Root()->Name(), "");
  EXPECT_EQ(file.FileName(), "");
}

TEST_F(ModelFileTest, MissingSourceRaisesTheLoadMessage) {
  TKorvane3DFile file;
  const std::string name = (dir_ / "nothing.kvx").string();
  try {
    file.LoadFile(nullptr, name);
    // FAIL returns from the test but throws nothing, so the handler below cannot swallow it.
    FAIL();
  } catch (const EKv3DFile& e) {
    EXPECT_EQ(e.Message(), LoadMessage(name));
  }
}

TEST_F(ModelFileTest, NamesAreShiftJisInTheFileAndUtf8InTheProgram) {
  Record r;
  const char sjis[] = "\x83\x7B\x83\x66\x83\x42";  // ボディ
  // sizeof counts the literal's terminator, so seven bytes are copied: three two-byte characters
  // and the zero that ends the name.
  std::memcpy(r.name, sjis, sizeof sjis);
  // Nine bytes: two characters of two bytes each, the four of ".bmp" and the terminator.
  std::memcpy(r.attributes + 10, "\x8E\xA9\x93\xAE.bmp", 9);  // 自動.bmp as FTexture0
  TKorvane3DFile file;
  file.LoadFile(nullptr, Write("sjis.kvx", Chain({r})));
  EXPECT_EQ(file.Root()->Name(), "ボディ");
  EXPECT_EQ(file.Root()->Texture0(), "自動.bmp");
  // Setting from UTF-8 writes Shift_JIS; what has no Shift_JIS form or is too long is refused.
  TKorvane3DObject node;
  node.SetName("ボディ");
  TMemoryStream stream;
  node.Save(stream);
  EXPECT_EQ(std::memcmp(stream.Bytes().data(), sjis, sizeof sjis), 0);
  EXPECT_THROW(node.SetName("🙂"), EKv3DFile);
  EXPECT_THROW(node.SetName(std::string(32, 'x')), EKv3DFile);
  // The longest name that fits: 31 bytes and a terminator fill the 32-byte field.
  node.SetName(std::string(31, 'x'));
}

TEST_F(ModelFileTest, FindObjectIgnoresCaseAndDoesNotSearchChildren) {
  Record a, b;
  std::strcpy(a.name, "Head");
  std::strcpy(b.name, "Body");
  TKorvane3DFile file;
  EXPECT_EQ(file.FindObject("Body"), nullptr);  // no root
  file.LoadFile(nullptr, Write("find.kvx", Chain({a, b})));
  EXPECT_EQ(file.FindObject("BODY"), file.Root()->Next());
  EXPECT_EQ(file.FindObject("head"), file.Root());
  auto child = std::make_unique<TKorvane3DObject>();
  child->SetName("Arm");
  file.Root()->AddChild(std::move(child));
  EXPECT_EQ(file.FindObject("Arm"), nullptr);
  // The whole name has to match; a prefix is not enough.
  EXPECT_EQ(file.FindObject("Bod"), nullptr);
}

// Each case damages a file of two good records; every one is refused with the load message and
// leaves no tree.
TEST_F(ModelFileTest, DamagedFilesAreRefusedWithoutAHalfBuiltTree) {
  Record a, b;
  a.vertices = {{0, 0, 0, 0, 0, -1, 0, 0}, {1, 0, 0, 0, 0, -1, 1, 0}, {0, 1, 0, 0, 0, -1, 0, 1}};
  a.indices = {0, 1, 2};
  b = a;
  const auto good = Chain({a, b});
  // 380 + 3 vertices of 32 bytes + 3 indices of 2 bytes = 482.
  const std::size_t first = RecordSize(3, 3);  // 482: where the second record starts
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  auto cut = [&](std::size_t n) {
    return std::vector<std::uint8_t>(good.begin(), good.begin() + n);
  };
  auto poke = [&](std::size_t at, std::uint32_t v) {
    auto bytes = good;
    Poke32(bytes, at, v);
    return bytes;
  };
  // Indices are 16 bits wide, low byte first, so Poke32 would overwrite the neighbouring index as
  // well.
  auto pokeIndex = [&](std::size_t at, std::uint16_t v) {
    auto bytes = good;
    bytes[at] = v & 0xFF;
    bytes[at + 1] = v >> 8;
    return bytes;
  };
  // Offsets in the first record: vertex count 368, vertices 372, index count 468, indices 472,
  // continuation 478. The count 0x08000000 times 32 bytes is 2^32, which wraps to 0 in 32-bit
  // arithmetic and would pass a careless size check. 3000 and 0xFFFFFFFF both divide by 3, so
  // those cases test the size and not the multiple rule. With a count of 4 the bytes are there,
  // since the fourth index would come out of the continuation word.
  const Case cases[] = {
      {"empty file", {}},
      {"one byte", cut(1)},
      {"a record less one byte", cut(first - 1)},
      {"cut inside the name", cut(20)},
      {"cut inside the attributes", cut(200)},
      {"cut inside the vertex count", cut(370)},
      {"cut inside the vertices", cut(400)},
      {"cut inside the index count", cut(470)},
      {"cut inside the indices", cut(477)},
      {"continuation 1 and nothing after", cut(first)},
      {"second record cut", cut(first + 300)},
      {"whole file less one byte", cut(good.size() - 1)},
      {"vertex count past the file", poke(368, 100)},
      {"vertex count 0xFFFFFFFF", poke(368, 0xFFFFFFFF)},
      {"vertex count 0x08000000", poke(368, 0x08000000)},
      {"index count past the file", poke(372 + 96, 3000)},
      {"index count 0xFFFFFFFF", poke(372 + 96, 0xFFFFFFFF)},
      {"index count 4, not a multiple of 3", poke(372 + 96, 4)},
      {"index equal to the vertex count", pokeIndex(376 + 96 + 2, 3)},
      {"index 0xFFFF", pokeIndex(376 + 96 + 4, 0xFFFF)},
      {"second record's index past its vertices", pokeIndex(first + 376 + 96, 9)},
      {"indices without vertices", Chain({Record{{}, {}, {}, {0, 1, 2}}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Write("damaged.kvx", c.bytes);
    TKorvane3DFile file;
    // A good tree is loaded first, so the null root checked below shows that the failed load
    // dropped it, not that none had existed.
    file.LoadFile(nullptr, Write("good.kvx", good));
    try {
      file.LoadFile(nullptr, path);
      // ADD_FAILURE does not return, so the remaining cases still run.
      ADD_FAILURE() << "loaded";
    } catch (const EKv3DFile& e) {
      EXPECT_EQ(e.Message(), LoadMessage(path));
    }
    EXPECT_EQ(file.Root(), nullptr);
    EXPECT_EQ(file.FileName(), "");
  }
}

TEST_F(ModelFileTest, LoadOnANodeLeavesItAsItWasWhenTheStreamIsDamaged) {
  Record a, b;
  std::strcpy(a.name, "kept?");
  auto bytes = Chain({a, b});
  // Cuts the second record's continuation word in half. The first record is complete, so a loader
  // that filled the node as it read would already have renamed it "kept?".
  bytes.erase(bytes.end() - 2, bytes.end());
  TKorvane3DObject node;
  node.SetName("before");
  TMemoryStream stream(bytes);
  EXPECT_THROW(node.Load(nullptr, stream, "mem"), EKv3DFile);
  EXPECT_EQ(node.Name(), "before");
  EXPECT_EQ(node.Next(), nullptr);
}

TEST_F(ModelFileTest, SaveFailuresRaiseTheSaveMessage) {
  auto saveMessage = [](const std::string& name) {
    return std::string(EKv3DFile::Prefix) + Msg::SaveFailed + name;
  };
  auto expectRefused = [&](const TKorvane3DFile& file, const std::string& name) {
    try {
      file.SaveFile(name);
      ADD_FAILURE() << "saved " << name;
    } catch (const EKv3DFile& e) {
      EXPECT_EQ(e.Message(), saveMessage(name));
    }
  };
  // No root: nothing is written, an existing file stays.
  TKorvane3DFile none;
  const std::string existing = Write("existing.kvx", {1, 2, 3});
  expectRefused(none, existing);
  // The extra parentheses keep the commas in the braces from being taken as macro argument
  // separators.
  EXPECT_EQ(Read(existing), (std::vector<std::uint8_t>{1, 2, 3}));

  TKorvane3DFile file;
  file.LoadFile(nullptr, Write("one.kvx", Chain({Record{}})));
  expectRefused(file, (dir_ / "no-such-folder" / "x.kvx").string());
  expectRefused(file, dir_.string());  // a folder
  // Makes the next file creation fail, although the folder itself can be written to.
  kvplatform::FailNext("file.Create");
  expectRefused(file, (dir_ / "injected.kvx").string());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "injected.kvx"));
  // A device is not replaced by a file.
  if (std::filesystem::exists("/dev/full")) {
    expectRefused(file, "/dev/full");
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
  }
  // A failed write (a full disk) keeps the previous file whole and leaves nothing beside it;
  // through a link, the file it names is replaced and the link stays.
  kvplatform::FailNext("file.Write");
  expectRefused(file, existing);
  EXPECT_EQ(Read(existing), (std::vector<std::uint8_t>{1, 2, 3}));
  const auto link = dir_ / "link.kvx";
  std::filesystem::create_symlink(existing, link);
  // The injected write failure was used up by the refused save above, so this one goes through,
  // and existing.kvx grows from 3 bytes to one empty record of 380.
  file.SaveFile(link.string());
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(Read(existing).size(), 380u);
  // Counting the entries exposes a temporary file left behind by any of the saves, whatever its
  // name.
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_)) entries += e.exists() ? 1 : 0;
  EXPECT_EQ(entries, 3);  // existing.kvx, one.kvx, link.kvx
}

TEST_F(ModelFileTest, ChildrenAreNotSavedAndLongChainsNeedNoDeepStack) {
  auto root = std::make_unique<TKorvane3DObject>();
  root->AddChild(std::make_unique<TKorvane3DObject>());
  TMemoryStream one;
  root->Save(one);
  EXPECT_EQ(one.Bytes().size(), 380u);
  // 200,000 records: loading, saving and freeing walk the chain without recursion.
  std::vector<std::uint8_t> many(380 * 200000, 0);
  // Zeroed bytes already form valid empty records, so only the continuation words need setting.
  // The bound i + 1 leaves the last one at 0, which ends the chain.
  for (std::size_t i = 0; i + 1 < 200000; ++i) Poke32(many, 380 * i + 376, 1);
  // A local, so the whole chain is freed when the test returns; one nested destructor call per
  // record could exhaust the stack there.
  TKorvane3DObject head;
  TMemoryStream in(many);
  head.Load(nullptr, in);
  TMemoryStream out;
  head.Save(out);
  EXPECT_EQ(out.Bytes(), many);
}

}  // namespace
