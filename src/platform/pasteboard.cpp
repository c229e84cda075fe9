#include "platform/pasteboard.hpp"

#include <nlohmann/json.hpp>

namespace korvane::platform {

const std::string* PasteboardItem::find(std::string_view type) const {
  for (const auto& t : types) {
    if (t.type == type) return &t.data;
  }
  return nullptr;
}

std::size_t PasteboardContents::size() const {
  std::size_t total = 0;
  for (const auto& item : items) {
    for (const auto& t : item.types) total += t.data.size();
  }
  return total;
}

std::string PasteboardContents::plain_text() const {
  if (items.empty()) return {};
  const std::string* text = items.front().find(kPlainTextType);
  return text ? *text : std::string();
}

PasteboardContents PasteboardContents::without_empty_items() const {
  PasteboardContents kept;
  for (const auto& item : items) {
    if (!item.types.empty()) kept.items.push_back(item);
  }
  return kept;
}

PasteboardContents PasteboardContents::of_text(std::string_view text) {
  return PasteboardContents{{PasteboardItem{{{std::string(kPlainTextType), std::string(text)}}}}};
}

void PasteboardRead::begin_item() { contents.items.emplace_back(); }

void PasteboardRead::keep(std::string_view type, std::string_view data, std::size_t limit) {
  if (contents.items.empty()) begin_item();
  if (data.size() > limit || kept_ > limit - data.size()) {
    left_out.push_back({contents.items.size() - 1, std::string(type), data.size()});
    return;
  }
  kept_ += data.size();
  contents.items.back().types.push_back({std::string(type), std::string(data)});
}

std::size_t PasteboardRead::left_out_size() const {
  std::size_t total = 0;
  for (const auto& l : left_out) total += l.size;
  return total;
}

PasteboardRead PasteboardRead::of(const PasteboardContents& contents, std::int64_t change_count,
                                  std::size_t limit) {
  PasteboardRead read;
  read.change_count = change_count;
  for (const auto& item : contents.items) {
    read.begin_item();
    for (const auto& t : item.types) read.keep(t.type, t.data, limit);
  }
  return read;
}

// {"items": [[[type, bytes], ...], ...]}: CBOR keeps the data as bytes, whatever they hold.
std::string encode_pasteboard(const PasteboardContents& contents) {
  using Json = nlohmann::json;
  Json items = Json::array();
  for (const auto& item : contents.items) {
    Json types = Json::array();
    for (const auto& t : item.types) {
      types.push_back(Json::array(
          {t.type, Json::binary(std::vector<std::uint8_t>(t.data.begin(), t.data.end()))}));
    }
    items.push_back(std::move(types));
  }
  std::vector<std::uint8_t> bytes = Json::to_cbor(Json{{"items", std::move(items)}});
  return std::string(bytes.begin(), bytes.end());
}

Result<PasteboardContents> decode_pasteboard(std::string_view bytes) {
  using Json = nlohmann::json;
  const Json document = Json::from_cbor(bytes.begin(), bytes.end(), true, false);
  const auto malformed = [] { return fail("The saved pasteboard contents are malformed"); };
  if (!document.is_object() || !document.contains("items") || !document["items"].is_array())
    return malformed();
  PasteboardContents contents;
  for (const Json& item : document["items"]) {
    if (!item.is_array()) return malformed();
    PasteboardItem& kept = contents.items.emplace_back();
    for (const Json& t : item) {
      if (!t.is_array() || t.size() != 2 || !t[0].is_string() || !t[1].is_binary())
        return malformed();
      const auto& data = t[1].get_binary();
      kept.types.push_back({t[0].get<std::string>(), std::string(data.begin(), data.end())});
    }
  }
  return contents;
}

}  // namespace korvane::platform
