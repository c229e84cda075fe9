#pragma once
// Every operation that can fail answers either its value or a message text; callers pass the
// message up unchanged. tl::expected gives that shape today and std::expected later.
#include <string>
#include <utility>

#include <tl/expected.hpp>

namespace korvane {

template <class T = void>
using Result = tl::expected<T, std::string>;

inline tl::unexpected<std::string> fail(std::string message) {
  return tl::unexpected<std::string>(std::move(message));
}

}  // namespace korvane
