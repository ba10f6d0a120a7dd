# Runs the configure step's include check on small made-up source trees:
# each wrong include must fail it and be named; the allowed ones must pass.
#   cmake -DTDL_SOURCE_DIR=<repository> -DWORK=<scratch folder> -P IncludeRules_test.cmake
cmake_minimum_required(VERSION 3.25)

set(_failures 0)

# name | file to write | line it holds | expected: "pass" or the text the failure names
set(_cases
    "an area including app/|downloads/Bad.cpp|#include \"app/AppDelegate.h\"|downloads/Bad.cpp:app"
    "a low area including a higher one|fileserver/Bad.h|#include \"browser/siteView.h\"|fileserver/Bad.h:browser"
    "an indented include|photoviewer/Bad.cpp|  #  include \"downloads/DlMan.h\"|photoviewer/Bad.cpp:downloads"
    "net including ui|platform/net/Bad.cpp|#include \"platform/ui/View.h\"|platform/net/Bad.cpp:platform/ui"
    "foundation including net|platform/foundation/Bad.h|#include \"platform/net/HttpRequest.h\"|platform/foundation/Bad.h:platform/net"
    "app including any area|app/Good.cpp|#include \"browser/siteView.h\"|pass"
    "an area including a lower one|browser/Good.cpp|#include \"downloads/DlMan.h\"|pass"
    "an area including the platform|fileserver/Good.cpp|#include \"platform/ui/View.h\"|pass"
    "a file that once included app/|browser/siteView.cpp|#include \"app/AppDelegate.h\"|browser/siteView.cpp:app"
    "the same include from another file|browser/siteViewOther.cpp|#include \"app/AppDelegate.h\"|browser/siteViewOther.cpp:app")

foreach(c ${_cases})
  string(REPLACE "|" ";" _parts "${c}")
  list(GET _parts 0 _name)
  list(GET _parts 1 _file)
  list(GET _parts 2 _line)
  list(GET _parts 3 _expect)
  set(_root ${WORK}/case)
  file(REMOVE_RECURSE ${_root})
  get_filename_component(_dir ${_root}/${_file} DIRECTORY)
  file(MAKE_DIRECTORY ${_dir})
  file(WRITE ${_root}/${_file} "// ${_name}\n${_line}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DTDL_INCLUDE_ROOT=${_root} -P ${TDL_SOURCE_DIR}/cmake/IncludeRules.cmake
                  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  if(_expect STREQUAL "pass")
    if(NOT _rc EQUAL 0)
      message(SEND_ERROR "${_name}: refused, but it is allowed:\n${_err}")
      math(EXPR _failures "${_failures} + 1")
    endif()
  else()
    string(FIND "${_err}" "${_expect}" _at)
    if(_rc EQUAL 0 OR _at EQUAL -1)
      message(SEND_ERROR "${_name}: expected a failure naming ${_expect}, got ${_rc}:\n${_err}")
      math(EXPR _failures "${_failures} + 1")
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK}/case)

# The repository itself passes.
execute_process(COMMAND ${CMAKE_COMMAND} -DTDL_INCLUDE_ROOT=${TDL_SOURCE_DIR} -P ${TDL_SOURCE_DIR}/cmake/IncludeRules.cmake
                RESULT_VARIABLE _rc ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  message(SEND_ERROR "the repository fails its own check:\n${_err}")
  math(EXPR _failures "${_failures} + 1")
endif()

if(_failures GREATER 0)
  message(FATAL_ERROR "${_failures} case(s) failed")
endif()
