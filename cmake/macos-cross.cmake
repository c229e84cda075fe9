# Toolchain for checking the Mac build from Linux (scripts/macos-cross-check): configures the
# Apple branch of the build for one Mac target (arm64-apple-macos13, x86_64-apple-macos13...) with
# clang against a copy of Apple's SDK.
# Nothing is linked, so only the compile commands it produces are of use.
#
# From the environment, so that CMake's own test compiles see them too:
#   KORVANE_MACOS_TARGET   the target, ARCH-apple-macosVERSION
#   KORVANE_MACOS_SYSROOT  an SDK laid out as Apple's (usr/include, System/Library/Frameworks)
#   KORVANE_MACOS_PREFIX   where the libraries Homebrew would provide are found (include/, lib/)
#   KORVANE_MACOS_LIBRARY_ARCHITECTURE  the multiarch directory of lib/ that Debian's copies of
#                          those libraries keep their CMake package files in
# The compilers come from the command line (-DCMAKE_C_COMPILER=clang-19 ...), the C++ one for
# Objective-C++ too.
set(target "$ENV{KORVANE_MACOS_TARGET}")
if(NOT target MATCHES "^(arm64|x86_64)-apple-macos([0-9]+)")
  message(FATAL_ERROR "KORVANE_MACOS_TARGET is \"${target}\", not ARCH-apple-macosVERSION")
endif()
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR ${CMAKE_MATCH_1})
math(EXPR darwin "${CMAKE_MATCH_2} + 9")  # macOS 13 is Darwin 22
set(CMAKE_SYSTEM_VERSION ${darwin}.0)
set(CMAKE_OSX_ARCHITECTURES ${CMAKE_MATCH_1})
set(CMAKE_OSX_SYSROOT "$ENV{KORVANE_MACOS_SYSROOT}")
set(CMAKE_C_COMPILER_TARGET ${target})
set(CMAKE_CXX_COMPILER_TARGET ${target})
set(CMAKE_OBJCXX_COMPILER_TARGET ${target})
# The SDK's C++ library, not one that came with the compiler.
set(CMAKE_CXX_FLAGS_INIT "-nostdinc++ -isystem $ENV{KORVANE_MACOS_SYSROOT}/usr/include/c++/v1")
set(CMAKE_OBJCXX_FLAGS_INIT "${CMAKE_CXX_FLAGS_INIT}")

# Test compiles stop at the object: there is no Mac linker here.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
find_program(CMAKE_AR NAMES llvm-ar llvm-ar-19 llvm-ar-14)
find_program(CMAKE_RANLIB NAMES llvm-ranlib llvm-ranlib-19 llvm-ranlib-14)
# Enabling Objective-C++ after the platform is known asks for one; nothing here runs it.
find_program(CMAKE_INSTALL_NAME_TOOL
  NAMES llvm-install-name-tool llvm-install-name-tool-19 llvm-install-name-tool-14)

# Libraries from the stand-in Homebrew prefix and the SDK only, never from this machine's /usr.
set(CMAKE_FIND_ROOT_PATH "$ENV{KORVANE_MACOS_PREFIX}" "$ENV{KORVANE_MACOS_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_LIBRARY_ARCHITECTURE "$ENV{KORVANE_MACOS_LIBRARY_ARCHITECTURE}")
