// CFArray and CFDictionary, made with the CFType callbacks (members retained while they are in)
// or with none (plain pointers). Other callbacks are not needed here and are treated as none.
#include "sim/macos_frameworks/objects.hpp"

namespace korvane::sim::frameworks {
namespace {

const void* retain_member(CFAllocatorRef, const void* value) { return CFRetain(value); }
void release_member(CFAllocatorRef, const void* value) { CFRelease(value); }
Boolean equal_members(const void* a, const void* b) { return CFEqual(a, b); }
CFHashCode hash_member(const void* value) { return reinterpret_cast<CFHashCode>(value); }

const __CFArray& array_at(CFArrayRef a, const char* caller) {
  const auto* array = as<__CFArray>(a, caller);
  if (!array) terminate_with(std::string(caller) + " on an object that is not an array");
  return *array;
}

}  // namespace
}  // namespace korvane::sim::frameworks

using namespace korvane::sim::frameworks;

__CFArray::__CFArray(std::vector<const void*> v, bool retaining)
    : Object(kType), values(std::move(v)), retains(retaining) {
  if (retains)
    for (const void* value : values) CFRetain(value);
}

__CFArray::~__CFArray() {
  if (retains)
    for (const void* value : values) CFRelease(value);
}

__CFDictionary::__CFDictionary(std::vector<std::pair<const void*, const void*>> e, bool retain_keys,
                               bool retain_values)
    : Object(kType), entries(std::move(e)), retains_keys(retain_keys), retains_values(retain_values) {
  for (const auto& [key, value] : entries) {
    if (retains_keys) CFRetain(key);
    if (retains_values) CFRetain(value);
  }
}

__CFDictionary::~__CFDictionary() {
  for (const auto& [key, value] : entries) {
    if (retains_keys) CFRelease(key);
    if (retains_values) CFRelease(value);
  }
}

const void* __CFDictionary::find(const void* key) const {
  for (const auto& [k, v] : entries)
    if (k == key || CFEqual(k, key)) return v;
  return nullptr;
}

extern "C" {

const CFArrayCallBacks kCFTypeArrayCallBacks = {0, retain_member, release_member, nullptr,
                                                equal_members};
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {
    0, retain_member, release_member, nullptr, equal_members, hash_member};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {
    0, retain_member, release_member, nullptr, equal_members};

CFTypeID CFArrayGetTypeID(void) { return kArrayType; }

CFArrayRef CFArrayCreate(CFAllocatorRef, const void** values, CFIndex numValues,
                         const CFArrayCallBacks* callBacks) {
  if (numValues < 0 || (!values && numValues > 0)) return nullptr;
  return make<__CFArray>(std::vector<const void*>(values, values + numValues),
                         callBacks && callBacks->retain);
}

CFIndex CFArrayGetCount(CFArrayRef theArray) {
  return static_cast<CFIndex>(array_at(theArray, "CFArrayGetCount").values.size());
}

const void* CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx) {
  const auto& values = array_at(theArray, "CFArrayGetValueAtIndex").values;
  if (idx < 0 || idx >= static_cast<CFIndex>(values.size()))
    terminate_with("CFArrayGetValueAtIndex: index out of bounds");
  return values[static_cast<std::size_t>(idx)];
}

CFTypeID CFDictionaryGetTypeID(void) { return kDictionaryType; }

CFDictionaryRef CFDictionaryCreate(CFAllocatorRef, const void** keys, const void** values,
                                   CFIndex numValues, const CFDictionaryKeyCallBacks* keyCallBacks,
                                   const CFDictionaryValueCallBacks* valueCallBacks) {
  if (numValues < 0 || ((!keys || !values) && numValues > 0)) return nullptr;
  std::vector<std::pair<const void*, const void*>> entries;
  for (CFIndex i = 0; i < numValues; ++i) entries.emplace_back(keys[i], values[i]);
  return make<__CFDictionary>(std::move(entries), keyCallBacks && keyCallBacks->retain,
                              valueCallBacks && valueCallBacks->retain);
}

}  // extern "C"
