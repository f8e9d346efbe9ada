# cmake -DCOMMAND="<program;arg;...>" -DEXPECT="<json-path=value;...>"
#       [-DEMULATOR="<emulator;arg;...>"] -P check_json_output.cmake
# Runs a host program (through the emulator of a cross build, if given) and
# checks values of its JSON report. A path is a
# list of keys and indices joined by "/", e.g. "published/activeCameraMask=5";
# "<" instead of "=" asks for a number below the value.
execute_process(COMMAND ${EMULATOR} ${COMMAND}
  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${COMMAND} exited with ${status}\n${output}\n${errors}")
endif()
foreach(expectation IN LISTS EXPECT)
  string(REGEX MATCH "[=<]" operator "${expectation}")
  string(FIND "${expectation}" "${operator}" split)
  string(SUBSTRING "${expectation}" 0 ${split} path)
  math(EXPR valueStart "${split} + 1")
  string(SUBSTRING "${expectation}" ${valueStart} -1 expected)
  string(REPLACE "/" ";" keys "${path}")
  string(JSON actual ERROR_VARIABLE jsonError GET "${output}" ${keys})
  if(jsonError)
    message(FATAL_ERROR "${path}: ${jsonError}\n${output}")
  endif()
  if(operator STREQUAL "<")
    if(NOT actual LESS expected)
      message(FATAL_ERROR "${path} is ${actual}, expected below ${expected}\n${output}")
    endif()
  elseif(NOT "${actual}" STREQUAL "${expected}")
    message(FATAL_ERROR "${path} is ${actual}, expected ${expected}\n${output}")
  endif()
endforeach()
