#include "shell/bridge.hpp"

#include <fmt/format.h>
#include <rapidjson/document.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <optional>
#include <vector>

#include "shell/app_config.hpp"
#include "shell/url_policy.hpp"
#include "support/json_parse.hpp"
#include "support/json_text.hpp"
#include "support/logging.hpp"

namespace korvane::shell {
namespace {

std::string write_json(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

// An event around a payload already rewritten by json::compact.
std::string event_around(std::string_view event, std::string_view compact_payload) {
  return fmt::format(R"({{"event":{},"payload":{}}})", json::quote(event), compact_payload);
}

// The call id of a message refused for its nesting, so that its call can still be answered.
// Only an id before the deep part is found (the page script writes it first); the scan stops
// there, so it is as bounded as the refused read.
class CallIdScan : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, CallIdScan> {
 public:
  bool Default() {
    id_comes_next_ = false;
    return true;
  }
  bool Key(const char* str, rapidjson::SizeType length, bool) {
    id_comes_next_ = depth_ == 1 && std::string_view(str, length) == "id";
    return true;
  }
  bool Uint(unsigned u) { return Uint64(u); }
  bool Uint64(std::uint64_t u) {
    if (!id_comes_next_) return Default();
    id = u;
    return false;
  }
  bool StartObject() { return enter(); }
  bool StartArray() { return enter(); }
  bool EndObject(rapidjson::SizeType) { return leave(); }
  bool EndArray(rapidjson::SizeType) { return leave(); }

  std::optional<std::uint64_t> id;

 private:
  bool enter() {
    Default();
    return ++depth_ <= json::kMaxDepth;
  }
  bool leave() {
    --depth_;
    return Default();
  }
  std::size_t depth_ = 0;
  bool id_comes_next_ = false;
};

std::optional<std::uint64_t> call_id_before_the_deep_part(std::string_view message) {
  rapidjson::MemoryStream stream(message.data(), message.size());
  CallIdScan scan;
  rapidjson::Reader().Parse<rapidjson::kParseIterativeFlag>(stream, scan);
  return scan.id;
}

Result<std::string> optional_path_answer(const Result<std::optional<std::string>>& chosen) {
  if (!chosen) return fail(chosen.error());
  if (!*chosen) return json::null();
  return json::quote(**chosen);
}

Result<std::string> text_field(const rapidjson::Value& object, const char* key, std::string_view what) {
  auto it = object.FindMember(key);
  if (it == object.MemberEnd() || it->value.IsNull()) return std::string();
  if (!it->value.IsString()) return fail(fmt::format("invalid {}: `{}` must be a string", what, key));
  return std::string(it->value.GetString(), it->value.GetStringLength());
}

Result<std::vector<FileFilter>> filters_field(const rapidjson::Value& options, std::string_view what) {
  std::vector<FileFilter> filters;
  auto it = options.FindMember("filters");
  if (it == options.MemberEnd() || it->value.IsNull()) return filters;
  const std::string problem =
      fmt::format("invalid {}: `filters` must be a list of {{name, extensions}}", what);
  if (!it->value.IsArray()) return fail(problem);
  for (const auto& item : it->value.GetArray()) {
    if (!item.IsObject()) return fail(problem);
    auto name = text_field(item, "name", what);
    if (!name) return fail(name.error());
    FileFilter filter{*name, {}};
    auto ext = item.FindMember("extensions");
    if (ext == item.MemberEnd() || !ext->value.IsArray()) return fail(problem);
    for (const auto& e : ext->value.GetArray()) {
      if (!e.IsString()) return fail(problem);
      filter.extensions.emplace_back(e.GetString(), e.GetStringLength());
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

const rapidjson::Value& options_of(const rapidjson::Value& message) {
  static const rapidjson::Value kEmpty(rapidjson::kObjectType);
  auto it = message.FindMember("options");
  return it != message.MemberEnd() && it->value.IsObject() ? it->value : kEmpty;
}

}  // namespace

std::string answer_message(std::uint64_t id, const Result<std::string>& outcome) {
  if (outcome) {
    // One compact value with every number as written, so the page gets full precision.
    if (auto value = json::compact(*outcome)) {
      return fmt::format(R"({{"id":{},"ok":true,"value":{}}})", id, *value);
    }
    log::error(kShellLogTarget, "A command answered with text that is not JSON: {}", *outcome);
    return fmt::format(R"({{"id":{},"ok":false,"error":{}}})", id,
                       json::quote("the command's answer is not valid JSON"));
  }
  return fmt::format(R"({{"id":{},"ok":false,"error":{}}})", id, json::quote(outcome.error()));
}

std::string event_message(std::string_view event, std::string_view payload_json) {
  auto payload = json::compact(payload_json);
  return event_around(event, payload ? *payload : json::null());
}

std::string delivery_script(std::string_view message_json) {
  // JSON is a subset of JavaScript except for the line and paragraph separators, which older
  // engines reject inside string literals; escape them.
  std::string script = "window.__korvaneReceive(";
  for (std::size_t i = 0; i < message_json.size(); ++i) {
    if (i + 2 < message_json.size() && static_cast<unsigned char>(message_json[i]) == 0xE2 &&
        static_cast<unsigned char>(message_json[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(message_json[i + 2]) == 0xA8 ||
         static_cast<unsigned char>(message_json[i + 2]) == 0xA9)) {
      script += static_cast<unsigned char>(message_json[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
      continue;
    }
    script += message_json[i];
  }
  script += ");";
  return script;
}

Bridge::Bridge(lib::Dispatcher& dispatcher, PageServices& services, PageSender send)
    : dispatcher_(dispatcher), services_(services), send_(std::move(send)) {}

void Bridge::answer(std::uint64_t id, const Result<std::string>& outcome) {
  send_(answer_message(id, outcome));
}

void Bridge::invoke(std::uint64_t id, const std::string& command, const std::string& args_json) {
  // The responder may outlive this call and run on another thread; it holds only the sender.
  PageSender send = send_;
  lib::DispatchOutcome outcome = dispatcher_.dispatch(
      command, args_json, [send, id](lib::Answer result) { send(answer_message(id, result)); });
  if (!outcome.handled()) answer(id, fail(outcome.message));
}

void Bridge::handle(std::string_view message) {
  rapidjson::Document doc;
  auto parsed = json::parse(doc, message);
  if (!parsed && parsed.error().kind == json::ParseFailure::Kind::TooDeep) {
    if (auto id = call_id_before_the_deep_part(message)) {
      answer(*id, fail("invalid bridge message: " + parsed.error().description));
    } else {
      log::warn(kShellLogTarget, "Ignored a page message {}", parsed.error().description);
    }
    return;
  }
  if (!parsed || !doc.IsObject()) {
    log::warn(kShellLogTarget, "Ignored a page message that is not a JSON object");
    return;
  }
  auto id_it = doc.FindMember("id");
  auto call_it = doc.FindMember("call");
  if (id_it == doc.MemberEnd() || !id_it->value.IsUint64()) {
    log::warn(kShellLogTarget, "Ignored a page message without a call id");
    return;
  }
  const std::uint64_t id = id_it->value.GetUint64();
  if (call_it == doc.MemberEnd() || !call_it->value.IsString()) {
    answer(id, fail("invalid bridge message: `call` must be a string"));
    return;
  }
  const std::string_view call(call_it->value.GetString(), call_it->value.GetStringLength());

  if (call == "invoke") {
    auto command = doc.FindMember("command");
    if (command == doc.MemberEnd() || !command->value.IsString()) {
      answer(id, fail("invalid bridge message: `command` must be a string"));
      return;
    }
    auto args = doc.FindMember("args");
    const std::string args_json =
        args == doc.MemberEnd() ? std::string("{}") : write_json(args->value);
    invoke(id, std::string(command->value.GetString(), command->value.GetStringLength()), args_json);
  } else if (call == "dialog.open") {
    const auto& options = options_of(doc);
    auto title = text_field(options, "title", "dialog options");
    auto filters = filters_field(options, "dialog options");
    if (!title) return answer(id, fail(title.error()));
    if (!filters) return answer(id, fail(filters.error()));
    answer(id, optional_path_answer(services_.open_file({*title, *filters})));
  } else if (call == "dialog.save") {
    const auto& options = options_of(doc);
    auto title = text_field(options, "title", "dialog options");
    auto default_path = text_field(options, "defaultPath", "dialog options");
    auto filters = filters_field(options, "dialog options");
    if (!title) return answer(id, fail(title.error()));
    if (!default_path) return answer(id, fail(default_path.error()));
    if (!filters) return answer(id, fail(filters.error()));
    answer(id, optional_path_answer(services_.save_file({*title, *default_path, *filters})));
  } else if (call == "clipboard.readText") {
    auto text = services_.read_clipboard_text();
    answer(id, text ? Result<std::string>(json::quote(*text)) : fail(text.error()));
  } else if (call == "opener.openUrl") {
    auto url = text_field(doc, "url", "URL");
    if (!url) return answer(id, fail(url.error()));
    if (!is_openable_url(*url)) {
      return answer(id, fail(fmt::format("opening {} is not allowed: only http, https, mailto and "
                                         "tel addresses may be opened",
                                         *url)));
    }
    auto opened = services_.open_url(*url);
    answer(id, opened ? Result<std::string>(json::null()) : fail(opened.error()));
  } else if (call == "app.getVersion") {
    answer(id, json::quote(kVersion));
  } else {
    answer(id, fail(fmt::format("unknown bridge call {}", call)));
  }
}

void PageEvents::emit(const std::string& event, const std::string& payload_json) {
  auto payload = json::compact(payload_json);
  if (!payload) {
    log::warn(kShellLogTarget, "Dropped event {}: its payload is not JSON", event);
    return;
  }
  send_(event_around(event, *payload));
}

}  // namespace korvane::shell
