#include <optional>
#include <string>

#include "automation/guide/guide.hpp"
#include "support/json_text.hpp"
#include "support/number_text.hpp"

namespace korvane::guide {
namespace {

// Builds one compact object: `,` between members, keys written as given.
class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out) : out_(out) { out_.push_back('{'); }
  ~ObjectWriter() { out_.push_back('}'); }
  ObjectWriter(const ObjectWriter&) = delete;
  ObjectWriter& operator=(const ObjectWriter&) = delete;

  std::string& key(std::string_view name) {
    if (!first_) out_.push_back(',');
    first_ = false;
    out_.push_back('"');
    out_ += name;
    out_ += "\":";
    return out_;
  }
  void text(std::string_view name, std::string_view value) { key(name) += json::quote(value); }
  void optional_text(std::string_view name, const std::optional<std::string>& value) {
    key(name) += value ? json::quote(*value) : json::null();
  }
  void raw(std::string_view name, std::string_view json_value) { key(name) += json_value; }

 private:
  std::string& out_;
  bool first_ = true;
};

template <class T, class WriteOne>
void write_list(std::string& out, const std::vector<T>& items, WriteOne write_one) {
  out.push_back('[');
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.push_back(',');
    write_one(out, items[i]);
  }
  out.push_back(']');
}

void write_action(std::string& out, const Action& a) {
  ObjectWriter o(out);
  o.raw("type", json::quote(json_name(a.type)));
  o.optional_text("fieldLabel", a.field_label);
  o.optional_text("value", a.value);
  o.optional_text("target", a.target);
}

void write_screen(std::string& out, const Screen& s) {
  ObjectWriter o(out);
  o.text("screenName", s.screen_name);
  write_list(o.key("actions"), s.actions, write_action);
  o.optional_text("notes", s.notes);
}

void write_charity(std::string& out, const Charity& c) {
  ObjectWriter o(out);
  o.text("charityName", c.charity_name);
  o.optional_text("charityId", c.charity_id);
  write_list(o.key("screens"), c.screens, write_screen);
}

}  // namespace

std::string write_guide(const Guide& guide) {
  std::string out;
  {
    ObjectWriter o(out);
    o.text("version", guide.version);
    o.raw("year", std::to_string(guide.year));
    o.text("generatedAt", guide.generated_at);
    o.raw("totalCharities", std::to_string(guide.total_charities));
    o.raw("totalScreens", std::to_string(guide.total_screens));
    o.raw("totalValue", text::shortest_json_number(guide.total_value));
    write_list(o.key("charities"), guide.charities, write_charity);
  }
  return out;
}

}  // namespace korvane::guide
