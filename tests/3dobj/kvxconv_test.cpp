// The converter as a user runs it: exit statuses and messages, --strict, outputs that a failure
// leaves as they were, and companion files replaced only with --force.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/kvxconv/samples.h"

namespace {

namespace fs = std::filesystem;

class KvxconvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("kvxconv-cli-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    kvxconv::WriteSamples(dir_.string());
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Runs kvxconv in the scratch folder; returns its exit status, its stderr in `err_`.
  int Run(const std::string& args) {
    const std::string command =
        "cd \"" + dir_.string() + "\" && \"" + KVXCONV + "\" " + args + " >/dev/null 2>stderr.txt";
    const int status = std::system(command.c_str());
    err_ = Text("stderr.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Text(const std::string& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void Put(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  fs::path dir_;
  std::string err_;
};

TEST_F(KvxconvTest, ExitStatusesAndMessages) {
  Put("warn.obj", "mtllib nothere.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  struct Case {
    const char* args;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"", 2, "missing INPUT OUTPUT"},
      {"pot.obj", 2, "give an INPUT and an OUTPUT file"},
      {"pot.obj out.txt", 2, "OUTPUT ends in .kvx, .obj or .glb"},
      {"pot.obj pot.obj", 2, "INPUT and OUTPUT are the same file"},
      {"missing.obj out.kvx", 1, "kvxconv: cannot read missing.obj: No such file or directory\n"},
      {"--strict warn.obj strict.kvx", 1, "kvxconv: file 'nothere.mtl' is not read"},
      {"warn.obj warned.kvx", 0, "kvxconv: warning: file 'nothere.mtl' is not read"},
      {"-q warn.obj quiet.kvx", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(Run(c.args), c.status);
    if (*c.message) {
      EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
    } else {
      EXPECT_EQ(err_, "");
    }
  }
  EXPECT_FALSE(fs::exists(dir_ / "strict.kvx"));
  EXPECT_TRUE(fs::exists(dir_ / "warned.kvx"));
}

TEST_F(KvxconvTest, AFailureLeavesThePreviousOutputAndCompanionsNeedForce) {
  ASSERT_EQ(Run("pot.obj pot.kvx"), 0) << err_;
  const std::string good = Text("pot.kvx");
  Put("broken.obj", "this is no model\n");
  EXPECT_EQ(Run("broken.obj pot.kvx"), 1);
  EXPECT_NE(err_.find("kvxconv: cannot read broken.obj: "), std::string::npos) << err_;
  EXPECT_EQ(Text("pot.kvx"), good);

  // Back to OBJ in a folder of its own: the texture comes along; a material library of the
  // same name with other content is kept unless --force.
  fs::create_directories(dir_ / "out");
  Put("out/back.mtl", "newmtl shared\n");
  EXPECT_EQ(Run("pot.kvx out/back.obj"), 1);
  EXPECT_NE(err_.find("out/back.mtl: a different file of that name exists (--force replaces it)"),
            std::string::npos)
      << err_;
  EXPECT_EQ(Text("out/back.mtl"), "newmtl shared\n");
  EXPECT_FALSE(fs::exists(dir_ / "out" / "back.obj"));
  EXPECT_EQ(Run("--force pot.kvx out/back.obj"), 0) << err_;
  EXPECT_NE(Text("out/back.mtl").find("map_Kd stripes.bmp"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir_ / "out" / "stripes.bmp"));
  // Converting again writes the same files, which need no --force.
  EXPECT_EQ(Run("pot.kvx out/back.obj"), 0) << err_;
  // GLB holds its texture; converted back, the texture arrives as a BMP beside the model file.
  EXPECT_EQ(Run("pot.kvx out/pot.glb"), 0) << err_;
  fs::create_directories(dir_ / "again");
  EXPECT_EQ(Run("out/pot.glb again/pot.kvx"), 0) << err_;
  EXPECT_TRUE(fs::exists(dir_ / "again" / "stripes.bmp"));
  EXPECT_EQ(Text("again/stripes.bmp"), Text("stripes.bmp"));
}

}  // namespace
