#include "lib/debug_bundle_packaging.hpp"

#include <fcntl.h>
#include <stdlib.h>  // mkdtemp on glibc
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>  // mkdtemp on macOS

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "lib/archive_scratch.hpp"
#include "lib/destination.hpp"
#include "support/file_io.hpp"
#include "support/logging.hpp"
#include "support/unique_fd.hpp"
#include "support/utf8.hpp"

namespace korvane::lib {
namespace fs = std::filesystem;
namespace {

// A bundle holds typed personal data (names, addresses, amounts): only the user may read it.
constexpr mode_t kPrivateFile = 0600;

// In debug-bundles: the records of scratch directories in use, for removing those a killed
// process left behind.
constexpr const char* kScratchRecords = ".archive-scratch";

fs::path without_trailing_separator(fs::path path) {
  path = path.lexically_normal();
  return path.has_filename() ? path : path.parent_path();
}

bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The names this application gives bundle directories: a capture's stamp (seconds since the
// epoch, or "unknown" before it) and a manual save's ("manual-" and seconds, or "manual"), the
// latter with "-N" when an earlier one of the same second took the name.
bool is_bundle_name(std::string_view name) {
  if (name == "unknown" || name == "manual") return true;
  if (!name.starts_with("manual-")) return all_digits(name);
  name.remove_prefix(std::string_view("manual-").size());
  const std::size_t dash = name.find('-');
  if (dash == std::string_view::npos) return all_digits(name);
  return all_digits(name.substr(0, dash)) && all_digits(name.substr(dash + 1));
}

// A fresh manual bundle directory, claimed by making it: a second one made in the same second
// gets "-2", a third "-3", and so on, so that no two calls ever share one.
Result<fs::path> claim_manual_dir(const fs::path& base, const std::string& name) {
  if (auto made = files::make_private_directory(base); !made) {
    return fail(fmt::format("Cannot create bundle dir '{}': {}", utf8::lossy(base.string()),
                            made.error()));
  }
  constexpr int kMostSameSecond = 1000;
  for (int n = 1; n <= kMostSameSecond; ++n) {
    const fs::path dir = base / (n == 1 ? name : fmt::format("{}-{}", name, n));
    if (::mkdir(dir.c_str(), 0700) == 0) return dir;
    if (errno != EEXIST) {
      return fail(fmt::format("Cannot create bundle dir '{}': {}", utf8::lossy(dir.string()),
                              std::strerror(errno)));
    }
  }
  return fail(fmt::format("Cannot create bundle dir '{}': every name is taken",
                          utf8::lossy((base / name).string())));
}

// Holds the bundle directory for one packaging at a time, across threads and processes: the
// page's files, the log's copy and the archive then all come from one call. A second call
// waits for the first (a packaging lasts as long as zip does).
Result<UniqueFd> lock_bundle_dir(const fs::path& bundle) {
  UniqueFd fd(::open(bundle.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    return fail(fmt::format("Cannot lock bundle dir '{}': {}", utf8::lossy(bundle.string()),
                            std::strerror(errno)));
  }
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return fd;
  if (errno == EWOULDBLOCK) {
    log::info(log::kLib, "package_debug_bundle: waiting for another packaging of '{}'",
              utf8::lossy(bundle.string()));
  }
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) {
      return fail(fmt::format("Cannot lock bundle dir '{}': {}", utf8::lossy(bundle.string()),
                              std::strerror(errno)));
    }
  }
  return fd;
}

// The directory to pack: one this application made, or a fresh manual one. Any other directory
// is refused, so that a page cannot have files written into, or archived from, elsewhere.
Result<fs::path> choose_bundle_dir(platform::Platform& platform, const std::string& bundle_dir) {
  if (auto ok = files::check_no_nul(bundle_dir); !ok) {
    return fail("Cannot use bundle dir: " + ok.error());
  }
  auto bundles = platform.paths.debug_bundles_directory();
  if (!bundles) return fail("Cannot determine debug-bundles base dir");
  const fs::path base = without_trailing_separator(*bundles);
  if (bundle_dir.empty()) {
    auto since_epoch = platform.clock.wall_now().time_since_epoch();
    return claim_manual_dir(
        base, since_epoch.count() < 0
                  ? std::string("manual")
                  : fmt::format("manual-{}",
                                std::chrono::duration_cast<std::chrono::seconds>(since_epoch)
                                    .count()));
  }
  const fs::path given = without_trailing_separator(bundle_dir);
  if (given.parent_path() != base || !is_bundle_name(given.filename().native())) {
    return fail(fmt::format("Cannot use bundle dir '{}': only the application's own bundle "
                            "directories in '{}' can be packed",
                            utf8::lossy(bundle_dir), utf8::lossy(base.string())));
  }
  return given;
}

// The application log as it is now; a bundle without it is still worth sending.
void snapshot_log(platform::Platform& platform, const fs::path& bundle) {
  auto dir = platform.paths.log_directory();
  if (!dir) return;
  const fs::path log_file = *dir / "korvane.log";
  std::error_code ec;
  if (!fs::exists(log_file, ec)) return;
  // Never through a symlink planted at its name, which could bring any file of the user's
  // into an archive meant for support.
  auto log_text = files::read_all(log_file, std::numeric_limits<std::size_t>::max(),
                                  files::FinalLink::refuse);
  auto copied = log_text ? files::replace_file(bundle / "korvane.log", *log_text, kPrivateFile)
                         : Result<>(fail(log_text.error()));
  if (!copied) log::warn(log::kLib, "package_debug_bundle: log snapshot failed: {}", copied.error());
}

// zip reads -x patterns with wildcards; a backslash makes the next character plain, and a
// leading '-' would be read as an option.
std::string zip_literal_pattern(const std::string& name) {
  std::string pattern;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\' || (i == 0 && c == '-')) {
      pattern.push_back('\\');
    }
    pattern.push_back(c);
  }
  return pattern;
}

