#pragma once
// Web content that shows its accessibility tree only when asked. Chromium-based views (Electron,
// CEF) build the tree of their pages only once an assistive client asks for it, and a moment
// later; until then the window shows nothing but its chrome. Electron asks to be told through
// AXManualAccessibility on the application, Chromium through AXEnhancedUserInterface, which is
// what VoiceOver sets and which slows window animations and confuses window managers while it
// stays on. WebKit views need neither, and native applications reject both.
#include <optional>

#include "automation/macos_driver/macos_driver.hpp"

namespace korvane::driver {

// For the length of a run: asks the connected target for its web content when made, and puts
// back what it changed when destroyed, however the run ends.
class WebContentAccess {
 public:
  explicit WebContentAccess(MacOSDriver& driver);
  ~WebContentAccess();
  WebContentAccess(const WebContentAccess&) = delete;
  WebContentAccess& operator=(const WebContentAccess&) = delete;

 private:
  // Whether a set took: seen on, refused, or unknown (the target did not answer since).
  enum class Switched { On, Not, Maybe };
  // Sets a boolean attribute of the application to true and says how that went.
  Switched switch_on(const char* attribute);

  MacOSDriver& driver_;
  platform::ElementRef application_;
  // AXEnhancedUserInterface as it was before we set it, when we did or may have.
  std::optional<bool> enhanced_before_;
};

}  // namespace korvane::driver
