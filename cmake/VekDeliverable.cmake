# vek_add_deliverable(<file name> SOURCES <entry sources> LINK <core and libs>
#                     EXPORTS <version script> EXPECTED_SYMBOLS <symbol> ...)
# A deliverable is a thin shared library over a static core. It is named as
# the host loads it (no "lib" prefix) and exports what its version script
# lists. The test "exports.<file name>" reads the built file's dynamic symbol
# table and fails on any defined symbol missing from or extra to
# EXPECTED_SYMBOLS (mangled names, written out by hand).
set(VEK_CHECK_EXPORTS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_exports.cmake)

function(vek_add_deliverable name)
  cmake_parse_arguments(ARG "" "EXPORTS" "SOURCES;LINK;EXPECTED_SYMBOLS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINK})
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name}
    LINK_DEPENDS ${ARG_EXPORTS} VEK_EXPORTS ${ARG_EXPORTS})
  set_property(GLOBAL APPEND PROPERTY VEK_DELIVERABLES ${name})
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${ARG_EXPORTS} ${VEK_NO_UNDEFINED})
  if(NOT VEK_DEVICE_BUILD)
    add_test(NAME exports.${name}
      COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DLIBRARY=$<TARGET_FILE:${name}>
              "-DEXPECTED=${ARG_EXPECTED_SYMBOLS}" -P ${VEK_CHECK_EXPORTS_SCRIPT})
  endif()
endfunction()

# vek_describe_deliverables()
# Writes to ${VEK_DELIVERABLE_DESCRIPTION}, as CMake variables, what a build
# outside CMake (the device tree's Android.bp) needs to build each
# deliverable the same way: its sources and those of every static library
# it builds in (relative to the source tree), the compile definitions they
# carry, its version script and the phone's shared libraries it links. The
# phone's library for a target is named by the target's VEK_DEVICE_LIBRARY
# property; a plain library name "x" (such as CMAKE_DL_LIBS) stands for
# "libx". Call it once every target exists.
set(VEK_DELIVERABLE_DESCRIPTION ${CMAKE_BINARY_DIR}/deliverables.cmake)
function(vek_describe_deliverables)
  get_property(deliverables GLOBAL PROPERTY VEK_DELIVERABLES)
  set(description "set(VEK_DELIVERABLES \"${deliverables}\")\n")
  foreach(deliverable IN LISTS deliverables)
    set(VEK_SOURCES "")
    set(VEK_DEFINES "")
    set(VEK_SHARED_LIBS "")
    set(VEK_VISITED "")
    _vek_collect_build_inputs(${deliverable})
    get_target_property(exports ${deliverable} VEK_EXPORTS)
    file(RELATIVE_PATH exports ${CMAKE_SOURCE_DIR} ${exports})
    foreach(list SOURCES DEFINES SHARED_LIBS)
      list(REMOVE_DUPLICATES VEK_${list})
      list(SORT VEK_${list})
      string(APPEND description "set(VEK_${deliverable}_${list} [==[${VEK_${list}}]==])\n")
    endforeach()
    string(APPEND description "set(VEK_${deliverable}_VERSION_SCRIPT \"${exports}\")\n")
  endforeach()
  file(WRITE ${VEK_DELIVERABLE_DESCRIPTION} "${description}")
endfunction()

# Adds a target's build inputs to VEK_SOURCES, VEK_DEFINES and
# VEK_SHARED_LIBS in the caller's scope, following the libraries it links.
function(_vek_collect_build_inputs target)
  get_target_property(aliased ${target} ALIASED_TARGET)
  if(aliased)
    set(target ${aliased})
  endif()
  if(target IN_LIST VEK_VISITED)
    return()
  endif()
  list(APPEND VEK_VISITED ${target})
  set(links "")
  get_target_property(device_library ${target} VEK_DEVICE_LIBRARY)
  get_target_property(type ${target} TYPE)
  if(device_library)
    list(APPEND VEK_SHARED_LIBS ${device_library})
  elseif(type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
  elseif(type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "SHARED_LIBRARY")
    get_target_property(imported ${target} IMPORTED)
    get_target_property(source_dir ${target} SOURCE_DIR)
    if(imported OR (type STREQUAL "SHARED_LIBRARY" AND NOT target IN_LIST deliverables))
      message(FATAL_ERROR "${target}: a shared library without VEK_DEVICE_LIBRARY")
    endif()
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
      if(source MATCHES "\\$<")
        message(FATAL_ERROR "${target}: generator expression in sources: ${source}")
      endif()
      if(source MATCHES "\\.(c|cc|cpp)$")
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir})
        file(RELATIVE_PATH source ${CMAKE_SOURCE_DIR} ${source})
        list(APPEND VEK_SOURCES ${source})
      endif()
    endforeach()
    get_target_property(defines ${target} COMPILE_DEFINITIONS)
    if(defines)
      list(APPEND VEK_DEFINES ${defines})
    endif()
    get_target_property(links ${target} LINK_LIBRARIES)
  else()
    message(FATAL_ERROR "${target}: a ${type} among a deliverable's libraries")
  endif()
  foreach(link IN LISTS links)
    if(link MATCHES "^::@")
      continue()
    elseif(link MATCHES "\\$<")
      message(FATAL_ERROR "${target}: generator expression in linked libraries: ${link}")
    elseif(TARGET ${link})
      _vek_collect_build_inputs(${link})
    elseif(link)
      list(APPEND VEK_SHARED_LIBS lib${link})
    endif()
  endforeach()
  foreach(list SOURCES DEFINES SHARED_LIBS VISITED)
    set(VEK_${list} ${VEK_${list}} PARENT_SCOPE)
  endforeach()
endfunction()
