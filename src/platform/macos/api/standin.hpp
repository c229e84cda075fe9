#pragma once
// Our own declarations of the frameworks the macOS back end uses, for systems that do not have
// them. Expanded from frameworks.def; api/conformance.cpp holds the same list against Apple's
// headers, so whatever compiles against this header compiles against the SDK.
//
// Include platform/macos/frameworks.hpp, not this file.
#include <stdint.h>
#include <sys/types.h>

#define KORVANE_FW_OPAQUE(tag) struct tag;
#define KORVANE_FW_TYPE(name, type) using name = type;
#define KORVANE_FW_ENUM(name, underlying) enum name : underlying {
#define KORVANE_FW_OPTIONS(name, underlying) \
  using name = underlying;                   \
  enum : name {
#define KORVANE_FW_ENUMERATOR(enum_name, name, value) name = value,
#define KORVANE_FW_ENUM_END(name) };
#define KORVANE_FW_CONSTANT(type, name, value) static const type name = value;
#define KORVANE_FW_STRUCT(name, size) struct name {
#define KORVANE_FW_FIELD(struct_name, type, field, offset) type field;
#define KORVANE_FW_STRUCT_END(name) };
#define KORVANE_FW_GLOBAL(type, name) extern type name;
#define KORVANE_FW_FUNCTION(result, name, parameters) result name parameters;

extern "C" {
#include "platform/macos/api/frameworks.def"
}

#undef KORVANE_FW_OPAQUE
#undef KORVANE_FW_TYPE
#undef KORVANE_FW_ENUM
#undef KORVANE_FW_OPTIONS
#undef KORVANE_FW_ENUMERATOR
#undef KORVANE_FW_ENUM_END
#undef KORVANE_FW_CONSTANT
#undef KORVANE_FW_STRUCT
#undef KORVANE_FW_FIELD
#undef KORVANE_FW_STRUCT_END
#undef KORVANE_FW_GLOBAL
#undef KORVANE_FW_FUNCTION
