# Run by `cmake --install` on a Mac, after the bundle is installed. Expects KORVANE_APP (the
# installed .app), KORVANE_LIBRARY_DIRS (where to look for libraries named relative to a search
# path), KORVANE_SIGN_IDENTITY ("-" signs ad hoc) and KORVANE_SOURCE_DIR.
include(BundleUtilities)

# Homebrew installs its libraries read-only; the copies in the bundle must be writable for their
# install names to be rewritten.
set(BU_CHMOD_BUNDLE_ITEMS ON)
# Copies every library the executable needs, and what those need in turn, that is not part of
# the system into Contents/Frameworks, points every reference at the copies, and stops the
# install when a reference outside the bundle is left. Linked with static libraries (scripts/
# build-mac-libraries), the app needs none and nothing is copied.
fixup_bundle("${KORVANE_APP}" "" "${KORVANE_LIBRARY_DIRS}")

# The app runs only where every file in it does. Homebrew builds its libraries for the macOS of
# the machine that built them, so copies of them may need a newer system than the deployment
# target: LSMinimumSystemVersion then names that one, and an older Mac refuses the app with a
# message instead of failing to start it.
set(plist "${KORVANE_APP}/Contents/Info.plist")
execute_process(
  COMMAND bash -c [[. "$0" && bundle_minimum "$1"]] "${KORVANE_SOURCE_DIR}/scripts/lib/macho.sh" "${KORVANE_APP}"
  OUTPUT_VARIABLE needed OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE reading_failed)
execute_process(
  COMMAND /usr/libexec/PlistBuddy -c "Print :LSMinimumSystemVersion" "${plist}"
  OUTPUT_VARIABLE declared OUTPUT_STRIP_TRAILING_WHITESPACE)
if(reading_failed OR NOT needed)
  message(FATAL_ERROR "Cannot read the minimum macOS of the files in ${KORVANE_APP}")
endif()
set(minimum "${declared}")
if(needed VERSION_GREATER declared)
  set(minimum "${needed}")
  execute_process(
    COMMAND /usr/libexec/PlistBuddy -c "Set :LSMinimumSystemVersion ${needed}" "${plist}"
    RESULT_VARIABLE setting_failed)
  if(setting_failed)
    message(FATAL_ERROR "Cannot set LSMinimumSystemVersion in ${plist}")
  endif()
  message(WARNING "The libraries copied into the app need macOS ${needed}: its "
    "LSMinimumSystemVersion is now ${needed}, not ${declared}. For an app that runs on macOS "
    "${declared}, build with the libraries of scripts/build-mac-libraries (docs/macos.md).")
endif()

# Rewritten binaries carry no valid signature, and on Apple silicon an unsigned one is not run.
# Signed inside out: each library copied in, then the app, whose seal covers them (codesign
# --deep is for repairs: it signs nested code with the outer code's options).
function(korvane_sign code)
  execute_process(
    COMMAND codesign --force --sign "${KORVANE_SIGN_IDENTITY}" "${code}"
    RESULT_VARIABLE signing_failed)
  if(signing_failed)
    message(FATAL_ERROR "Signing ${code} with \"${KORVANE_SIGN_IDENTITY}\" failed")
  endif()
endfunction()
file(GLOB nested_code LIST_DIRECTORIES true "${KORVANE_APP}/Contents/Frameworks/*")
foreach(code IN LISTS nested_code)
  if(NOT IS_SYMLINK "${code}")
    korvane_sign("${code}")
  endif()
endforeach()
korvane_sign("${KORVANE_APP}")

execute_process(
  COMMAND codesign --verify --deep --strict "${KORVANE_APP}"
  RESULT_VARIABLE verify_failed)
if(verify_failed)
  message(FATAL_ERROR "The signature of ${KORVANE_APP} does not verify")
endif()
message(STATUS "Self-contained, for macOS ${minimum} and later, signed (${KORVANE_SIGN_IDENTITY}): ${KORVANE_APP}")
