#include "lib/entry_marks.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <system_error>

#include "support/file_io.hpp"
#include "support/json_parse.hpp"
#include "support/json_text.hpp"
#include "support/logging.hpp"
#include "support/unique_fd.hpp"
#include "support/utf8.hpp"

namespace korvane::lib {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kMostBytes = 16 * 1024 * 1024;
constexpr int kFormat = 1;

// One stored mark: {"year":2025,"charityId":"chr_1"|null,"charityName":"...","enteredAt":"..."}.
struct Stored {
  std::uint64_t year = 0;
  std::optional<std::string> id;
  std::string name;
  std::string entered_at;
};

bool same_charity(const Stored& s, std::uint32_t year, const guide::Charity& c) {
  return s.year == year && s.id == c.charity_id && s.name == c.charity_name;
}

std::optional<std::string> optional_string(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  return std::nullopt;
}

// What the file holds, or why it cannot be used: a missing file holds nothing.
struct Loaded {
  std::vector<Stored> marks;
  std::optional<std::string> damage;
};

Result<Loaded> load(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(file, ec))) return Loaded{};
  auto text = files::read_all(file, kMostBytes, files::FinalLink::refuse);
  if (!text) return Loaded{{}, text.error()};
  auto parsed = json::parse(*text);
  if (!parsed) return Loaded{{}, parsed.error().description};
  const nlohmann::json& root = *parsed;
  const auto* marks = root.is_object() && root.contains("marks") ? &root["marks"] : nullptr;
  if (!marks || !marks->is_array()) return Loaded{{}, "no list of marks"};
  Loaded loaded;
  for (const auto& m : *marks) {
    const auto year =
        m.is_object() && m.contains("year") ? json::as_uint64(m["year"]) : std::nullopt;
    if (!year || !m.contains("charityName") || !m["charityName"].is_string() ||
        !m.contains("enteredAt") || !m["enteredAt"].is_string()) {
      return Loaded{{}, "a mark without its year, charity name or time"};
    }
    loaded.marks.push_back(
        {*year, m.contains("charityId") ? optional_string(m["charityId"]) : std::nullopt,
         m["charityName"].get<std::string>(), m["enteredAt"].get<std::string>()});
  }
  return loaded;
}

Result<> store(const fs::path& file, const std::vector<Stored>& marks) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& m : marks) {
    list.push_back({{"year", m.year},
                    {"charityId", m.id ? nlohmann::json(*m.id) : nlohmann::json(nullptr)},
                    {"charityName", m.name},
                    {"enteredAt", m.entered_at}});
  }
  const nlohmann::json root = {{"format", kFormat}, {"marks", std::move(list)}};
  return files::replace_file(file, json::dump(root) + "\n", 0600);
}

// One change of the file at a time, across the window and headless calls: a flock on the
// directory, held from reading the file until its replacement is renamed into place.
Result<UniqueFd> lock_directory(const fs::path& dir) {
  if (auto made = files::make_private_directory(dir); !made) return fail(made.error());
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return fail(std::strerror(errno));
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return fail(std::strerror(errno));
  }
  return fd;
}

std::string describe(const fs::path& file, const std::string& cause) {
  return fmt::format("Cannot keep the marks of entered charities in '{}': {}",
                     utf8::lossy(file.string()), cause);
}

// Reads, lets `change` edit the marks and writes them back, under the lock.
template <class Change>
Result<> update(const fs::path& dir, const fs::path& file, Change change) {
  auto held = lock_directory(dir);
  if (!held) return fail(describe(file, held.error()));
  auto loaded = load(file);
  if (!loaded) return fail(describe(file, loaded.error()));
  if (loaded->damage) {
    // Kept aside, not lost: it may still say something to whoever looks.
    fs::path aside = file;
    aside += ".damaged";
    log::warn(log::kLib, "The marks of entered charities could not be read ({}); set aside as '{}'",
              *loaded->damage, utf8::lossy(aside.string()));
    if (::rename(file.c_str(), aside.c_str()) != 0) {
      return fail(describe(file, std::strerror(errno)));
    }
  }
  change(loaded->marks);
  if (auto stored = store(file, loaded->marks); !stored)
    return fail(describe(file, stored.error()));
  return {};
}

}  // namespace

Result<EntryMarks> EntryMarks::of(platform::Paths& paths) {
  auto dir = paths.data_directory();
  if (!dir) return fail(std::string("Cannot determine the application's data directory"));
  return EntryMarks(*dir);
}

Result<std::vector<EntryMark>> EntryMarks::read(const guide::Guide& guide) const {
  auto loaded = load(file());
  if (!loaded) return fail(describe(file(), loaded.error()));
  if (loaded->damage) {
    log::warn(log::kLib, "The marks of entered charities in '{}' could not be read: {}",
              utf8::lossy(file().string()), *loaded->damage);
  }
  std::vector<EntryMark> out;
  for (std::size_t i = 0; i < guide.charities.size(); ++i) {
    const auto& charity = guide.charities[i];
    // The latest mark of the charity, should the file hold more than one.
    const Stored* found = nullptr;
    for (const auto& s : loaded->marks) {
      if (same_charity(s, guide.year, charity)) found = &s;
    }
    if (found) out.push_back({i, charity.charity_id, charity.charity_name, found->entered_at});
  }
  return out;
}

Result<> EntryMarks::mark(const guide::Guide& guide,
                          const std::vector<executor::CharityEntered>& entered) {
  if (entered.empty()) return {};
  return update(dir_, file(), [&](std::vector<Stored>& marks) {
    for (const auto& e : entered) {
      if (e.guide_index >= guide.charities.size()) continue;
      const auto& charity = guide.charities[e.guide_index];
      std::erase_if(marks, [&](const Stored& s) { return same_charity(s, guide.year, charity); });
      marks.push_back({guide.year, charity.charity_id, charity.charity_name, e.entered_at});
    }
  });
}

Result<std::size_t> EntryMarks::forget(const guide::Guide& guide,
                                       const std::optional<std::vector<std::uint64_t>>& positions) {
  std::size_t forgotten = 0;
  auto updated = update(dir_, file(), [&](std::vector<Stored>& marks) {
    for (std::size_t i = 0; i < guide.charities.size(); ++i) {
      if (positions && std::find(positions->begin(), positions->end(), i) == positions->end()) {
        continue;
      }
      const auto& charity = guide.charities[i];
      forgotten += std::erase_if(
          marks, [&](const Stored& s) { return same_charity(s, guide.year, charity); });
    }
  });
  if (!updated) return fail(updated.error());
  return forgotten;
}

std::string to_json(const std::vector<EntryMark>& marks) {
  std::string out = "[";
  for (const auto& m : marks) {
    if (out.size() > 1) out += ',';
    out += fmt::format("{{\"guideIndex\":{},\"charityId\":{},\"charityName\":{},\"enteredAt\":{}}}",
                       m.guide_index, m.charity_id ? json::quote(*m.charity_id) : json::null(),
                       json::quote(m.charity_name), json::quote(m.entered_at));
  }
  return out + "]";
}

}  // namespace korvane::lib
