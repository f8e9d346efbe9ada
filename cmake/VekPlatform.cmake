# The Android log library. On the PC: Debian's build of the real one, kept
# in the multiarch android/ folder (CMAKE_LIBRARY_ARCHITECTURE is the
# target's, aarch64-linux-gnu in a cross build), with its headers under
# /usr/include/android. In a device build: the NDK's.
if(VEK_DEVICE_BUILD)
  find_library(VEK_ANDROID_LOG_LIBRARY NAMES log REQUIRED)
  add_library(android_log SHARED IMPORTED GLOBAL)
  set_target_properties(android_log PROPERTIES IMPORTED_LOCATION ${VEK_ANDROID_LOG_LIBRARY})
else()
  set(VEK_ANDROID_LIB_DIR /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/android)
  find_library(VEK_ANDROID_LOG_LIBRARY NAMES log PATHS ${VEK_ANDROID_LIB_DIR} NO_DEFAULT_PATH REQUIRED)
  find_path(VEK_ANDROID_INCLUDE_DIR NAMES android/log.h PATHS /usr/include/android NO_DEFAULT_PATH REQUIRED)
  add_library(android_log SHARED IMPORTED GLOBAL)
  set_target_properties(android_log PROPERTIES
    IMPORTED_LOCATION ${VEK_ANDROID_LOG_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${VEK_ANDROID_INCLUDE_DIR})
  # Everything in build/lib finds its neighbours and the Android log library
  # without LD_LIBRARY_PATH, as the phone's loader would find system libraries.
  set(CMAKE_BUILD_RPATH "$ORIGIN;${VEK_ANDROID_LIB_DIR}")
endif()
set_target_properties(android_log PROPERTIES VEK_DEVICE_LIBRARY liblog)
add_library(android::log ALIAS android_log)

# In a device build the phone's own node utility, log and property libraries
# take the place of the stand-ins in platform/, under the same target names;
# the deliverables compile against this tree's declarations of them.
if(VEK_DEVICE_BUILD)
  set(VEK_DEVICE_LIBRARY_DIR "" CACHE PATH
    "Folder with the phone's libcom.oph.veknodeutils.so, libveklog.so and libcutils.so")
  foreach(entry veknodeutils=libcom.oph.veknodeutils veklog=libveklog cutils=libcutils)
    string(REPLACE "=" ";" entry ${entry})
    list(GET entry 0 target)
    list(GET entry 1 device_library)
    set(location ${VEK_DEVICE_LIBRARY_DIR}/${device_library}.so)
    if(NOT EXISTS ${location})
      message(FATAL_ERROR "${location} is missing: set VEK_DEVICE_LIBRARY_DIR to a folder "
                          "with the phone's ${device_library}.so")
    endif()
    add_library(${target} SHARED IMPORTED GLOBAL)
    set_target_properties(${target} PROPERTIES
      IMPORTED_LOCATION ${location} VEK_DEVICE_LIBRARY ${device_library})
  endforeach()
  set_target_properties(veknodeutils veklog PROPERTIES INTERFACE_LINK_LIBRARIES vek_hostinterface)
  set_target_properties(cutils PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${CMAKE_SOURCE_DIR}/platform/cutils/include)
endif()
