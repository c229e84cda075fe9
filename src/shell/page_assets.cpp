#include "shell/page_assets.hpp"

#include <zlib.h>

#include <fmt/format.h>

#include <fstream>
#include <iterator>
#include <system_error>

#include "shell/app_config.hpp"

namespace korvane::shell {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class EmbeddedAssets final : public PageAssets {
 public:
  explicit EmbeddedAssets(std::span<const PackedAsset> assets) : assets_(assets) {}

  Result<PageFile> load(std::string_view path) const override {
    auto name = normalise_page_path(path);
    if (!name) return fail(name.error());
    for (const PackedAsset& asset : assets_) {
      if (asset.name != *name) continue;
      std::string content(asset.size, '\0');
      uLongf size = static_cast<uLongf>(asset.size);
      const int rc = uncompress(reinterpret_cast<Bytef*>(content.data()), &size, asset.data,
                                static_cast<uLong>(asset.packed_size));
      if (rc != Z_OK || size != asset.size) {
        return fail(fmt::format("embedded page file {} is damaged (zlib error {})", *name, rc));
      }
      return PageFile{std::move(content), mime_type_for(*name)};
    }
    return fail(fmt::format("no page file {}", *name));
  }

 private:
  std::span<const PackedAsset> assets_;
};

class DirectoryAssets final : public PageAssets {
 public:
  explicit DirectoryAssets(std::filesystem::path root) : root_(std::move(root)) {}

  Result<PageFile> load(std::string_view path) const override {
    auto name = normalise_page_path(path);
    if (!name) return fail(name.error());
    // The normalised name has no "." or ".." segments, so it stays below the root.
    const std::filesystem::path file = root_ / std::filesystem::path(*name);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
      return fail(fmt::format("no page file {}", file.string()));
    }
    std::ifstream in(file, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || !in.is_open()) return fail(fmt::format("cannot read page file {}", file.string()));
    return PageFile{std::move(content), mime_type_for(*name)};
  }

 private:
  std::filesystem::path root_;
};

}  // namespace

Result<std::string> normalise_page_path(std::string_view url_path) {
  url_path = url_path.substr(0, url_path.find_first_of("?#"));
  std::string decoded;
  for (std::size_t i = 0; i < url_path.size(); ++i) {
    const char c = url_path[i];
    if (c != '%') {
      decoded += c;
      continue;
    }
    if (i + 2 >= url_path.size() || hex_value(url_path[i + 1]) < 0 || hex_value(url_path[i + 2]) < 0) {
      return fail(fmt::format("bad escape in page path {}", url_path));
    }
    decoded += static_cast<char>(hex_value(url_path[i + 1]) * 16 + hex_value(url_path[i + 2]));
    i += 2;
  }

  std::string out;
  std::size_t start = 0;
  while (start <= decoded.size()) {
    std::size_t end = decoded.find('/', start);
    if (end == std::string::npos) end = decoded.size();
    const std::string_view segment(decoded.data() + start, end - start);
    if (segment == "." || segment == ".." || segment.find('\0') != std::string_view::npos ||
        segment.find('\\') != std::string_view::npos) {
      return fail(fmt::format("page path {} leaves the page root", url_path));
    }
    if (!segment.empty()) {
      if (!out.empty()) out += '/';
      out += segment;
    }
    start = end + 1;
  }
  if (out.empty()) return std::string(kStartPage);
  return out;
}

std::string mime_type_for(std::string_view name) {
  const auto dot = name.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (ext == "html" || ext == "htm") return "text/html; charset=utf-8";
  if (ext == "js" || ext == "mjs") return "text/javascript; charset=utf-8";
  if (ext == "css") return "text/css; charset=utf-8";
  if (ext == "json") return "application/json; charset=utf-8";
  if (ext == "png") return "image/png";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "ico") return "image/x-icon";
  if (ext == "woff2") return "font/woff2";
  return "application/octet-stream";
}

std::unique_ptr<PageAssets> embedded_page_assets(std::span<const PackedAsset> assets) {
  return std::make_unique<EmbeddedAssets>(assets);
}

std::unique_ptr<PageAssets> directory_page_assets(std::filesystem::path root) {
  return std::make_unique<DirectoryAssets>(std::move(root));
}

}  // namespace korvane::shell
