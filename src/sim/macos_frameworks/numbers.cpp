// CFBoolean and CFNumber. A number keeps what it was made from (an integer or a double) and
// converts on the way out, answering false when the conversion loses anything, as the
// frameworks do.
#include <cmath>
#include <cstring>
#include <limits>

#include "sim/macos_frameworks/objects.hpp"

namespace korvane::sim::frameworks {
namespace {

const __CFNumber& number_at(CFNumberRef n, const char* caller) {
  const auto* number = as<__CFNumber>(n, caller);
  if (!number) terminate_with(std::string(caller) + " on an object that is not a number");
  return *number;
}

// The canonical type of a requested one, or 0 for an unknown type.
CFNumberType canonical(CFNumberType type) {
  switch (type) {
    case kCFNumberSInt8Type:
    case kCFNumberCharType: return kCFNumberSInt8Type;
    case kCFNumberSInt16Type:
    case kCFNumberShortType: return kCFNumberSInt16Type;
    case kCFNumberSInt32Type:
    case kCFNumberIntType: return kCFNumberSInt32Type;
    case kCFNumberSInt64Type:
    case kCFNumberLongType:
    case kCFNumberLongLongType:
    case kCFNumberCFIndexType: return kCFNumberSInt64Type;
    case kCFNumberFloat32Type:
    case kCFNumberFloatType: return kCFNumberFloat32Type;
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType: return kCFNumberFloat64Type;
    default: return static_cast<CFNumberType>(0);
  }
}

template <class T>
void store(void* out, T value) {
  std::memcpy(out, &value, sizeof value);
}

// An integer target: exact when the value is whole and in range; otherwise the truncated,
// clamped value is stored and the answer is false.
template <class T>
bool store_integer(const __CFNumber& n, void* out) {
  using limits = std::numeric_limits<T>;
  if (!n.is_float) {
    const bool fits = n.integer >= limits::min() && n.integer <= limits::max();
    store<T>(out, fits ? static_cast<T>(n.integer) : (n.integer < 0 ? limits::min() : limits::max()));
    return fits;
  }
  const double d = n.real;
  if (std::isnan(d)) {
    store<T>(out, 0);
    return false;
  }
  // Every target is signed: min is -2^n and max + 1 is 2^n, both exact as doubles.
  static_assert(limits::is_signed);
  const double low = static_cast<double>(limits::min());
  const double high = -low;
  if (d < low || d >= high) {
    store<T>(out, d < 0 ? limits::min() : limits::max());
    return false;
  }
  const double whole = std::trunc(d);
  store<T>(out, static_cast<T>(whole));
  return whole == d;
}

bool store_float32(const __CFNumber& n, void* out) {
  const double d = n.is_float ? n.real : static_cast<double>(n.integer);
  const auto f = static_cast<float>(d);
  store<float>(out, f);
  if (n.is_float) return std::isnan(d) || static_cast<double>(f) == d;
  // An integer: exact when it survives the round trip (within float's range by then).
  return std::fabs(static_cast<double>(f)) < 9223372036854775808.0 &&
         static_cast<std::int64_t>(f) == n.integer;
}

bool store_float64(const __CFNumber& n, void* out) {
  if (n.is_float) {
    store<double>(out, n.real);
    return true;
  }
  const auto d = static_cast<double>(n.integer);
  store<double>(out, d);
  return d < 9223372036854775808.0 && static_cast<std::int64_t>(d) == n.integer;
}

}  // namespace
}  // namespace korvane::sim::frameworks

using namespace korvane::sim::frameworks;

extern "C" {

CFTypeID CFBooleanGetTypeID(void) { return kBooleanType; }

Boolean CFBooleanGetValue(CFBooleanRef boolean) {
  const auto* b = as<__CFBoolean>(boolean, "CFBooleanGetValue");
  if (!b) terminate_with("CFBooleanGetValue on an object that is not a boolean");
  return b->value;
}

CFTypeID CFNumberGetTypeID(void) { return kNumberType; }

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType theType, const void* valuePtr) {
  if (!valuePtr) return nullptr;
  const CFNumberType type = canonical(theType);
  auto integer = [&](auto sample) {
    decltype(sample) v;
    std::memcpy(&v, valuePtr, sizeof v);
    return make<__CFNumber>(type, static_cast<std::int64_t>(v));
  };
  switch (type) {
    case kCFNumberSInt8Type: return integer(std::int8_t{});
    case kCFNumberSInt16Type: return integer(std::int16_t{});
    case kCFNumberSInt32Type: return integer(std::int32_t{});
    case kCFNumberSInt64Type: return integer(std::int64_t{});
    case kCFNumberFloat32Type: {
      float f;
      std::memcpy(&f, valuePtr, sizeof f);
      return make<__CFNumber>(type, static_cast<double>(f));
    }
    case kCFNumberFloat64Type: {
      double d;
      std::memcpy(&d, valuePtr, sizeof d);
      return make<__CFNumber>(type, d);
    }
    default: return nullptr;
  }
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr) {
  const __CFNumber& n = number_at(number, "CFNumberGetValue");
  if (!valuePtr) return false;
  switch (canonical(theType)) {
    case kCFNumberSInt8Type: return store_integer<std::int8_t>(n, valuePtr);
    case kCFNumberSInt16Type: return store_integer<std::int16_t>(n, valuePtr);
    case kCFNumberSInt32Type: return store_integer<std::int32_t>(n, valuePtr);
    case kCFNumberSInt64Type: return store_integer<std::int64_t>(n, valuePtr);
    case kCFNumberFloat32Type: return store_float32(n, valuePtr);
    case kCFNumberFloat64Type: return store_float64(n, valuePtr);
    default: return false;
  }
}

Boolean CFNumberIsFloatType(CFNumberRef number) {
  return number_at(number, "CFNumberIsFloatType").is_float;
}

CFNumberType CFNumberGetType(CFNumberRef number) { return number_at(number, "CFNumberGetType").type; }

}  // extern "C"
