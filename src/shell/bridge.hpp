#pragma once
// The page's side of the backend: decodes a message posted by the page script, routes it to the
// command dispatcher or a page service, and answers the call that sent it. Answers and events
// leave through one sender that keeps their order; the window's sender hands them to the main
// loop and runs them in the page.
//
// Page to backend, one JSON object per message:
//   {"id": 7, "call": "invoke", "command": "read_file", "args": {...}}
//   {"id": 8, "call": "dialog.open", "options": {"title": "...", "filters": [...]}}
//   {"id": 9, "call": "dialog.save", "options": {"title": "...", "defaultPath": "...", "filters": [...]}}
//   {"id": 10, "call": "clipboard.readText"}   {"id": 11, "call": "opener.openUrl", "url": "..."}
//   {"id": 12, "call": "app.getVersion"}
// Backend to page:
//   {"id": 7, "ok": true, "value": <JSON>}   {"id": 7, "ok": false, "error": "text"}
//   {"event": "automation-progress", "payload": <JSON>}
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lib/dispatcher.hpp"
#include "lib/event_sink.hpp"
#include "shell/page_services.hpp"

namespace korvane::shell {

// Takes a message for the page. Callable from any thread; messages reach the page in the order
// they were sent.
using PageSender = std::function<void(std::string message_json)>;

class Bridge {
 public:
  Bridge(lib::Dispatcher& dispatcher, PageServices& services, PageSender send);

  // One message from the page, on the main thread. The call it carries is answered through the
  // sender exactly once, now or later (a task command answers from its own thread).
  void handle(std::string_view message);

 private:
  void answer(std::uint64_t id, const Result<std::string>& outcome);
  void invoke(std::uint64_t id, const std::string& command, const std::string& args_json);

  lib::Dispatcher& dispatcher_;
  PageServices& services_;
  PageSender send_;
};

// The application handle given to the dispatcher: every event goes to the page via the sender.
class PageEvents final : public lib::EventSink {
 public:
  explicit PageEvents(PageSender send) : send_(std::move(send)) {}
  void emit(const std::string& event, const std::string& payload_json) override;

 private:
  PageSender send_;
};

// Message forms (exposed for the window and tests). `value_json` must be one JSON value; an
// invalid one turns the answer into a failure rather than breaking the page script.
std::string answer_message(std::uint64_t id, const Result<std::string>& outcome);
std::string event_message(std::string_view event, std::string_view payload_json);
// The script that hands a message to the page's bridge script.
std::string delivery_script(std::string_view message_json);

}  // namespace korvane::shell
