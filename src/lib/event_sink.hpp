#pragma once
// The interface lives with the lowest module that sends events (the engine); the shell and the
// command-line front end implement it.
#include "support/event_sink.hpp"

namespace korvane::lib {
using EventSink = korvane::EventSink;
}  // namespace korvane::lib
