#pragma once
// The one platform header of the macOS back end: Apple's frameworks on Apple, our stand-in of
// the same declarations elsewhere (api/frameworks.def lists them; api/conformance.cpp checks the
// list against the SDK).
#if defined(__APPLE__)
#include <ApplicationServices/ApplicationServices.h>
#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>
#include <mach-o/dyld.h>
#else
#include "platform/macos/api/standin.hpp"
#endif
