// _NSGetExecutablePath answers the path a test set.
#include <cstring>

#include "sim/macos_frameworks/state.hpp"

extern "C" int _NSGetExecutablePath(char* buf, uint32_t* bufsize) {
  const std::string path = korvane::sim::frameworks::executable_path();
  const auto needed = static_cast<uint32_t>(path.size() + 1);
  if (!bufsize) return -1;
  if (!buf || *bufsize < needed) {
    *bufsize = needed;
    return -1;
  }
  std::memcpy(buf, path.c_str(), needed);
  return 0;
}
