// The tests' names for the PC host's service table and node loading.
#pragma once

#include "host/node_host.h"
#include "shared_library.h"

namespace vektest {
using FakeNodeHost = vekhost::NodeHost;
using vekhost::CacheOpCall;
using vekhost::MetadataRead;
using vekhost::NodeLibrary;
using vekhost::Publication;
using vekhost::PublishedEntry;
}  // namespace vektest
