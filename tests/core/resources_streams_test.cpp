/*
 * Checks how resources are found by type and name, and how streams read them, files and memory.
 * Lookups go from a type and a name to bytes, and the loader under test tries the resources first
 * and then a file of that name. Tests that need files run inside a scratch folder made the current
 * directory, so they can use bare relative names.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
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
  // The length of "embedded tune bytes", with no terminating zero counted.
  EXPECT_EQ(s.Size(), 19);
  EXPECT_THROW(TResourceStream("MIDI", "nothing"), EResNotFound);
  // A resource stream can only be read, so even one byte is refused with an exception.
  EXPECT_THROW(s.Write("x", 1), Exception);
}

TEST(Resources, RuntimeRegistrationReplacesAndUnregisters) {
  {
    // The registration lasts as long as this object: leaving the block removes it, which the
    // lookup after the block relies on.
    kvplatform::OwnedResource r("WAVE", "shot", {1, 2, 3});
    EXPECT_EQ(kvplatform::FindResource("wave", "SHOT")->size(), 3u);
  }
  EXPECT_FALSE(kvplatform::FindResource("WAVE", "shot").has_value());
}

// Gives each test a folder of its own as the current directory, and removes it with its contents
// afterwards.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("kvcore-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    // Remembered before the switch, since TearDown has to return there.
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    // Leave the folder before deleting it, or the process would be left with a current directory
    // that is gone.
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  // The temporary stream is closed at the end of the statement, so the text can be read by the
  // next one.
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
  // From position 6 just four bytes are left. The read after it, at the end, answers 0 and raises
  // nothing.
  EXPECT_EQ(f.Read(buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "6789");
  EXPECT_EQ(f.Read(buf, 4), 0);
  f.Seek(-3, TSeekOrigin::soEnd);
  // ReadBuffer takes the whole count or raises: from position 7 three bytes are left, and four are
  // asked for.
  EXPECT_THROW(f.ReadBuffer(buf, 4), EReadError);
  EXPECT_THROW(TFileStream("absent.bin"), EFOpenError);
  std::filesystem::create_directory("folder");
  EXPECT_THROW(TFileStream("folder"), EFOpenError);  // opens, but is no file to read
  EXPECT_EQ(kvplatform::OpenResourceThenFile("MIDI", "folder"), nullptr);
  // EXPECT_THROW drops the exception, so the folder is opened once more to look at the message.
  try {
    TFileStream dir("folder");
  } catch (const EFOpenError& e) {
    EXPECT_NE(e.Message().find("Is a directory"), std::string::npos) << e.Message();
  }
}

TEST_F(TempDir, ANamedPipeIsRefusedWithoutWaitingForAWriter) {
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  // Opening a pipe to read normally blocks until a writer comes. The open therefore gets a thread
  // of its own, which launch::async guarantees, and the test can give up waiting for it.
  auto opened = std::async(std::launch::async, [] {
    try {
      TFileStream f("pipe");
      return std::string("opened");
    } catch (const EFOpenError& e) {
      return e.Message();
    }
  });
  if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Give the blocked open its writer, so the test ends instead of hanging.
    const int fd = ::open("pipe", O_WRONLY | O_NONBLOCK);
    opened.wait();
    // A non-blocking open for writing fails with -1 when nobody is reading the pipe, and then
    // there is nothing to close.
    if (fd >= 0) ::close(fd);
    FAIL() << "opening a named pipe waited for a writer";
  }
  EXPECT_EQ(opened.get(), "Cannot open file \"pipe\". Not a regular file");
  EXPECT_EQ(kvplatform::OpenResourceThenFile("WAVE", "pipe"), nullptr);
}

TEST(MemoryStream, WritesGrowAndSeeksClampAtZero) {
  TMemoryStream m;
  m.Write("abc", 3);
  m.Seek(1, TSeekOrigin::soBeginning);
  // Writing three bytes at position 1 overwrites "bc" and adds one byte, so "abc" becomes "aXYZ"
  // with size 4.
  m.Write("XYZ", 3);
  EXPECT_EQ(m.Size(), 4);
  // From position 4, ten back would be -6. The result is 0, and the text is then read from there.
  EXPECT_EQ(m.Seek(-10, TSeekOrigin::soCurrent), 0);
  EXPECT_EQ(ReadString(m), "aXYZ");
}

}  // namespace
