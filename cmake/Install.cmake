# Installation: the program, its resources and the web-process module in one
# folder (the program finds the other two beside itself), a command in bin/,
# the desktop entry that hands tarskdl: links and documents to it, its icons
# and the metainfo that software centres read.
include(GNUInstallDirs)
set(TDL_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/tarskdl)
set(TDL_DESKTOP_DIR ${CMAKE_SOURCE_DIR}/resources/desktop)
install(TARGETS tarskdl RUNTIME DESTINATION ${TDL_INSTALL_DIR})
install(TARGETS tdl_webkit_extension LIBRARY DESTINATION ${TDL_INSTALL_DIR}/webkit-extensions)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/ DESTINATION ${TDL_INSTALL_DIR}/resources
        PATTERN "desktop" EXCLUDE PATTERN "src" EXCLUDE)
install(FILES ${TDL_DESKTOP_DIR}/icons/org.tarskdl.TarskDL.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${TDL_DESKTOP_DIR}/icons/org.tarskdl.TarskDL-symbolic.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/symbolic/apps)
install(FILES ${TDL_DESKTOP_DIR}/org.tarskdl.TarskDL.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The desktop entry and the command name the program by its full path, which
# is known only at install time (`cmake --install --prefix` and packaging
# choose the prefix then).
install(CODE "set(TDL_DESKTOP_IN \"${TDL_DESKTOP_DIR}/org.tarskdl.TarskDL.desktop.in\")
  set(TDL_INSTALL_DIR \"${TDL_INSTALL_DIR}\")
  set(TDL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(TDL_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
  include(\"${CMAKE_SOURCE_DIR}/cmake/InstallDesktopEntry.cmake\")")

# `make package`: a Debian package installed under /usr. Its library
# dependencies are found by dpkg-shlibdeps; the GStreamer plugins the program
# loads at run time (playbin and appsink; scaletempo, the HTTP source, MP4
# demuxing and muxing; the AAC encoder and the video decoders) are named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarskdl)
set(CPACK_PACKAGE_VENDOR "The TarskDL developers")
set(CPACK_PACKAGE_CONTACT "The TarskDL developers <tarskdl@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "web browser that finds media and keeps it on the device")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "TarskDL recognises links to videos, songs, documents and archives on the pages it shows and
downloads them into one folder, with resumable transfers. It plays the videos (at up to 2.5 times
the speed, pitch kept) and the songs, shows photos, unpacks zip archives and serves the folder to
the local network over HTTP.")
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libavcodec is loaded by the ringtone export when it first runs, so no
# library link names it: its package is named here.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "gstreamer1.0-plugins-base (>= 1.22), gstreamer1.0-plugins-good (>= 1.22), gstreamer1.0-libav (>= 1.22), \
libavcodec${TDL_AVCODEC_MAJOR}")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "avahi-daemon, xdg-utils")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The install step runs with DESTDIR set and the prefix /usr, so that the
# desktop entry names /usr/lib/tarskdl/tarskdl and not the staging folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
