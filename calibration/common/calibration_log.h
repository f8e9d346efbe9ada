// The calibration libraries' log lines: Android log only, tag "VEY_CAL",
// each format prefixed with "%s:%d " for the logging step's name and the
// source line.
#pragma once

#include <android/log.h>

#define VEY_CAL_LOG_(priority, step, format, ...) \
  __android_log_print(priority, "VEY_CAL", "%s:%d " format, step, __LINE__, ##__VA_ARGS__)

#define VEY_CAL_INFO(step, format, ...) VEY_CAL_LOG_(ANDROID_LOG_INFO, step, format, ##__VA_ARGS__)
#define VEY_CAL_WARN(step, format, ...) VEY_CAL_LOG_(ANDROID_LOG_WARN, step, format, ##__VA_ARGS__)
#define VEY_CAL_ERROR(step, format, ...) \
  VEY_CAL_LOG_(ANDROID_LOG_ERROR, step, format, ##__VA_ARGS__)
