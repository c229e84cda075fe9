#include "automation/macos_driver/web_content.hpp"

#include "support/logging.hpp"

namespace korvane::driver {

namespace {

using platform::AttributeResult;
using platform::AXError;

constexpr const char* kManualAccessibility = "AXManualAccessibility";
constexpr const char* kEnhancedUserInterface = "AXEnhancedUserInterface";

// How long the put-back waits for a busy target to say whether it took. Short: the run has
// ended, and its answer is waiting on this.
constexpr std::chrono::seconds kPutBackPatience{2};

bool on_in(const AttributeResult& answer) {
  const auto* value = std::get_if<bool>(&answer.value);
  return answer.error == AXError::Success && value && *value;
}

}  // namespace

WebContentAccess::WebContentAccess(MacOSDriver& driver) : driver_(driver) {
  if (!driver_.pid()) return;
  auto& ax = driver_.platform().accessibility;
  application_ = ax.create_application(*driver_.pid());
  if (switch_on(kManualAccessibility) == Switched::On) return;
  // Not Electron: a Chromium view takes the attribute that VoiceOver sets. What it held before
  // is put back at the end; one that cannot be read was off.
  const auto before = driver_.read(application_, kEnhancedUserInterface);
  if (!before || before->error == AXError::AttributeUnsupported) return;
  if (on_in(*before)) return;
  // A set that may have been applied is put back, whether or not it was seen to take: a busy
  // target applies it once it gets to it.
  if (switch_on(kEnhancedUserInterface) != Switched::Not) enhanced_before_ = false;
}

WebContentAccess::~WebContentAccess() {
  if (!enhanced_before_ || driver_.target_quit()) return;
  auto& ax = driver_.platform().accessibility;
  const AXError error = ax.set_bool_attribute(application_, kEnhancedUserInterface,
                                              *enhanced_before_);
  if (error == AXError::Success) return;
  if (error == AXError::CannotComplete) {
    // A busy target still makes the set when it gets to it: its effect says, when there is
    // time to look. After a stop there is none: the user waits for the run's end.
    const Outwait judge(driver_.platform().clock, [this] { return driver_.stop_requested(); },
                        [this] { return driver_.target_quit(); }, kPutBackPatience);
    AttributeResult now;
    auto asked = judge.ask([&] {
      now = ax.copy_attribute(application_, kEnhancedUserInterface);
      return now.error != AXError::CannotComplete;
    });
    if (asked && on_in(now) == *enhanced_before_) return;
    if (!asked && asked.error().is(Unanswered::Gone)) return;
    if (!asked) {
      log::info(log::kDriver, "Asked TurboTax to put {} back; it was busy and makes it once it "
                "answers again ({})", kEnhancedUserInterface, asked.error().message);
      return;
    }
  }
  log::warn(log::kDriver, "Could not put {} back: error {}", kEnhancedUserInterface,
            platform::code(error));
}

WebContentAccess::Switched WebContentAccess::switch_on(const char* attribute) {
  const AXError error =
      driver_.platform().accessibility.set_bool_attribute(application_, attribute, true);
  Switched switched = error == AXError::Success ? Switched::On : Switched::Not;
  if (error == AXError::CannotComplete) {
    // A set is not made twice: a busy target still does it. Once it answers, it says; one that
    // does not answer may still make it.
    auto now = driver_.read(application_, attribute);
    if (!now) {
      switched = Switched::Maybe;
    } else if (on_in(*now)) {
      switched = Switched::On;
    }
  }
  if (switched == Switched::On) {
    log::info(log::kDriver, "Asked TurboTax for its web content's accessibility tree ({})",
              attribute);
  } else if (error != AXError::AttributeUnsupported) {
    log::warn(log::kDriver, "Could not set {}: error {}", attribute, platform::code(error));
  }
  return switched;
}

}  // namespace korvane::driver