// The destination's entry name within the bundle directory, when it lies inside it (through
// symlinks too): zip there must neither archive an earlier archive nor see our scratch.
std::optional<std::string> name_inside(const fs::path& bundle, const fs::path& dest) {
  std::error_code ec;
  const fs::path base = fs::canonical(bundle, ec);
  if (ec) return std::nullopt;
  const fs::path folder = fs::canonical(dest.parent_path(), ec);
  if (ec) return std::nullopt;
  const fs::path relative = folder.lexically_relative(base);
  if (relative.empty() || *relative.begin() == "..") return std::nullopt;
  return (relative / dest.filename()).lexically_normal().string();
}

// Packs the bundle into exactly `dest_text`, which may name nothing yet or a regular file to
// replace. zip writes a new archive in a locked scratch directory of mode 0700 (under a name with
// ".zip", so zip never adds one of its own), which is made 0600 and then renamed onto the
// destination: the archive is never readable by others, and an archive already there is
// replaced, not updated. What zip says goes to the log.
Result<> write_archive(platform::Platform& platform, const fs::path& bundle,
                       const std::string& dest_text) {
  const auto refuse = [&dest_text](const std::string& cause) {
    return fail(fmt::format("Cannot write archive '{}': {}", utf8::lossy(dest_text), cause));
  };
  if (auto ok = files::check_no_nul(dest_text); !ok) return fail("Cannot write archive: " + ok.error());
  // zip runs inside the bundle directory, so a relative destination is taken from where we
  // stand, not from there.
  auto checked = replaceable_destination(dest_text);
  if (!checked) return refuse(checked.error());
  const fs::path dest = std::move(*checked);

  if (auto made = files::make_directories(dest.parent_path()); !made) {
    return fail(fmt::format("Cannot create destination dir: {}", made.error()));
  }

  // The scratch stands beside the destination (a rename stays on one file system), or, for a
  // destination inside the bundle, beside the bundle, where zip does not look.
  const std::optional<std::string> inside = name_inside(bundle, dest);
  const fs::path bundles = bundle.parent_path();
  auto scratch =
      ArchiveScratch::make_in(inside ? bundles : dest.parent_path(), bundles / kScratchRecords);
  if (!scratch) return refuse(scratch.error());
  const fs::path archive = scratch->path() / "bundle.zip";

  std::vector<std::string> args = {"-r", archive.string(), "."};
  // Scratch directories that an older version left in the bundle, and an earlier archive at
  // the destination, are not part of it.
  for (const std::string& pattern :
       {std::string(kScratchPrefix) + "*", "*/" + std::string(kScratchPrefix) + "*"}) {
    args.insert(args.end(), {"-x", pattern});
  }
  if (inside) args.insert(args.end(), {"-x", zip_literal_pattern(*inside)});

  platform::RunOptions options;
  options.working_directory = bundle;
  auto zipped = platform.processes.run("zip", args, options);
  if (!zipped) return fail(fmt::format("Failed to run zip: {}", zipped.error()));
  log::child_output(log::kLib, "zip", zipped->standard_output, zipped->standard_error);
  if (!zipped->status.success()) {
    return fail(fmt::format("zip failed (exit: {})", zipped->status.describe()));
  }
  if (::chmod(archive.c_str(), kPrivateFile) != 0) return refuse(std::strerror(errno));
  if (::rename(archive.c_str(), dest.c_str()) != 0) return refuse(std::strerror(errno));
  return {};
}

}  // namespace

Result<std::string> package_debug_bundle(platform::Platform& platform, const BundleFiles& files) {
  auto bundle = choose_bundle_dir(platform, files.bundle_dir);
  if (!bundle) return fail(bundle.error());

  // debug-bundles and the bundle itself: private whatever the umask, older ones tightened.
  for (const fs::path& dir : {bundle->parent_path(), *bundle}) {
    if (auto made = files::make_private_directory(dir); !made) {
      return fail(fmt::format("Cannot create bundle dir '{}': {}", utf8::lossy(bundle->string()),
                              made.error()));
    }
  }

  auto held = lock_bundle_dir(*bundle);
  if (!held) return fail(held.error());

  const std::pair<const char*, const std::string*> page_files[] = {
      {"frontend-log.json", &files.frontend_log_json},
      {"guide.json", &files.guide_json},
      {"metadata.json", &files.metadata_json},
  };
  for (const auto& [name, text] : page_files) {
    auto written = files::replace_file(*bundle / name, *text, kPrivateFile);
    if (!written) return fail(fmt::format("Cannot write {}: {}", name, written.error()));
  }

  snapshot_log(platform, *bundle);

  if (auto archived = write_archive(platform, *bundle, files.dest_zip_path); !archived) {
    return fail(archived.error());
  }
  return files.dest_zip_path;
}

}  // namespace korvane::lib
