#pragma once
// The macOS back end on the simulated desktop: the stand-in of the frameworks bound to a
// Desktop's World, and the back end's accessibility and mouse in place of the Desktop's own, with
// the Desktop's processes, virtual clock and paths.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "automation/macos_driver/macos_driver.hpp"
#include "describe_value.hpp"
#include "platform/macos/mac_accessibility.hpp"
#include "platform/macos/mac_mouse_events.hpp"
#include "sim/macos_frameworks/hooks.hpp"
#include "sim/sim.hpp"

namespace korvane::macos::testing {

struct MacDesktop {
  explicit MacDesktop(sim::TargetDef target) : desktop(std::move(target)), binding(desktop.world()) {}

  sim::World& world() { return desktop.world(); }
  sim::Counters counters() { return desktop.world().counters(); }

  sim::Desktop desktop;
  sim::frameworks::Binding binding;
  MacAccessibility accessibility;
  MacMouseEvents mouse;
  platform::Platform platform{accessibility,   mouse,
                              desktop.processes(), desktop.clock(),
                              desktop.paths(),     desktop.own_window(),
                              desktop.pasteboard()};
};

// A driver connected to the target over the back end.
struct Connected : MacDesktop {
  explicit Connected(sim::TargetDef target) : MacDesktop(std::move(target)), driver(platform) {
    EXPECT_TRUE(driver.connect());
  }

  // The reference of the first captured element of this role and title (empty when none).
  platform::ElementRef ref(std::string_view role, std::string_view title) {
    auto elements = driver.get_elements();
    if (!elements) return {};
    for (auto& e : *elements)
      if (e.role == role && e.title == title && e.ax_ref) return *e.ax_ref;
    return {};
  }

  driver::MacOSDriver driver;
};

// Nothing the back end created or copied is still alive, and the World holds no reference for it.
inline ::testing::AssertionResult nothing_alive(sim::World& world) {
  const auto objects = sim::frameworks::live_objects();
  const auto references = world.counters().live_references;
  const auto over = world.counters().over_releases;
  if (objects == 0 && references == 0 && over == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << objects << " CF objects alive (" << sim::frameworks::describe_live_objects() << "), "
         << references << " World references alive, " << over << " over-releases";
}

// A CFString for a test to hand over (one reference).
inline CFStringRef cf_string(const char* text) {
  return CFStringCreateWithCString(kCFAllocatorDefault, text, kCFStringEncodingUTF8);
}

}  // namespace korvane::macos::testing
