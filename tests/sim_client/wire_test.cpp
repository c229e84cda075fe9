// The pieces of the process deployment that need no process: framing, the binary messages and
// the desktop directory.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include <gtest/gtest.h>

#include "platform/sim_client/desktop_dir.hpp"
#include "platform/sim_client/wire.hpp"

namespace korvane::sim_client {
namespace {

TEST(FrameReader, SplitsFramesAcrossReadsAndRefusesOversizedOnes) {
  FrameReader reader;
  std::string two = frame_header(3) + "abc" + frame_header(0) + frame_header(2) + "xy";
  // Byte by byte: nothing until a frame is whole, then each frame once, in order.
  std::vector<std::string> got;
  for (char c : two) {
    reader.append(&c, 1);
    for (;;) {
      auto next = reader.next();
      ASSERT_TRUE(next);
      if (!*next) break;
      got.push_back(**next);
    }
  }
  EXPECT_EQ(got, (std::vector<std::string>{"abc", "", "xy"}));

  FrameReader big;
  std::string header = frame_header(kMaxFrame + 1);
  big.append(header.data(), header.size());
  EXPECT_FALSE(big.next());
}

TEST(WireValue, EveryKindSurvivesTheTrip) {
  const std::vector<WireValue> values = {
      WireValue{},
      WireValue{std::string("Gift \"in kind\" \xE2\x80\x94 caf\xC3\xA9\n")},
      WireValue{std::string()},
      WireValue{std::int64_t{-9007199254740993}},
      WireValue{0.1},
      WireValue{true},
      WireValue{false},
      WireValue{platform::Point{140.5, -210}},
      WireValue{platform::Size{80, 20.25}},
      WireValue{std::vector<std::uint64_t>{1, 18446744073709551615ull}},
      WireValue{std::vector<std::uint64_t>{}},
      WireValue{platform::OtherValue{}},
      WireValue{-std::numeric_limits<double>::infinity()},
      WireValue{platform::Size{std::numeric_limits<double>::infinity(), 1}},
  };
  MessageWriter out;
  for (const auto& value : values) out.value(value);
  out.value(WireValue{std::numeric_limits<double>::quiet_NaN()});
  MessageReader in(out.bytes());
  for (const auto& value : values) EXPECT_EQ(in.value(), value);
  auto nan = in.value();
  ASSERT_TRUE(std::holds_alternative<double>(nan));
  EXPECT_TRUE(std::isnan(std::get<double>(nan)));
  EXPECT_TRUE(in.done());
}

TEST(MessageReader, ABadOrShortMessageReadsAsBadAndAsksForNoMemory) {
  auto bytes = [](auto write) {
    MessageWriter out;
    write(out);
    return out.take();
  };
  const std::vector<std::string> bad = {
      "",                                                               // nothing at all
      bytes([](MessageWriter& o) { o.u8(42); }),                        // no such type
      bytes([](MessageWriter& o) { o.u8(4).u8(2); }),                   // a boolean of 2
      bytes([](MessageWriter& o) { o.u8(1).u32(5).u8('a'); }),          // a text cut short
      bytes([](MessageWriter& o) { o.u8(5).f64(1); }),                  // half a point
      bytes([](MessageWriter& o) { o.u8(7).u32(0xffffffffu).u64(1); }),  // four billion ids
  };
  for (const auto& message : bad) {
    MessageReader in(message);
    (void)in.value();
    EXPECT_FALSE(in.ok()) << message.size();
    // Once bad, every further field reads as zero.
    EXPECT_EQ(in.u64(), 0u);
    EXPECT_FALSE(in.done());
  }
  // A message with bytes left over is read but not done.
  const std::string longer = bytes([](MessageWriter& o) { o.value(WireValue{true}).u8(0); });
  MessageReader in(longer);
  EXPECT_EQ(in.value(), WireValue{true});
  EXPECT_TRUE(in.ok());
  EXPECT_FALSE(in.done());
  EXPECT_TRUE(is_binary(bytes([](MessageWriter& o) { o.u8(static_cast<std::uint8_t>(AxOp::App)); })));
  EXPECT_FALSE(is_binary(R"({"op":"screen"})"));
}

class DesktopDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/ksr-dir.XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    base_ = name;
    const char* old = std::getenv("KORVANE_SIM_DIR");
    if (old) old_ = old;
  }
  void TearDown() override {
    if (old_) ::setenv("KORVANE_SIM_DIR", old_->c_str(), 1);
    else ::unsetenv("KORVANE_SIM_DIR");
    std::filesystem::remove_all(base_);
  }
  std::filesystem::path base_;
  std::optional<std::string> old_;
};

TEST_F(DesktopDirectory, IsCreatedPrivateAndRefusedWhenOthersMayWriteIntoIt) {
  auto fresh = base_ / "desktop";
  ::setenv("KORVANE_SIM_DIR", fresh.c_str(), 1);
  auto opened = open_desktop();
  ASSERT_TRUE(opened) << opened.error();
  struct stat st {};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  for (mode_t mode : {0770, 0707, 0777}) {
    ASSERT_EQ(::chmod(fresh.c_str(), mode), 0);
    EXPECT_FALSE(open_desktop()) << std::oct << mode;
  }
  // A link to a directory is not the directory: someone else could repoint it.
  ASSERT_EQ(::chmod(fresh.c_str(), 0700), 0);
  auto link = base_ / "link";
  std::filesystem::create_directory_symlink(fresh, link);
  ::setenv("KORVANE_SIM_DIR", link.c_str(), 1);
  EXPECT_FALSE(open_desktop());
}

TEST_F(DesktopDirectory, TrustIsGrantedFromItsTimeOn) {
  TrustState state;
  EXPECT_FALSE(read_trust(base_).trusted_at(epoch_ms()));  // never granted
  state.grant_delay_ms = 1500;
  state.granted_at_ms = 1'000'000;
  ASSERT_TRUE(write_trust(base_, state));
  TrustState back = read_trust(base_);
  EXPECT_EQ(back.grant_delay_ms, 1500);
  EXPECT_FALSE(back.trusted_at(999'999));
  EXPECT_TRUE(back.trusted_at(1'000'000));
}

}  // namespace
}  // namespace korvane::sim_client
