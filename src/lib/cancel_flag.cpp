#include "lib/cancel_flag.hpp"

namespace korvane::lib {

std::atomic<bool> CANCEL_FLAG{false};

}  // namespace korvane::lib
