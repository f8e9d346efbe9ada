# The Android log library: Debian's build of the real one, kept in the
# multiarch android/ folder, with its headers under /usr/include/android.
set(VEK_ANDROID_LIB_DIR /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/android)
find_library(VEK_ANDROID_LOG_LIBRARY NAMES log PATHS ${VEK_ANDROID_LIB_DIR} NO_DEFAULT_PATH REQUIRED)
find_path(VEK_ANDROID_INCLUDE_DIR NAMES android/log.h PATHS /usr/include/android NO_DEFAULT_PATH REQUIRED)

add_library(android_log SHARED IMPORTED GLOBAL)
set_target_properties(android_log PROPERTIES
  IMPORTED_LOCATION ${VEK_ANDROID_LOG_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${VEK_ANDROID_INCLUDE_DIR})
add_library(android::log ALIAS android_log)

# Everything in build/lib finds its neighbours and the Android log library
# without LD_LIBRARY_PATH, as the phone's loader would find system libraries.
set(CMAKE_BUILD_RPATH "$ORIGIN;${VEK_ANDROID_LIB_DIR}")
