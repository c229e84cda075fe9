#include <fmt/format.h>

#include "platform/processes.hpp"

namespace korvane::platform {

std::string ExitStatus::describe() const {
  return exited ? fmt::format("exit status: {}", code) : fmt::format("signal: {}", signal);
}

}  // namespace korvane::platform
