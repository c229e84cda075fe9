# On a Mac the application is "Givora Korvane.app": the executable, its Info.plist and its icon,
# signed as a whole so that the privacy settings (Accessibility, Automation) recognise it.
# build/korvane stays a link to the bundle's executable, for the headless front end and the tests.
# The bundle in the build directory uses Homebrew's libraries where they are; the installed one
# (cmake --install, scripts/package) carries its own copies.
set(KORVANE_BUNDLE_NAME "Givora Korvane")
set(KORVANE_BUNDLE_EXECUTABLE "${KORVANE_BUNDLE_NAME}")
set(KORVANE_BUNDLE_IDENTIFIER "app.givora.korvane")  # the shell's kAppIdentifier
set(KORVANE_BUNDLE_ICON "korvane.icns")
set(KORVANE_SIGN_IDENTITY "$ENV{KORVANE_SIGN_IDENTITY}" CACHE STRING
    "The code signing identity of the application (codesign --sign); empty signs ad hoc")

# The icon is made from the page's icon at build time with the system's own tools, so that no
# generated picture is kept in the repository. Sizes above the source's 128 pixels are left to
# the system rather than blown up here.
set(icon_png ${CMAKE_SOURCE_DIR}/ui/assets/app-icon.png)
set(iconset ${CMAKE_CURRENT_BINARY_DIR}/korvane.iconset)
set(icns ${CMAKE_CURRENT_BINARY_DIR}/${KORVANE_BUNDLE_ICON})
set(icon_commands)
foreach(entry IN ITEMS 16:icon_16x16 32:icon_16x16@2x 32:icon_32x32 64:icon_32x32@2x 128:icon_128x128)
  string(REPLACE ":" ";" parts ${entry})
  list(GET parts 0 pixels)
  list(GET parts 1 name)
  list(APPEND icon_commands
       COMMAND sips --resampleHeightWidth ${pixels} ${pixels} ${icon_png} --out ${iconset}/${name}.png)
endforeach()
add_custom_command(
  OUTPUT ${icns}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${iconset}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${iconset}
  ${icon_commands}
  COMMAND iconutil --convert icns --output ${icns} ${iconset}
  DEPENDS ${icon_png}
  COMMENT "Making the application icon"
  VERBATIM)
set_source_files_properties(${icns} PROPERTIES MACOSX_PACKAGE_LOCATION Resources)
target_sources(korvane PRIVATE ${icns})

configure_file(${CMAKE_CURRENT_LIST_DIR}/Info.plist.in ${CMAKE_CURRENT_BINARY_DIR}/Info.plist @ONLY)
set_target_properties(korvane PROPERTIES
  MACOSX_BUNDLE TRUE
  OUTPUT_NAME "${KORVANE_BUNDLE_EXECUTABLE}"
  MACOSX_BUNDLE_INFO_PLIST ${CMAKE_CURRENT_BINARY_DIR}/Info.plist)

# The back end links these too; the application names what it runs on.
target_link_libraries(korvane PRIVATE
  "-framework ApplicationServices" "-framework CoreGraphics" "-framework CoreFoundation")

# An ad hoc signature changes with every build, and the system then no longer recognises the
# app it granted Accessibility to; a stable identity (KORVANE_SIGN_IDENTITY) keeps the grant.
# The bundle holds no other code here (the libraries stay where they are), so no --deep.
if(KORVANE_SIGN_IDENTITY)
  set(sign_identity "${KORVANE_SIGN_IDENTITY}")
else()
  set(sign_identity "-")
endif()
add_custom_command(TARGET korvane POST_BUILD
  COMMAND codesign --force --sign ${sign_identity} $<TARGET_BUNDLE_DIR:korvane>
  COMMAND ${CMAKE_COMMAND} -E create_symlink
          "${KORVANE_BUNDLE_NAME}.app/Contents/MacOS/${KORVANE_BUNDLE_EXECUTABLE}"
          ${CMAKE_BINARY_DIR}/korvane
  COMMENT "Signing ${KORVANE_BUNDLE_NAME}.app (${sign_identity}) and linking build/korvane to it"
  VERBATIM)

# Installed, the application is self-contained: BundleUtilities copies every library it needs
# that is not the system's into Contents/Frameworks, rewrites the install names to point there
# and verifies that nothing outside the bundle is left; the bundle is signed after that, since
# rewriting invalidates the signatures. The directories are where the libraries live, for
# references that do not name their library's full path (@rpath/...): the packages' own, and
# Homebrew's common lib, where what they need in turn is linked.
get_filename_component(icu_library_dir "${ICU_UC_LIBRARY}" DIRECTORY)
set(library_dirs "$<TARGET_LINKER_FILE_DIR:fmt::fmt>" "$<TARGET_LINKER_FILE_DIR:spdlog::spdlog>"
    "${icu_library_dir}")
if(wxWidgets_CONFIG_EXECUTABLE)
  get_filename_component(wx_bin_dir "${wxWidgets_CONFIG_EXECUTABLE}" DIRECTORY)
  get_filename_component(wx_library_dir "${wx_bin_dir}/../lib" ABSOLUTE)
  list(APPEND library_dirs "${wx_library_dir}")
endif()
if(KORVANE_HOMEBREW_PREFIX)
  list(APPEND library_dirs "${KORVANE_HOMEBREW_PREFIX}/lib")
endif()
install(TARGETS korvane BUNDLE DESTINATION .)
install(CODE "
  set(KORVANE_APP \"\${CMAKE_INSTALL_PREFIX}/${KORVANE_BUNDLE_NAME}.app\")
  set(KORVANE_LIBRARY_DIRS \"${library_dirs}\")
  set(KORVANE_SIGN_IDENTITY \"${sign_identity}\")
  set(KORVANE_SOURCE_DIR \"${CMAKE_SOURCE_DIR}\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/self_contained.cmake\")
")
