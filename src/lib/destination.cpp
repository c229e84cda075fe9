#include "lib/destination.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "support/file_io.hpp"

namespace korvane::lib {

Result<std::filesystem::path> replaceable_destination(const std::string& text) {
  if (auto ok = files::check_no_nul(text); !ok) return fail(ok.error());
  if (text.empty()) return fail(std::string("no path was given"));
  std::error_code ec;
  std::filesystem::path dest = std::filesystem::absolute(std::filesystem::path(text), ec);
  if (ec) return fail(ec.message());
  if (!dest.has_filename()) return fail(std::string("it is a directory"));
  struct stat there {};
  if (::lstat(dest.c_str(), &there) == 0) {
    if (S_ISDIR(there.st_mode)) return fail(std::string("it is a directory"));
    if (S_ISLNK(there.st_mode)) return fail(std::string("it is a symbolic link"));
    if (!S_ISREG(there.st_mode)) return fail(std::string("it is not a regular file"));
  } else if (errno != ENOENT && errno != ENOTDIR) {
    return fail(std::strerror(errno));
  }
  return dest;
}

}  // namespace korvane::lib
