# cmake -DHOST=<vek_sensor_host> -DLIBRARY=<sensor .so> -DEXPECTED=<json file>
#       [-DEMULATOR="<emulator;arg;...>"] -P check_sensor_host.cmake
# Runs the sensor host on gain 4.0, 2 lines, frame length 1240 and compares
# its JSON output with the expected file, value by value.
execute_process(
  COMMAND ${EMULATOR} ${HOST} --library ${LIBRARY} --gain 4.0 --lines 2 --frame-length 1240
          --frame-length-address 0x20 --line-count-address 0x30 --gain-address 0x50
          --json
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "vek_sensor_host exited with ${status}\n${errors}")
endif()
file(READ ${EXPECTED} expected)
string(JSON same EQUAL "${output}" "${expected}")
if(NOT same)
  message(FATAL_ERROR "unexpected output:\n${output}\nexpected:\n${expected}")
endif()
