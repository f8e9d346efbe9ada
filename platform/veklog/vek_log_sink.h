// PC only: lets a test host see every VekLog line as it is written.
#pragma once

extern "C" {
using VekLogSinkFn = void (*)(const char* line);
// Every later line goes to sink (and no longer to standard error); null
// restores standard error.
__attribute__((visibility("default"))) void VekLogSetSink(VekLogSinkFn sink);

// Also receives, for every later line, the format LogSystem was handed (before
// its arguments were put in); null stops it. Independent of the line sink.
using VekLogFormatSinkFn = void (*)(const char* format);
__attribute__((visibility("default"))) void VekLogSetFormatSink(VekLogFormatSinkFn sink);
}
