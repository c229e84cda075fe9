# On a Mac the libraries come from Homebrew. Most are found through its common prefix. ICU is
# keg-only (kept out of it), so Homebrew is asked where it is; wxwidgets@3.2 is linked into the
# prefix, but its wx-config is renamed wx-config-3.2, which is looked for in the formula's own
# bin. A value given on the command line (CMAKE_PREFIX_PATH, ICU_ROOT,
# wxWidgets_CONFIG_EXECUTABLE) wins, as when scripts/package builds the download with the
# libraries of scripts/build-mac-libraries; a Homebrew prefix in CMAKE_IGNORE_PREFIX_PATH (as
# there) is not looked in at all.
find_program(KORVANE_BREW brew HINTS /opt/homebrew/bin /usr/local/bin)

# korvane_brew_prefix(out [formula]): Homebrew's prefix, or a formula's; empty without Homebrew.
function(korvane_brew_prefix out)
  set(${out} "" PARENT_SCOPE)
  if(NOT KORVANE_BREW)
    return()
  endif()
  execute_process(COMMAND ${KORVANE_BREW} --prefix ${ARGN}
                  OUTPUT_VARIABLE prefix OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed ERROR_QUIET)
  if(NOT failed AND IS_DIRECTORY "${prefix}")
    set(${out} "${prefix}" PARENT_SCOPE)
  endif()
endfunction()

# Where Homebrew links what its formulas install (/opt/homebrew on Apple silicon).
korvane_brew_prefix(KORVANE_HOMEBREW_PREFIX)
if(KORVANE_HOMEBREW_PREFIX IN_LIST CMAKE_IGNORE_PREFIX_PATH)
  set(KORVANE_HOMEBREW_PREFIX "")
  set(KORVANE_BREW "")
endif()

if(NOT ICU_ROOT AND NOT DEFINED ENV{ICU_ROOT})
  korvane_brew_prefix(icu_prefix icu4c)
  if(icu_prefix)
    set(ICU_ROOT "${icu_prefix}" CACHE PATH "Where ICU is installed (Homebrew's icu4c)")
  endif()
endif()

if(NOT wxWidgets_CONFIG_EXECUTABLE AND NOT DEFINED ENV{WX_CONFIG})
  korvane_brew_prefix(wx_prefix wxwidgets@3.2)
  find_program(wxWidgets_CONFIG_EXECUTABLE NAMES wx-config-3.2
               HINTS "${wx_prefix}/bin"
               DOC "wxWidgets 3.2's wx-config (Homebrew's wxwidgets@3.2)")
endif()
