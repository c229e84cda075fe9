#pragma once
// The application handle as the backend sees it: named events with a JSON payload, sent to every
// page of the application. Safe to call from any thread; events arrive in the order sent.
#include <string>

namespace korvane {

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(const std::string& event, const std::string& payload_json) = 0;
};

}  // namespace korvane
