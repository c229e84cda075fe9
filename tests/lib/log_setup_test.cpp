// The log file of a front end: private, emptied at start unless another process writes it.
#include "lib/log_setup.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/logging.hpp"

namespace korvane {
namespace {
namespace fs = std::filesystem;

class ExecutableIn final : public platform::Paths {
 public:
  explicit ExecutableIn(fs::path dir) : dir_(std::move(dir)) {}
  std::optional<fs::path> executable_path() override { return dir_ / "korvane"; }

 private:
  fs::path dir_;
};

class LogSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/korvane-log-test-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    old_umask_ = ::umask(0);  // the loosest: the log must be private all the same
  }
  void TearDown() override {
    log::install({}, spdlog::level::info);  // lets the file go
    ::umask(old_umask_);
    fs::remove_all(dir_);
  }
  fs::path file() const { return dir_ / "korvane.log"; }
  void write(const std::string& text, mode_t mode) {
    std::ofstream(file(), std::ios::binary) << text;
    ::chmod(file().c_str(), mode);
  }
  std::string content() const {
    std::ifstream in(file(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  mode_t mode() const {
    struct stat st {};
    ::stat(file().c_str(), &st);
    return st.st_mode & 07777;
  }
  std::string first_line() const {
    return "[INFO] korvane_lib: Logging to \"" + file().string() + "\"\n";
  }

  fs::path dir_;
  mode_t old_umask_ = 0;
};

TEST_F(LogSetup, EmptiesTheFileAndTightensItsMode) {
  write("[INFO] korvane_lib: a line of the previous start\n", 0644);
  ExecutableIn paths(dir_);
  lib::setup_logging(paths, lib::kWindowLogFile);
  log::info(log::kLib, "one\ntwo");
  log::debug(log::kLib, "not written");
  EXPECT_EQ(content(), first_line() + "[INFO] korvane_lib: one\ntwo\n");
  EXPECT_EQ(mode(), 0600u);
}

TEST_F(LogSetup, ANewFileIsPrivateWhateverTheUmask) {
  ExecutableIn paths(dir_);
  lib::setup_logging(paths, lib::kWindowLogFile);
  EXPECT_EQ(content(), first_line());
  EXPECT_EQ(mode(), 0600u);
}

TEST_F(LogSetup, KeepsTheLinesOfAWriterThatHasTheFileOpen) {
  const std::string theirs = "[INFO] korvane_lib: Logging to \"theirs\"\n";
  write(theirs, 0600);
  // Another writer, as a front end keeps it: open, with a shared lock. The lock belongs to this
  // open of the file, so it stands for another process here.
  int other = ::open(file().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_SH), 0);

  ExecutableIn paths(dir_);
  lib::setup_logging(paths, lib::kWindowLogFile);
  const std::string later = "[INFO] korvane_lib: their later line\n";
  ASSERT_EQ(::write(other, later.data(), later.size()), static_cast<ssize_t>(later.size()));
  log::info(log::kLib, "mine");
  ::close(other);
  EXPECT_EQ(content(), theirs + first_line() + later + "[INFO] korvane_lib: mine\n");
}

}  // namespace
}  // namespace korvane
