// The accessibility and mouse requests of the World: each is one call of the real API.
#include <algorithm>

#include "sim/world.hpp"
#include "sim/world_impl.hpp"

namespace korvane::sim {

using platform::AXError;

Answer World::copy_attribute(ElementId id, std::string_view attribute) {
  std::lock_guard lock(mutex_);
  ++impl_->rec.counters.accessibility_requests;
  return impl_->copy_attribute(id, attribute);
}

std::vector<Answer> World::copy_attributes(ElementId id, const std::vector<std::string>& attributes) {
  std::lock_guard lock(mutex_);
  ++impl_->rec.counters.accessibility_requests;
  std::vector<Answer> answers;
  answers.reserve(attributes.size());
  for (const auto& attribute : attributes) {
    answers.push_back(impl_->copy_attribute(id, attribute));
    // An element that has gone fails the whole request, and is answered (and counted) once.
    if (answers.back().error == AXError::InvalidUIElement) {
      answers.assign(attributes.size(), Answer{AXError::InvalidUIElement, {}});
      break;
    }
  }
  return answers;
}

Answer World::Impl::copy_application_attribute(Target& t, std::string_view attribute) {
  if (attribute == "AXRole") return {AXError::Success, std::string("AXApplication")};
  if (attribute == "AXTitle") return {AXError::Success, std::string("TurboTax")};
  if (attribute == "AXChildren" || attribute == "AXWindows") {
    // A helper process shows nothing of its own.
    std::vector<ElementId> ids;
    if (!t.def.helper) {
      ids.push_back(hand_out(t.window->id));
      if (attribute == "AXChildren") ids.push_back(hand_out(t.menubar->id));
    }
    return {AXError::Success, std::move(ids)};
  }
  if (attribute == "AXFrontmost") return {AXError::Success, front == t.pid};
  if (attribute == "AXManualAccessibility" && t.def.web_engine == WebEngine::Electron)
    return {AXError::Success, t.manual_accessibility};
  if (attribute == "AXEnhancedUserInterface" && t.def.web_engine == WebEngine::Chromium)
    return {AXError::Success, t.enhanced_user_interface};
  return {AXError::AttributeUnsupported, {}};
}

AXError World::Impl::set_application_attribute(Target& t, std::string_view attribute,
                                               bool value) {
  bool* flag = nullptr;
  if (attribute == "AXManualAccessibility" && t.def.web_engine == WebEngine::Electron)
    flag = &t.manual_accessibility;
  if (attribute == "AXEnhancedUserInterface" && t.def.web_engine == WebEngine::Chromium)
    flag = &t.enhanced_user_interface;
  if (!flag) return AXError::AttributeUnsupported;
  *flag = value;
  rec.application_attributes.push_back({t.pid, std::string(attribute), value, seconds(now)});
  if (value && !t.web_tree) {
    // The renderer builds the tree asynchronously, a moment after it is asked.
    const std::int32_t pid = t.pid;
    schedule(t.def.web_tree_delay, [this, pid] {
      if (Target* r = target(pid); r && r->running) r->web_tree = true;
    });
  }
  return AXError::Success;
}

Answer World::Impl::copy_attribute(ElementId id, std::string_view attribute) {
  Impl& m = *this;
  if (!m.trusted) return {AXError::APIDisabled, {}};

  if (auto app = m.app_ids.find(id); app != m.app_ids.end()) {
    Target* t = m.target(app->second);
    if (!t || !t->running) return {AXError::CannotComplete, {}};
    return m.copy_application_attribute(*t, attribute);
  }

  Node* node = m.live_node(id);
  if (!node) {
    ++m.rec.counters.invalid_element_answers;
    return {AXError::InvalidUIElement, {}};
  }
  if (attribute == "AXRole") return {AXError::Success, node->role};
  if (attribute == "AXTitle") return {AXError::Success, node->title};
  if (attribute == "AXDescription") return {AXError::Success, node->description};
  if (attribute == "AXValue") {
    if (std::holds_alternative<std::monostate>(node->value)) return {AXError::NoValue, {}};
    return {AXError::Success, node->value};
  }
  if (attribute == "AXPosition") {
    if (!node->position) return {AXError::NoValue, {}};
    return {AXError::Success, *node->position};
  }
  if (attribute == "AXSize") {
    if (!node->size) return {AXError::NoValue, {}};
    return {AXError::Success, *node->size};
  }
  if (attribute == "AXChildren") {
    std::vector<ElementId> ids;
    // A Chromium-based view shows no content until an assistive client has asked for it.
    if (node == node->target->web_area && !node->target->web_tree) return {AXError::Success, ids};
    for (auto& child : node->children) ids.push_back(m.hand_out(child->id));
    return {AXError::Success, std::move(ids)};
  }
  if (attribute == "AXFocused") return {AXError::Success, node->target->focused == node};
  if (attribute == "AXEnabled") return {AXError::Success, true};
  return {AXError::AttributeUnsupported, {}};
}

namespace {

// The start every acting request shares: it is counted, and answered at once without access,
// on the application element (`on_application` while the application runs) and on an element
// that has gone. Otherwise the live element to act on.
struct Acting {
  Node* node = nullptr;
  AXError error = AXError::Success;
};

Acting element_to_act_on(World::Impl& m, ElementId id, AXError on_application) {
  ++m.rec.counters.accessibility_requests;
  if (!m.trusted) return {nullptr, AXError::APIDisabled};
  if (auto app = m.app_ids.find(id); app != m.app_ids.end()) {
    Target* t = m.target(app->second);
    return {nullptr, t && t->running ? on_application : AXError::CannotComplete};
  }
  Node* node = m.live_node(id);
  if (!node) {
    ++m.rec.counters.invalid_element_answers;
    return {nullptr, AXError::InvalidUIElement};
  }
  return {node, AXError::Success};
}

}  // namespace

AXError World::perform_action(ElementId id, std::string_view action) {
  std::lock_guard lock(mutex_);
  Impl& m = *impl_;
  auto [node, error] = element_to_act_on(m, id, AXError::ActionUnsupported);
  if (!node) return error;
  return m.perform(*node, action);
}

AXError World::Impl::perform(Node& node, std::string_view action) {
  if (action != "AXPress") return AXError::ActionUnsupported;
  if (node.def && node.def->press_error != AXError::Success) return node.def->press_error;
  const bool modal = modal_press(node);
  const AXError pressed = press(node, false);
  // The press did its work inside a modal loop; the request outlived the client's patience.
  return modal && pressed == AXError::Success ? AXError::CannotComplete : pressed;
}

const Target* World::Impl::target_of(ElementId id) const {
  if (auto app = app_ids.find(id); app != app_ids.end()) return target(app->second);
  auto it = live.find(id);
  return it == live.end() ? nullptr : it->second->target;
}

std::optional<TimePoint> World::Impl::busy_until(const Target& t, TimePoint at) const {
  std::optional<TimePoint> end;
  // A spell that begins as another ends makes one longer spell.
  for (bool longer = true; longer;) {
    longer = false;
    const TimePoint probe = end.value_or(at);
    for (const auto& [from, to] : t.spells) {
      if (probe >= from && probe < to && (!end || to > *end)) {
        end = to;
        longer = true;
      }
    }
  }
  return end;
}

void World::Impl::start_spell(Target& t, Duration after, Duration length) {
  if (length <= Duration{0}) return;
  const TimePoint from = now + std::max(after, Duration{0});
  t.spells.emplace_back(from, from + length);
}

void World::Impl::when_free(ElementId id, std::function<void()> request) {
  const Target* t = target_of(id);
  if (!t || !t->running) return;
  const auto end = busy_until(*t, now);
  schedule(end ? *end - now : Duration{0}, std::move(request));
}

bool World::Impl::modal_press(const Node& node) const {
  switch (node.target->def.modal_presses) {
    case ModalPresses::None:
      return false;
    case ModalPresses::PopUps:
      return node.role == "AXPopUpButton";
    case ModalPresses::All:
      return true;
  }
  return false;
}

World::RequestTiming World::request_timing(ElementId id, RequestKind kind,
                                           Duration client_timeout) const {
  std::lock_guard lock(mutex_);
  const Impl& m = *impl_;
  RequestTiming timing{m.latency, false};
  const Target* t = m.target_of(id);
  if (!t || !t->running) return timing;
  if (kind == RequestKind::Read && t->refused_reads > 0) {
    // Only reads: a refused press or set is not done later, as one that timed out would be.
    --const_cast<Target*>(t)->refused_reads;
    return {m.latency, true};
  }
  if (auto end = m.busy_until(*t, m.now)) {
    // A busy application answers when its spell is over, unless the client gives up first.
    const Duration wait = *end - m.now;
    if (wait >= client_timeout) return {client_timeout, true};
    timing.delay += wait;
  }
  if (kind == RequestKind::Press) {
    auto node = m.live.find(id);
    if (node != m.live.end() && m.modal_press(*node->second))
      timing.delay = std::max(timing.delay, client_timeout);
  }
  return timing;
}

void World::count_timed_out_request() {
  std::lock_guard lock(mutex_);
  ++impl_->rec.counters.accessibility_requests;
  ++impl_->rec.counters.timed_out_requests;
}

void World::perform_action_when_free(ElementId id, std::string action) {
  std::lock_guard lock(mutex_);
  Impl& m = *impl_;
  ++m.rec.counters.accessibility_requests;
  ++m.rec.counters.timed_out_requests;
  m.when_free(id, [&m, id, action = std::move(action)] {
    if (Node* node = m.trusted ? m.live_node(id) : nullptr) (void)m.perform(*node, action);
  });
}

void World::set_bool_attribute_when_free(ElementId id, std::string attribute, bool value) {
  std::lock_guard lock(mutex_);
  Impl& m = *impl_;
  ++m.rec.counters.accessibility_requests;
  ++m.rec.counters.timed_out_requests;
  m.when_free(id, [&m, id, attribute = std::move(attribute), value] {
    if (!m.trusted) return;
    if (auto app = m.app_ids.find(id); app != m.app_ids.end()) {
      if (Target* t = m.target(app->second); t && t->running)
        (void)m.set_application_attribute(*t, attribute, value);
    } else if (Node* node = m.live_node(id)) {
      (void)m.set_bool(*node, attribute, value);
    }
  });
}

AXError World::set_bool_attribute(ElementId id, std::string_view attribute, bool value) {
  std::lock_guard lock(mutex_);
  Impl& m = *impl_;
  ++m.rec.counters.accessibility_requests;
  if (!m.trusted) return AXError::APIDisabled;
  if (auto app = m.app_ids.find(id); app != m.app_ids.end()) {
    Target* t = m.target(app->second);
    if (!t || !t->running) return AXError::CannotComplete;
    return m.set_application_attribute(*t, attribute, value);
  }
  Node* node = m.live_node(id);
  if (!node) {
    ++m.rec.counters.invalid_element_answers;
    return AXError::InvalidUIElement;
  }
  return m.set_bool(*node, attribute, value);
}

AXError World::Impl::set_bool(Node& node, std::string_view attribute, bool value) {
  if (attribute != "AXFocused" || !is_focusable(node)) return AXError::AttributeUnsupported;
  if (node.def->focus_error != AXError::Success) return node.def->focus_error;
  Target& t = *node.target;
  if (value) {
    focus(node);
  } else if (t.focused == &node) {
    if (node.role == "AXTextField") commit(node);
    t.focused = nullptr;
  }
  return AXError::Success;
}

void World::mouse_down(platform::Point point) {
  std::lock_guard lock(mutex_);
  Impl& m = *impl_;
  m.mouse_is_down = true;
  m.down_hit = 0;
  m.down_elsewhere = false;
  const Landing at = m.land(point);
  if (at.window) {
    m.down_elsewhere = true;
    m.bring_forward(*at.window);
  } else if (at.node) {
    m.down_hit = at.node->id;
  }
}

void World::mouse_up(platform::Point point) {
  std::lock_guard lock(mutex_);
  Impl& m = *impl_;
  if (!m.mouse_is_down) return;
  m.mouse_is_down = false;
  ++m.rec.counters.clicks;
  const Landing at = m.land(point);
  if (at.window) m.bring_forward(*at.window);
  if (at.window || m.down_elsewhere) {
    ++m.rec.counters.lost_clicks;
    return;
  }
  if (at.node && at.node->id == m.down_hit) m.click(*at.node);
}

}  // namespace korvane::sim
