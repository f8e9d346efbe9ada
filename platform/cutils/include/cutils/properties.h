// Android system properties, PC stand-in.
//
// property_get reads the file named by the environment variable
// VEK_PROPERTY_FILE on every call. The file uses Android build.prop syntax:
// "name=value" lines, "#" starts a comment line, blanks around name and value
// are ignored, and the last line for a name wins. A missing or unreadable
// file, or an empty value, means the property has its default.
#pragma once

#define PROPERTY_KEY_MAX 32
#define PROPERTY_VALUE_MAX 92

#ifdef __cplusplus
extern "C" {
#endif

// Copies at most PROPERTY_VALUE_MAX - 1 characters of the value (or of
// default_value when the property is unset or empty, or "" without a default)
// and a NUL into value; returns the number of characters copied.
__attribute__((visibility("default"))) int property_get(const char* key, char* value,
                                                        const char* default_value);

#ifdef __cplusplus
}
#endif
