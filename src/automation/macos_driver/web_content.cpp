#include "automation/macos_driver/web_content.hpp"

#include "support/logging.hpp"

namespace korvane::driver {

namespace {

using platform::AXError;

constexpr const char* kManualAccessibility = "AXManualAccessibility";
constexpr const char* kEnhancedUserInterface = "AXEnhancedUserInterface";

}  // namespace

WebContentAccess::WebContentAccess(MacOSDriver& driver) : driver_(driver) {
  if (!driver_.pid()) return;
  auto& ax = driver_.platform().accessibility;
  application_ = ax.create_application(*driver_.pid());
  if (switch_on(kManualAccessibility)) return;
  // Not Electron: a Chromium view takes the attribute that VoiceOver sets. What it held before
  // is put back at the end; one that cannot be read was off.
  const auto before = driver_.read(application_, kEnhancedUserInterface);
  if (!before || before->error == AXError::AttributeUnsupported) return;
  const auto* on = std::get_if<bool>(&before->value);
  const bool was_on = before->error == AXError::Success && on && *on;
  if (was_on) return;
  if (switch_on(kEnhancedUserInterface)) enhanced_before_ = was_on;
}

WebContentAccess::~WebContentAccess() {
  if (!enhanced_before_ || driver_.target_quit()) return;
  const AXError error = driver_.platform().accessibility.set_bool_attribute(
      application_, kEnhancedUserInterface, *enhanced_before_);
  if (error != AXError::Success) {
    log::warn(log::kDriver, "Could not put {} back: error {}", kEnhancedUserInterface,
              platform::code(error));
  }
}

bool WebContentAccess::switch_on(const char* attribute) {
  const AXError error =
      driver_.platform().accessibility.set_bool_attribute(application_, attribute, true);
  bool on = error == AXError::Success;
  if (error == AXError::CannotComplete) {
    // A set is not made twice: a busy target still does it. Once it answers, it says.
    auto now = driver_.read(application_, attribute);
    const auto* value = now ? std::get_if<bool>(&now->value) : nullptr;
    on = now && now->error == AXError::Success && value && *value;
  }
  if (on) {
    log::info(log::kDriver, "Asked TurboTax for its web content's accessibility tree ({})",
              attribute);
  } else if (error != AXError::AttributeUnsupported) {
    log::warn(log::kDriver, "Could not set {}: error {}", attribute, platform::code(error));
  }
  return on;
}

}  // namespace korvane::driver
