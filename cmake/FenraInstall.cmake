# Installing the hub as a desktop program (program, desktop entry, AppStream metadata, icons)
# and packaging that same tree as a Debian package with CPack. The desktop files are named
# after FENRA_APP_ID: AppStream wants the component id, the desktop-id launchable and the
# icon name to agree, and the program asks the icon theme for that name too.
include(GNUInstallDirs)

set(FENRA_PACKAGE_MAINTAINER "FenraOffice Hub developers <hub@${FENRA_WEBSITE_HOST}>" CACHE STRING
    "Maintainer named in the Debian package")

set(FENRA_PROGRAM fenraoffice-hub)
# The hub names itself by FENRA_APP_ID everywhere: its GApplication and session-bus name,
# its windows' WM_CLASS (instance and class) and Wayland app id. The desktop entry's
# StartupWMClass names that class so docks match the window to the entry.
set(FENRA_WM_CLASS "${FENRA_APP_ID}")
# AppStream's developer id is the reverse-domain name of whoever publishes the app.
string(REGEX REPLACE "\\.[^.]*$" "" FENRA_DEVELOPER_ID "${FENRA_APP_ID}")
# Each deployment publishes the repository's docs/screenshots at this address on its
# website; the metadata points software centres there.
set(FENRA_SCREENSHOT_URL "https://${FENRA_WEBSITE_HOST}/screenshots")

set(packaging_dir ${PROJECT_BINARY_DIR}/packaging)
configure_file(${PROJECT_SOURCE_DIR}/packaging/app.desktop.in
               ${packaging_dir}/${FENRA_APP_ID}.desktop @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/app.metainfo.xml.in
               ${packaging_dir}/${FENRA_APP_ID}.metainfo.xml @ONLY)

# The hub's icon is the suite logo the page shows; the bitmap size is rendered from it so
# the two never drift apart.
set(logo_svg ${PROJECT_SOURCE_DIR}/web/logo.svg)
set(icon_png ${packaging_dir}/128x128/${FENRA_APP_ID}.png)
find_program(FENRA_RSVG_CONVERT rsvg-convert REQUIRED)
add_custom_command(OUTPUT ${icon_png}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_dir}/128x128
  COMMAND ${FENRA_RSVG_CONVERT} --width 128 --height 128 --output ${icon_png} ${logo_svg}
  DEPENDS ${logo_svg}
  COMMENT "Rendering the 128x128 icon"
  VERBATIM)
add_custom_target(fenra_icon ALL DEPENDS ${icon_png})

install(TARGETS ${FENRA_PROGRAM} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${packaging_dir}/${FENRA_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The entry is D-Bus activatable: the session bus starts the program by its name to open the
# window or run one of the entry's actions, as its service file says.
configure_file(${PROJECT_SOURCE_DIR}/packaging/install_dbus_service.cmake.in
               ${packaging_dir}/install_dbus_service.cmake @ONLY)
install(SCRIPT ${packaging_dir}/install_dbus_service.cmake)
install(FILES ${packaging_dir}/${FENRA_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${logo_svg} RENAME ${FENRA_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${icon_png}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps)

# The package holds only the program and its desktop files, so packaging builds only what
# it installs: left to itself, CPack's install step would first build every test and
# benchmark in the tree.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${FENRA_PROGRAM})
set(CPACK_PACKAGE_VENDOR FenraOffice)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_HOMEPAGE_URL "https://${FENRA_WEBSITE_HOST}/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "start window of the FenraOffice desktop suite")
set(CPACK_PACKAGE_DESCRIPTION
    "FenraOffice Hub shows which of the suite's apps are installed and starts them,
lists and reopens the documents recently opened in any of them, and signs in to
a FenraOffice account through the system browser.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${FENRA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps names the library packages the program links (WebKitGTK, GTK, libsecret,
# curl, ...); the programs it starts are not linked, so they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-keyring")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
