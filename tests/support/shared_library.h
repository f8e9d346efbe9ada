// The tests' names for the PC host's library loading.
#pragma once

#include "host/shared_library.h"

namespace vektest {
using vekhost::BuiltLibraryDir;
using vekhost::BuiltLibraryPath;
using vekhost::SharedLibrary;
}  // namespace vektest
