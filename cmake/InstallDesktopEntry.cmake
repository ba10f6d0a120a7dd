# Runs at install time (see Install.cmake): writes the desktop entry and the
# command link for the prefix being installed to.
set(_prefix "${CMAKE_INSTALL_PREFIX}")
set(TDL_INSTALLED_EXECUTABLE "${_prefix}/${TDL_INSTALL_DIR}/tarskdl")
set(_entry "$ENV{DESTDIR}${_prefix}/${TDL_DATADIR}/applications/org.tarskdl.TarskDL.desktop")
set(_link "$ENV{DESTDIR}${_prefix}/${TDL_BINDIR}/tarskdl")
message(STATUS "Installing: ${_entry}")
configure_file("${TDL_DESKTOP_IN}" "${_entry}" @ONLY)
file(MAKE_DIRECTORY "$ENV{DESTDIR}${_prefix}/${TDL_BINDIR}")
file(CREATE_LINK "${TDL_INSTALLED_EXECUTABLE}" "${_link}" SYMBOLIC)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_entry}" "${_link}")
# The desktop learns the new entry and icon (where the tools exist; a package
# leaves that to the system's own triggers).
if(NOT "$ENV{DESTDIR}")
  find_program(TDL_UPDATE_DESKTOP_DB update-desktop-database)
  if(TDL_UPDATE_DESKTOP_DB)
    execute_process(COMMAND ${TDL_UPDATE_DESKTOP_DB} "${_prefix}/${TDL_DATADIR}/applications")
  endif()
  find_program(TDL_UPDATE_ICON_CACHE gtk-update-icon-cache)
  if(TDL_UPDATE_ICON_CACHE)
    execute_process(COMMAND ${TDL_UPDATE_ICON_CACHE} --quiet --ignore-theme-index
                            "${_prefix}/${TDL_DATADIR}/icons/hicolor")
  endif()
endif()
