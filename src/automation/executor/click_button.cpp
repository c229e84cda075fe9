#include "automation/executor/charity_loop.hpp"
#include "automation/macos_driver/macos_driver.hpp"

namespace korvane::executor {

void click_button(driver::MacOSDriver& driver, const std::vector<std::string>& labels) {
  (void)driver.activate();
  auto elements = driver.get_elements();
  if (!elements) return;
  for (const auto& label : labels) {
    auto position = driver::find_element(*elements, "AXButton", label);
    if (!position) continue;
    auto clicked = driver.click_element_cg((*elements)[*position]);
    if (clicked || clicked.unanswered()) return;
  }
}

}  // namespace korvane::executor
