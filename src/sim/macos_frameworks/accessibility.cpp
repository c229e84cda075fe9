// The accessibility API over the simulated World: each call is one request of the World's (its
// latency first), answers become CoreFoundation objects, and the World's error codes pass
// through unchanged. An element object holds one of the World's references to its element.
#include <cstring>
#include <string>
#include <vector>

#include "sim/macos_frameworks/objects.hpp"
#include "sim/macos_frameworks/state.hpp"
#include "sim/macos_frameworks/strings.hpp"

namespace korvane::sim::frameworks {
namespace {

std::size_t wrapped_size(AXValueType type) {
  switch (type) {
    case kAXValueTypeCGPoint: return sizeof(CGPoint);
    case kAXValueTypeCGSize: return sizeof(CGSize);
    case kAXValueTypeCGRect: return sizeof(CGRect);
    case kAXValueTypeCFRange: return sizeof(CFRange);
    case kAXValueTypeAXError: return sizeof(AXError);
    default: return 0;
  }
}

// The time a request on `element` takes passes in the World; false when the application did
// not answer within the messaging timeout (the element's own, else the process's).
bool wait(const __AXUIElement& element, World::RequestKind kind) {
  World& world = *element.world;
  const auto timing = world.request_timing(element.id, kind,
                                           element.timeout.value_or(process_messaging_timeout()));
  if (timing.delay > Duration{0}) world.advance_by(timing.delay);
  return !timing.times_out;
}

// A new object for a World value (NULL for none). Element ids already carry the World's
// reference for the caller, which the element objects take over.
CFTypeRef to_cf(World& world, const Value& value) {
  return std::visit(
      [&](const auto& v) -> CFTypeRef {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return nullptr;
        } else if constexpr (std::is_same_v<T, std::string>) {
          return make_string(v);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          return make<__CFNumber>(kCFNumberSInt64Type, v);
        } else if constexpr (std::is_same_v<T, double>) {
          return make<__CFNumber>(kCFNumberFloat64Type, v);
        } else if constexpr (std::is_same_v<T, bool>) {
          return v ? kCFBooleanTrue : kCFBooleanFalse;
        } else if constexpr (std::is_same_v<T, platform::Point>) {
          const CGPoint p{v.x, v.y};
          return AXValueCreate(kAXValueTypeCGPoint, &p);
        } else if constexpr (std::is_same_v<T, platform::Size>) {
          const CGSize s{v.width, v.height};
          return AXValueCreate(kAXValueTypeCGSize, &s);
        } else {
          std::vector<const void*> elements;
          for (ElementId id : v) elements.push_back(make<__AXUIElement>(&world, id));
          CFArrayRef array = CFArrayCreate(kCFAllocatorDefault, elements.data(),
                                           static_cast<CFIndex>(elements.size()),
                                           &kCFTypeArrayCallBacks);
          for (const void* e : elements) CFRelease(e);  // the array holds them now
          return array;
        }
      },
      value);
}

// One attribute's answer on its way out: the error and a value carrying one reference.
struct Reply {
  AXError error = kAXErrorFailure;
  CFTypeRef value = nullptr;
};

Reply reply(World& world, ElementId id, std::string_view attribute, const Answer& answer) {
  if (auto filter = answer_filter()) {
    if (auto replaced = filter(id, attribute, answer)) {
      // The World's answer is dropped: give back the references it carried.
      if (const auto* ids = std::get_if<std::vector<ElementId>>(&answer.value))
        for (ElementId child : *ids) world.release(child);
      return {replaced->error, replaced->value};
    }
  }
  if (answer.error != platform::AXError::Success) return {static_cast<AXError>(answer.error), nullptr};
  return {kAXErrorSuccess, to_cf(world, answer.value)};
}

// The element a request is about, or the error it answers at once. `name` is the attribute or
// action of the request, which must be a string.
struct Request {
  const __AXUIElement* element = nullptr;
  AXError error = kAXErrorSuccess;
  // A press or a set the application did not answer in time: it still handles it later.
  const __AXUIElement* unanswered = nullptr;
};

Request request_to(AXUIElementRef element, CFStringRef name, const char* caller,
                   World::RequestKind kind) {
  if (!element || !name) return {nullptr, kAXErrorIllegalArgument};
  const auto* e = as<__AXUIElement>(element, caller);
  if (!e || !as<__CFString>(name, caller)) return {nullptr, kAXErrorIllegalArgument};
  // The system-wide element answers questions about focus, which nothing here asks.
  if (e->system_wide) return {nullptr, kAXErrorAttributeUnsupported};
  if (!e->world) return {nullptr, kAXErrorCannotComplete};
  if (!wait(*e, kind)) {
    if (kind == World::RequestKind::Read) {
      e->world->count_timed_out_request();
      return {nullptr, kAXErrorCannotComplete};
    }
    return {nullptr, kAXErrorCannotComplete, e};
  }
  return {e, kAXErrorSuccess};
}

// Errors that are about the element rather than one attribute: a request of several attributes
// answers them as a whole.
bool element_error(AXError error) {
  return error == kAXErrorInvalidUIElement || error == kAXErrorCannotComplete ||
         error == kAXErrorAPIDisabled;
}

void release_values(const std::vector<Reply>& replies) {
  for (const auto& r : replies)
    if (r.value) CFRelease(r.value);
}

}  // namespace
}  // namespace korvane::sim::frameworks

