# `cmake --install`: the launcher, its desktop entry (named after the identifier, which is also
# the windows' class, so menus and docks match them) and its icon in the icon theme's sizes.
include(GNUInstallDirs)

install(TARGETS tolvara-forge-launcher RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

foreach(size 16 24 32 48 64 128 256)
  if(size EQUAL 256)
    set(icon ${CMAKE_SOURCE_DIR}/ui/config/icons/window-icon.png)
  else()
    set(icon ${CMAKE_SOURCE_DIR}/ui/config/icons/hicolor/${size}.png)
  endif()
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${FORGE_APP_IDENTIFIER}.png)
endforeach()

# The entry is written at install time: its Exec names the program under the prefix installed to.
install(CODE "
  set(FORGE_DESKTOP_TEMPLATE \"${CMAKE_SOURCE_DIR}/ui/config/desktop-entry.in\")
  set(FORGE_DESKTOP_FILE \"${CMAKE_BINARY_DIR}/install/${FORGE_APP_IDENTIFIER}.desktop\")
  set(FORGE_APP_IDENTIFIER \"${FORGE_APP_IDENTIFIER}\")
  set(FORGE_PRODUCT_NAME \"${FORGE_PRODUCT_NAME}\")
  set(FORGE_INSTALL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(FORGE_INSTALL_DATADIR \"${CMAKE_INSTALL_DATADIR}\")")
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/install-desktop-entry.cmake)
