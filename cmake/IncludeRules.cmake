# Which folder may include which (ARCHITECTURE.md explains the order). Checked
# when the build is configured: an include that runs the wrong way fails the
# configure step and names the file. Run alone with
#   cmake -DTDL_INCLUDE_ROOT=<source folder> -P cmake/IncludeRules.cmake

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

# The platform layers: a folder may not include the folders named after it.
# net knows no view: screens that show what it fetches (the image view that
# loads an address) are ui's, and the program installs net's login prompt.
set(TDL_PLATFORM_RULES
    "platform/foundation:platform/ui,platform/net,platform/web,platform/media,platform/services,platform/gtk"
    "platform/net:platform/ui,platform/web,platform/media,platform/services,platform/gtk")

# The system's areas, lowest first: an area includes only areas before it.
set(TDL_AREA_ORDER
    fileserver photoviewer TASliderView downloads audioplayer TAToneMakerViewController
    TABookmarksManager TAAdManager MPSharedDelegate cloudsync browser app)

# Includes allowed to run up the order (file:area): none. An area that needs
# something from above gets a hook that app/ installs; none may be added here.
set(TDL_UPWARD_INCLUDES)

# The folders of root/dir that files of dir include, one "file:folder" each.
function(_tdl_includes_of root dir folders out)
  list(JOIN folders "|" _alternatives)
  if(CMAKE_SCRIPT_MODE_FILE)
    file(GLOB _files ${root}/${dir}/*.h ${root}/${dir}/*.cpp)
  else()
    # A file added to the folder configures again, and so is checked.
    file(GLOB _files CONFIGURE_DEPENDS ${root}/${dir}/*.h ${root}/${dir}/*.cpp)
  endif()
  set(_found)
  foreach(f ${_files})
    file(STRINGS ${f} _lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"(${_alternatives})/")
    file(RELATIVE_PATH _rel ${root} ${f})
    foreach(line ${_lines})
      string(REGEX MATCH "\"(${_alternatives})/" _m "${line}")
      string(REGEX REPLACE "^\"(.*)/$" "\\1" _folder "${_m}")
      list(APPEND _found "${_rel}:${_folder}")
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES _found)
  set(${out} ${_found} PARENT_SCOPE)
endfunction()

function(tdl_check_include_rules root)
  set(_bad)
  foreach(rule ${TDL_PLATFORM_RULES})
    string(REPLACE ":" ";" _parts "${rule}")
    list(GET _parts 0 _dir)
    list(GET _parts 1 _forbidden)
    string(REPLACE "," ";" _forbidden "${_forbidden}")
    _tdl_includes_of(${root} ${_dir} "${_forbidden}" _hits)
    foreach(hit ${_hits})
      list(APPEND _bad "${hit} (a layer it must not know)")
    endforeach()
  endforeach()
  set(_below)
  foreach(area ${TDL_AREA_ORDER})
    set(_above ${TDL_AREA_ORDER})
    list(REMOVE_ITEM _above ${_below} ${area})
    if(_above)
      _tdl_includes_of(${root} ${area} "${_above}" _hits)
      foreach(hit ${_hits})
        if(NOT hit IN_LIST TDL_UPWARD_INCLUDES)
          list(APPEND _bad "${hit} (an area above it)")
        endif()
      endforeach()
    endif()
    list(APPEND _below ${area})
  endforeach()
  if(_bad)
    list(JOIN _bad "\n  " _text)
    message(FATAL_ERROR "Includes that run the wrong way (file:folder), see ARCHITECTURE.md:\n  ${_text}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND TDL_INCLUDE_ROOT)
  tdl_check_include_rules(${TDL_INCLUDE_ROOT})
endif()
