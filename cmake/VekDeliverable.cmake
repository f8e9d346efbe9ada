# vek_add_deliverable(<file name> SOURCES <entry sources> LINK <core and libs>
#                     EXPORTS <version script> EXPECTED_SYMBOLS <symbol> ...)
# A deliverable is a thin shared library over a static core. It is named as
# the host loads it (no "lib" prefix) and exports what its version script
# lists. The test "exports.<file name>" reads the built file's dynamic symbol
# table and fails on any defined symbol missing from or extra to
# EXPECTED_SYMBOLS (mangled names, written out by hand).
function(vek_add_deliverable name)
  cmake_parse_arguments(ARG "" "EXPORTS" "SOURCES;LINK;EXPECTED_SYMBOLS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINK})
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name}
    LINK_DEPENDS ${ARG_EXPORTS})
  target_link_options(${name} PRIVATE -Wl,--version-script=${ARG_EXPORTS} ${VEK_NO_UNDEFINED})
  add_test(NAME exports.${name}
    COMMAND vek_export_check $<TARGET_FILE:${name}> ${ARG_EXPECTED_SYMBOLS})
endfunction()
