# The pages are built with Vite into the build tree and then compressed into a generated
# C++ asset table by a small generator, so the executable carries the whole interface.
include(GNUInstallDirs)
find_program(NPM_EXECUTABLE npm REQUIRED)

file(GLOB_RECURSE FORGE_UI_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/ui/pages/*.html ${CMAKE_SOURCE_DIR}/ui/pages/*.ts ${CMAKE_SOURCE_DIR}/ui/pages/*.tsx
  ${CMAKE_SOURCE_DIR}/ui/pages/*.css ${CMAKE_SOURCE_DIR}/ui/pages/*.ttf ${CMAKE_SOURCE_DIR}/ui/pages/*.png)
set(FORGE_UI_DIST ${CMAKE_BINARY_DIR}/ui-dist)
set(FORGE_UI_STAMP ${CMAKE_BINARY_DIR}/ui-dist.stamp)

# The embedded fonts (npm packages) and their licence texts (SIL Open Font License 1.1). The texts
# are not embedded: the build keeps them in licenses/fonts/ beside the built pages, and
# `cmake --install` puts them under share/licenses/tolvara-forge/fonts/.
set(FORGE_FONT_PACKAGES bricolage-grotesque hanken-grotesk jetbrains-mono)
set(FORGE_FONT_LICENSE_DIR ${CMAKE_BINARY_DIR}/licenses/fonts)
set(forge_font_license_copies)
foreach(font IN LISTS FORGE_FONT_PACKAGES)
  set(license ${CMAKE_SOURCE_DIR}/node_modules/@fontsource-variable/${font}/LICENSE)
  list(APPEND forge_font_license_copies COMMAND ${CMAKE_COMMAND} -E copy ${license} ${FORGE_FONT_LICENSE_DIR}/${font}.txt)
  install(FILES ${license} DESTINATION ${CMAKE_INSTALL_DATADIR}/licenses/tolvara-forge/fonts RENAME ${font}.txt)
endforeach()

# The build settings the pages show (the sign-in form names the website's domain, the game page
# the system the launcher is built for). The file is rewritten only when a value changes, so a
# changed setting rebuilds the pages.
set(FORGE_UI_SETTINGS ${CMAKE_BINARY_DIR}/generated/ui-settings.txt)
file(CONFIGURE OUTPUT ${FORGE_UI_SETTINGS}
  CONTENT "FORGE_WEBSITE_URL=${FORGE_WEBSITE_URL}\nFORGE_TARGET_SYSTEM=${CMAKE_SYSTEM_NAME}\n" @ONLY)

add_custom_command(
  OUTPUT ${FORGE_UI_STAMP}
  COMMAND ${CMAKE_COMMAND} -E env FORGE_WEBSITE_URL=${FORGE_WEBSITE_URL} FORGE_TARGET_SYSTEM=${CMAKE_SYSTEM_NAME}
    ${NPM_EXECUTABLE} run --silent build -- --outDir ${FORGE_UI_DIST} --emptyOutDir
  COMMAND ${CMAKE_COMMAND} -E make_directory ${FORGE_FONT_LICENSE_DIR}
  ${forge_font_license_copies}
  COMMAND ${CMAKE_COMMAND} -E touch ${FORGE_UI_STAMP}
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  DEPENDS ${FORGE_UI_SOURCES} ${FORGE_UI_SETTINGS} ${CMAKE_SOURCE_DIR}/package.json ${CMAKE_SOURCE_DIR}/package-lock.json
          ${CMAKE_SOURCE_DIR}/vite.config.ts
  COMMENT "Building the pages"
  VERBATIM)

add_executable(forge-asset-gen ${CMAKE_SOURCE_DIR}/tools/asset-gen/main.cpp)
target_link_libraries(forge-asset-gen PRIVATE PkgConfig::BROTLI PkgConfig::OPENSSL fmt::fmt)

# The pages named last fix the order of the script hashes: the update page's script, the main
# page's script, then the chunk both preload.
set(FORGE_ASSET_TABLE_CPP ${CMAKE_BINARY_DIR}/generated/asset_table.cpp)
add_custom_command(
  OUTPUT ${FORGE_ASSET_TABLE_CPP}
  COMMAND forge-asset-gen ${FORGE_UI_DIST} ${FORGE_ASSET_TABLE_CPP} /update.html /index.html
  DEPENDS forge-asset-gen ${FORGE_UI_STAMP}
  COMMENT "Embedding the pages"
  VERBATIM)

# The default window icon, embedded as a byte array (regenerated when the PNG changes).
set(FORGE_WINDOW_ICON ${CMAKE_SOURCE_DIR}/ui/config/icons/window-icon.png)
set(FORGE_WINDOW_ICON_CPP ${CMAKE_BINARY_DIR}/generated/window_icon.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${FORGE_WINDOW_ICON})
file(READ ${FORGE_WINDOW_ICON} forge_icon_hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," forge_icon_bytes "${forge_icon_hex}")
file(CONFIGURE OUTPUT ${FORGE_WINDOW_ICON_CPP} CONTENT
"// Generated from ui/config/icons/window-icon.png. Do not edit.
#include \"ui/config/window_icon.hpp\"

namespace forge::ui {
namespace {
const unsigned char icon[] = {@forge_icon_bytes@};
}  // namespace
std::span<const unsigned char> window_icon_png() { return icon; }
}  // namespace forge::ui
" @ONLY)