using namespace korvane::sim::frameworks;
using RequestKind = korvane::sim::World::RequestKind;

__AXUIElement::~__AXUIElement() {
  if (world && id) world->release(id);
}

__AXValue::__AXValue(AXValueType t, const void* bytes, std::size_t size) : Object(kType), kind(t) {
  std::memcpy(data, bytes, size);
}

extern "C" {

CFTypeID AXUIElementGetTypeID(void) { return kAXUIElementType; }
CFTypeID AXValueGetTypeID(void) { return kAXValueType; }

Boolean AXIsProcessTrustedWithOptions(CFDictionaryRef options) {
  bool prompt = false;
  if (options) {
    if (const auto* dict = as<__CFDictionary>(options, "AXIsProcessTrustedWithOptions")) {
      const void* value = dict->find(kAXTrustedCheckOptionPrompt);
      const auto* flag = value ? as<__CFBoolean>(value, "AXIsProcessTrustedWithOptions") : nullptr;
      prompt = flag && flag->value;
    }
  }
  korvane::sim::World* world = bound_world();
  return world && world->is_process_trusted(prompt);
}

AXUIElementRef AXUIElementCreateApplication(pid_t pid) {
  korvane::sim::World* world = bound_world();
  if (!world) return make<__AXUIElement>(nullptr, 0);
  // Made locally: no request reaches the application.
  return make<__AXUIElement>(world, world->application(pid));
}

AXUIElementRef AXUIElementCreateSystemWide(void) {
  auto* element = make<__AXUIElement>(bound_world(), 0);
  element->system_wide = true;
  return element;
}

AXError AXUIElementSetMessagingTimeout(AXUIElementRef element, float timeoutInSeconds) {
  const auto* e = element ? as<__AXUIElement>(element, "AXUIElementSetMessagingTimeout") : nullptr;
  if (!e || !(timeoutInSeconds >= 0)) return kAXErrorIllegalArgument;
  if (e->system_wide) {
    set_messaging_timeout_seconds(timeoutInSeconds);
  } else if (timeoutInSeconds == 0) {
    e->timeout.reset();
  } else {
    e->timeout = std::chrono::duration_cast<korvane::sim::Duration>(std::chrono::duration<double>(timeoutInSeconds));
  }
  return kAXErrorSuccess;
}

AXError AXUIElementCopyAttributeValue(AXUIElementRef element, CFStringRef attribute,
                                      CFTypeRef* value) {
  if (!value) return kAXErrorIllegalArgument;
  const Request t =
      request_to(element, attribute, "AXUIElementCopyAttributeValue", RequestKind::Read);
  if (!t.element) return t.error;
  const std::string name = string_text(attribute);
  const Reply r =
      reply(*t.element->world, t.element->id, name, t.element->world->copy_attribute(t.element->id, name));
  if (r.error != kAXErrorSuccess) {
    if (r.value) CFRelease(r.value);
    return r.error;
  }
  *value = r.value;
  return kAXErrorSuccess;
}

AXError AXUIElementCopyMultipleAttributeValues(AXUIElementRef element, CFArrayRef attributes,
                                               AXCopyMultipleAttributeOptions options,
                                               CFArrayRef* values) {
  if (!values || !attributes) return kAXErrorIllegalArgument;
  const auto* list = as<__CFArray>(attributes, "AXUIElementCopyMultipleAttributeValues");
  if (!list || list->values.empty()) return kAXErrorIllegalArgument;
  std::vector<std::string> names;
  for (const void* name : list->values) {
    if (!as<__CFString>(name, "AXUIElementCopyMultipleAttributeValues")) return kAXErrorIllegalArgument;
    names.push_back(string_text(static_cast<CFStringRef>(name)));
  }
  const Request t = request_to(element, static_cast<CFStringRef>(list->values.front()),
                               "AXUIElementCopyMultipleAttributeValues", RequestKind::Read);
  if (!t.element) return t.error;
  korvane::sim::World& world = *t.element->world;
  const auto answers = world.copy_attributes(t.element->id, names);

  // An element the World refuses as a whole fails the whole request.
  const auto first = static_cast<AXError>(answers.front().error);
  bool all_same = true;
  for (const auto& a : answers) all_same = all_same && static_cast<AXError>(a.error) == first;
  if (all_same && element_error(first)) return first;

  std::vector<Reply> replies;
  for (std::size_t i = 0; i < answers.size(); ++i)
    replies.push_back(reply(world, t.element->id, names[i], answers[i]));
  if (options & kAXCopyMultipleAttributeOptionStopOnError) {
    for (const auto& r : replies) {
      if (r.error != kAXErrorSuccess) {
        release_values(replies);
        return r.error;
      }
    }
  }

  // Every slot answers: its value, kCFNull for none, or the error wrapped in an AXValue.
  std::vector<const void*> slots;
  for (const auto& r : replies) {
    if (r.error == kAXErrorSuccess) {
      slots.push_back(r.value ? r.value : kCFNull);
    } else if (r.error == kAXErrorNoValue) {
      if (r.value) CFRelease(r.value);
      slots.push_back(kCFNull);
    } else {
      if (r.value) CFRelease(r.value);
      slots.push_back(AXValueCreate(kAXValueTypeAXError, &r.error));
    }
  }
  *values = CFArrayCreate(kCFAllocatorDefault, slots.data(), static_cast<CFIndex>(slots.size()),
                          &kCFTypeArrayCallBacks);
  for (const void* slot : slots) CFRelease(slot);
  return kAXErrorSuccess;
}

AXError AXUIElementSetAttributeValue(AXUIElementRef element, CFStringRef attribute,
                                     CFTypeRef value) {
  const auto* flag = value ? as<__CFBoolean>(value, "AXUIElementSetAttributeValue") : nullptr;
  const Request t =
      request_to(element, attribute, "AXUIElementSetAttributeValue", RequestKind::Act);
  if (t.unanswered && flag) {
    t.unanswered->world->set_bool_attribute_when_free(t.unanswered->id, string_text(attribute),
                                                      flag->value);
  } else if (t.unanswered) {
    t.unanswered->world->count_timed_out_request();
  }
  if (!t.element) return t.error;
  if (!flag) return kAXErrorIllegalArgument;
  return static_cast<AXError>(
      t.element->world->set_bool_attribute(t.element->id, string_text(attribute), flag->value));
}

AXError AXUIElementPerformAction(AXUIElementRef element, CFStringRef action) {
  const Request t =
      request_to(element, action, "AXUIElementPerformAction", RequestKind::Press);
  if (t.unanswered)
    t.unanswered->world->perform_action_when_free(t.unanswered->id, string_text(action));
  if (!t.element) return t.error;
  return static_cast<AXError>(t.element->world->perform_action(t.element->id, string_text(action)));
}

AXValueRef AXValueCreate(AXValueType theType, const void* valuePtr) {
  const std::size_t size = wrapped_size(theType);
  if (!valuePtr || size == 0) return nullptr;
  return make<__AXValue>(theType, valuePtr, size);
}

AXValueType AXValueGetType(AXValueRef value) {
  const auto* v = as<__AXValue>(value, "AXValueGetType");
  return v ? v->kind : kAXValueTypeIllegal;
}

Boolean AXValueGetValue(AXValueRef value, AXValueType theType, void* valuePtr) {
  const auto* v = as<__AXValue>(value, "AXValueGetValue");
  if (!v || !valuePtr || v->kind != theType) return false;
  std::memcpy(valuePtr, v->data, wrapped_size(theType));
  return true;
}

}  // extern "C"
