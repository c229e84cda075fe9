// Serving the page's files: the embedded copy, a directory, and the paths a request may name.
#include "shell/page_assets.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <unistd.h>

#include "shell/url_policy.hpp"

namespace korvane::shell {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PagePath, NormalisesRequestPathsAndRefusesToLeaveTheRoot) {
  const std::vector<std::pair<std::string, std::string>> good = {
      {"", "index.html"},         {"/", "index.html"},
      {"/index.html", "index.html"}, {"styles.css?v=2#top", "styles.css"},
      {"/assets//app-icon.png", "assets/app-icon.png"}, {"/my%20file.js", "my file.js"},
  };
  for (const auto& [path, expected] : good) {
    auto name = normalise_page_path(path);
    ASSERT_TRUE(name) << path << ": " << name.error();
    EXPECT_EQ(*name, expected) << path;
  }
  for (const char* bad : {"/../secret", "/assets/../../x", "/%2e%2e/x", "/a/./b", "/bad%2", "/bad%zz",
                          "/a%00b", "/..%5cx"}) {
    EXPECT_FALSE(normalise_page_path(bad)) << bad;
  }
}

TEST(EmbeddedPage, HoldsTheFourPageFilesIdenticalToTheirSources) {
  auto assets = embedded_page_assets(packed_assets());
  for (const char* name : {"index.html", "main.js", "styles.css", "assets/app-icon.png"}) {
    SCOPED_TRACE(name);
    auto file = assets->load(std::string("/") + name);
    ASSERT_TRUE(file) << file.error();
    EXPECT_FALSE(file->content.empty());
    const auto source = std::filesystem::path(KORVANE_PAGE_SOURCE_DIR) / name;
    if (std::filesystem::exists(source)) {
      EXPECT_EQ(file->content, read_file(source));
    }
  }
  EXPECT_EQ(assets->load("/")->mime_type, "text/html; charset=utf-8");
  EXPECT_EQ(assets->load("/main.js")->mime_type, "text/javascript; charset=utf-8");
  EXPECT_EQ(assets->load("/styles.css")->mime_type, "text/css; charset=utf-8");
  EXPECT_EQ(assets->load("/assets/app-icon.png")->mime_type, "image/png");
  EXPECT_FALSE(assets->load("/missing.js"));
}

TEST(EmbeddedPage, ReportsADamagedAssetInsteadOfServingGarbage) {
  const unsigned char junk[] = {1, 2, 3, 4};
  const PackedAsset damaged[] = {{"index.html", junk, sizeof junk, 100}};
  auto file = embedded_page_assets(damaged)->load("/index.html");
  ASSERT_FALSE(file);
  EXPECT_NE(file.error().find("damaged"), std::string::npos);
}

TEST(DirectoryPage, ServesFilesBelowItsRootOnly) {
  const auto base = std::filesystem::temp_directory_path() / ("korvane_page_" + std::to_string(::getpid()));
  std::filesystem::create_directories(base / "page" / "assets");
  std::ofstream(base / "page" / "index.html") << "<p>dev</p>";
  std::ofstream(base / "page" / "assets" / "app-icon.png") << "png";
  std::ofstream(base / "secret.txt") << "secret";

  auto assets = directory_page_assets(base / "page");
  EXPECT_EQ(assets->load("/")->content, "<p>dev</p>");
  EXPECT_EQ(assets->load("/assets/app-icon.png")->content, "png");
  EXPECT_FALSE(assets->load("/../secret.txt"));
  EXPECT_FALSE(assets->load("/assets"));  // a directory is not a file
  EXPECT_FALSE(assets->load("/nothing.css"));
  std::filesystem::remove_all(base);
}

TEST(PageOrigin, RecognisesOnlyTheApplicationsOwnPage) {
  for (const char* own : {"app://korvane/index.html", "APP://Korvane/", "app://korvane", "app://korvane?x"}) {
    EXPECT_TRUE(is_own_page(own)) << own;
  }
  for (const char* other : {"app://korvane.example/", "app://korvane@evil/", "app://other/index.html",
                            "https://korvane/", "about:blank", "file:///app://korvane/", ""}) {
    EXPECT_FALSE(is_own_page(other)) << other;
  }
  EXPECT_EQ(page_url("index.html"), "app://korvane/index.html");
}

}  // namespace
}  // namespace korvane::shell
