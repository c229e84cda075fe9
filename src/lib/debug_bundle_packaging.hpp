#pragma once
// Packs a run's bundle directory, with the page's own files and a copy of the log, into the zip
// archive the user chose.
#include <string>

#include "platform/platform.hpp"
#include "support/result.hpp"

namespace korvane::lib {

struct BundleFiles {
  std::string bundle_dir;  // empty: make a fresh "manual-" directory
  std::string frontend_log_json;
  std::string guide_json;
  std::string metadata_json;
  std::string dest_zip_path;
};

// Answers the archive path exactly as given, or the failure text.
Result<std::string> package_debug_bundle(platform::Platform& platform, const BundleFiles& files);

}  // namespace korvane::lib
