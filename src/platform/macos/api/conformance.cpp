// Holds every entry of frameworks.def against Apple's own headers: type identities, enumerator
// values and enum widths, function types, globals, and struct sizes and field offsets. Built on
// Apple only; a mismatch fails the build there, so the Linux stand-in cannot drift from the SDK.
#include <cstddef>
#include <type_traits>

#include "platform/macos/frameworks.hpp"

#if defined(__APPLE__)

namespace {

// Named enumerations (CF_ENUM) give their enumerators the enum's type; option sets (CF_OPTIONS)
// name the underlying integer and give their enumerators an anonymous enum of that width.
template <class Declared, class Enumerator>
constexpr bool enumerator_belongs() {
  if constexpr (std::is_enum_v<Declared>) {
    return std::is_same_v<Enumerator, Declared>;
  } else {
    if constexpr (std::is_enum_v<Enumerator>) {
      return std::is_same_v<std::underlying_type_t<Enumerator>, Declared>;
    } else {
      return false;
    }
  }
}

}  // namespace

#define KORVANE_FW_OPAQUE(tag)
#define KORVANE_FW_TYPE(name, type) \
  static_assert(std::is_same_v<name, type>, #name " is not " #type);
#define KORVANE_FW_ENUM(name, underlying)                                       \
  static_assert(std::is_enum_v<name>, #name " is not an enumeration");          \
  static_assert(std::is_same_v<std::underlying_type_t<name>, underlying>,       \
                #name " is not based on " #underlying);
#define KORVANE_FW_OPTIONS(name, underlying) \
  static_assert(std::is_same_v<name, underlying>, #name " is not " #underlying);
#define KORVANE_FW_ENUMERATOR(enum_name, name, value)                            \
  static_assert(enumerator_belongs<enum_name, decltype(name)>(),                \
                #name " is not an enumerator of " #enum_name);                  \
  static_assert(name == (value), #name " is not " #value);
#define KORVANE_FW_ENUM_END(name)
#define KORVANE_FW_CONSTANT(type, name, value)                                   \
  static_assert(std::is_same_v<decltype(name), const type>, #name " is not a const " #type); \
  static_assert(name == (value), #name " is not " #value);
#define KORVANE_FW_STRUCT(name, size) \
  static_assert(sizeof(name) == (size), "sizeof(" #name ") is not " #size);
#define KORVANE_FW_FIELD(struct_name, type, field, offset)                           \
  static_assert(std::is_same_v<decltype(struct_name::field), type>,                 \
                #struct_name "::" #field " is not " #type);                         \
  static_assert(offsetof(struct_name, field) == (offset),                           \
                #struct_name "::" #field " is not at " #offset);
#define KORVANE_FW_STRUCT_END(name)
#define KORVANE_FW_GLOBAL(type, name) \
  static_assert(std::is_same_v<decltype(name), type>, #name " is not " #type);
#define KORVANE_FW_FUNCTION(result, name, parameters)                      \
  static_assert(std::is_same_v<decltype(&name), result(*) parameters>,   \
                #name " is not " #result #parameters);

#include "platform/macos/api/frameworks.def"

#endif
