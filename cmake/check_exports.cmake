# cmake -DNM=<nm> -DLIBRARY=<shared library> "-DEXPECTED=<symbol>;..." -P check_exports.cmake
# Compares the symbols a shared library defines in its dynamic symbol table
# with the expected list; fails listing every difference.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE listing ERROR_VARIABLE problem RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${LIBRARY}: ${NM} failed: ${problem}")
endif()

# "<value> <type> <name>" per line; upper-case types and u (unique) are
# global, lower-case ones local.
string(REPLACE "\n" ";" lines "${listing}")
set(defined "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *([A-Zu]) (.+)$")
    list(APPEND defined "${CMAKE_MATCH_2}")
  endif()
endforeach()

set(differences "")
foreach(name IN LISTS EXPECTED)
  if(NOT name IN_LIST defined)
    string(APPEND differences "\nmissing export: ${name}")
  endif()
endforeach()
foreach(name IN LISTS defined)
  if(NOT name IN_LIST EXPECTED)
    string(APPEND differences "\nextra export: ${name}")
  endif()
endforeach()
list(LENGTH defined count)
if(differences)
  message(FATAL_ERROR "${LIBRARY}: ${count} exports${differences}")
endif()
message(STATUS "${LIBRARY}: ${count} exports, as expected")
