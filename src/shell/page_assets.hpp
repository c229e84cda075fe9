#pragma once
// Where the page's files come from: the copy embedded in the executable, or a directory for page
// development. Requests name a path below the page root; nothing outside that root is served.
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/embedded_assets.hpp"
#include "support/result.hpp"

namespace korvane::shell {

struct PageFile {
  std::string content;
  std::string mime_type;
};

class PageAssets {
 public:
  virtual ~PageAssets() = default;
  // `path` is the URL path of a request ("/index.html", "styles.css", "/"); an empty path or a
  // bare "/" means the start page. Fails when the file does not exist or the path leaves the root.
  virtual Result<PageFile> load(std::string_view path) const = 0;
};

std::unique_ptr<PageAssets> embedded_page_assets(std::span<const PackedAsset> assets);
std::unique_ptr<PageAssets> directory_page_assets(std::filesystem::path root);

// "/a/b%20c.js?x#y" -> "a/b c.js"; fails on "..", "." segments, NUL bytes and bad escapes.
Result<std::string> normalise_page_path(std::string_view url_path);
// The MIME type by file name extension; "application/octet-stream" when unknown.
std::string mime_type_for(std::string_view name);

}  // namespace korvane::shell
