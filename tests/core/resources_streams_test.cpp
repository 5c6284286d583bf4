#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/core/exception.h"
#include "platform/core/resources.h"
#include "platform/core/streams.h"

namespace {

std::string ReadString(TStream& s) {
  auto bytes = s.ReadAll();
  return std::string(bytes.begin(), bytes.end());
}

TEST(Resources, EmbeddedAtBuildTimeAndFoundWithoutRegardToCase) {
  for (const char* name : {"Tune", "TUNE", "tune", "tUnE"}) {
    auto r = kvplatform::FindResource("midi", name);
    ASSERT_TRUE(r.has_value()) << name;
    EXPECT_EQ(std::string(r->begin(), r->end()), "embedded tune bytes");
  }
  auto ball = kvplatform::FindResource(kvplatform::kResourceBitmap, "ball");
  ASSERT_TRUE(ball.has_value());
  EXPECT_EQ(ball->size(), 4u);
  EXPECT_EQ((*ball)[3], 0xFF);
  EXPECT_FALSE(kvplatform::FindResource("WAVE", "Tune").has_value());  // type matters
  EXPECT_FALSE(kvplatform::FindResource("MIDI", "Tun").has_value());
}

TEST(Resources, ResourceStreamRaisesWhenAbsent) {
  TResourceStream s("MIDI", "TUNE");
  EXPECT_EQ(s.Size(), 19);
  EXPECT_THROW(TResourceStream("MIDI", "nothing"), EResNotFound);
  EXPECT_THROW(s.Write("x", 1), Exception);
}

TEST(Resources, RuntimeRegistrationReplacesAndUnregisters) {
  {
    kvplatform::OwnedResource r("WAVE", "shot", {1, 2, 3});
    EXPECT_EQ(kvplatform::FindResource("wave", "SHOT")->size(), 3u);
  }
  EXPECT_FALSE(kvplatform::FindResource("WAVE", "shot").has_value());
}

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("kvcore-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  void Write(const std::string& name, const std::string& text) { std::ofstream(name) << text; }
  std::filesystem::path dir_, old_;
};

TEST_F(TempDir, LoadersTakeTheResourceBeforeAFileOfTheSameName) {
  Write("Tune", "file bytes");
  Write("other.mid", "other file");
  auto s = kvplatform::OpenResourceThenFile("MIDI", "tune");
  ASSERT_TRUE(s);
  EXPECT_EQ(ReadString(*s), "embedded tune bytes");
  auto f = kvplatform::OpenResourceThenFile("MIDI", "other.mid");
  ASSERT_TRUE(f);
  EXPECT_EQ(ReadString(*f), "other file");
  EXPECT_EQ(kvplatform::OpenResourceThenFile("MIDI", "missing.mid"), nullptr);
}

TEST_F(TempDir, FileStreamReadsSeeksAndRefusesMissingFiles) {
  Write("data.bin", "0123456789");
  TFileStream f("data.bin");
  EXPECT_EQ(f.Size(), 10);
  char buf[4] = {};
  f.SetPosition(6);
  EXPECT_EQ(f.Read(buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "6789");
  EXPECT_EQ(f.Read(buf, 4), 0);
  f.Seek(-3, TSeekOrigin::soEnd);
  EXPECT_THROW(f.ReadBuffer(buf, 4), EReadError);
  EXPECT_THROW(TFileStream("absent.bin"), EFOpenError);
  std::filesystem::create_directory("folder");
  EXPECT_THROW(TFileStream("folder"), EFOpenError);  // opens, but is no file to read
  EXPECT_EQ(kvplatform::OpenResourceThenFile("MIDI", "folder"), nullptr);
}

TEST(MemoryStream, WritesGrowAndSeeksClampAtZero) {
  TMemoryStream m;
  m.Write("abc", 3);
  m.Seek(1, TSeekOrigin::soBeginning);
  m.Write("XYZ", 3);
  EXPECT_EQ(m.Size(), 4);
  EXPECT_EQ(m.Seek(-10, TSeekOrigin::soCurrent), 0);
  EXPECT_EQ(ReadString(m), "aXYZ");
}

}  // namespace
