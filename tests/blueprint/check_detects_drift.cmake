# cmake -DDESCRIPTION=<deliverables.cmake> -DBLUEPRINT=<Android.bp>
#       -DWORK_DIR=<folder> -P check_detects_drift.cmake
# Changes the real Android.bp one way at a time and expects
# check_android_bp.cmake to reject each copy, naming what differs.
cmake_minimum_required(VERSION 3.25)
file(READ ${BLUEPRINT} original)
set(failures "")

function(expect_drift old new expected_message)
  string(FIND "${original}" "${old}" at)
  if(at EQUAL -1)
    string(APPEND failures "'${old}' is not in Android.bp any more: update this case\n")
    set(failures "${failures}" PARENT_SCOPE)
    return()
  endif()
  string(REPLACE "${old}" "${new}" changed "${original}")
  file(WRITE ${WORK_DIR}/drifted.bp "${changed}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DDESCRIPTION=${DESCRIPTION} -DBLUEPRINT=${WORK_DIR}/drifted.bp
            -P ${CMAKE_CURRENT_LIST_DIR}/check_android_bp.cmake
    OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
  string(FIND "${output}" "${expected_message}" found)
  if(status EQUAL 0 OR found EQUAL -1)
    string(APPEND failures "'${old}' -> '${new}': expected a failure naming "
                           "'${expected_message}', got status ${status}:\n${output}\n")
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

expect_drift("\"sensor/gc02m1/gain_split.cpp\"," "" "com.oph.sensor.vey_gc02m1 srcs")
expect_drift("\"sensor/gc02m1/gain_split.cpp\"," "\"sensor/gc02m1/gain_split.cpp\", \"sensor/gc02m1/old.cpp\","
             "com.oph.sensor.vey_gc02m1 srcs")
expect_drift("VEKDUMMYRTB" "VEKRTB" "com.oph.node.dummyrtb defines")
expect_drift("\"libdl\"," "" "com.ferol.node.mfnr shared_libs")
expect_drift("version_script: \"sensor/gc02m1/exports.map\"" "version_script: \"exports.map\""
             "com.oph.sensor.vey_gc02m1 version_script")
expect_drift("name: \"com.oph.sensor.vey_gc02m1\"" "name: \"com.oph.sensor.gc02m1\""
             "no cc_library_shared module com.oph.sensor.vey_gc02m1")
expect_drift("name: \"com.oph.sensor.vey_gc02m1\"" "name: \"com.oph.sensor.gc02m1\""
             "module com.oph.sensor.gc02m1 is no deliverable")

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
