# Included at the end of the top-level CMakeLists.txt when KORVANE_SANITIZE is on, once every
# target exists. On a Mac each executable carries AddressSanitizer's defaults itself
# (asan_default_options.cpp), so that they hold wherever it runs: under ctest, by hand, and when
# gtest_discover_tests runs a test binary during the build to list its tests.
if(NOT APPLE)
  return()
endif()

# korvane_executables(dir out): the executables defined in dir and below it.
function(korvane_executables dir out)
  set(found)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    korvane_executables("${subdirectory}" below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

korvane_executables("${CMAKE_SOURCE_DIR}" executables)
foreach(executable IN LISTS executables)
  target_sources(${executable} PRIVATE "${CMAKE_CURRENT_LIST_DIR}/asan_default_options.cpp")
endforeach()
