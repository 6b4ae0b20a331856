// The `vantle-extract` process's side of the exchange: it takes the requests one by one, opens
// each file the one safe way, has the reader read it and sends back what came of it. The program
// enters the sandbox before the first request and never leaves it.
#pragma once

#include <string_view>

#include "app/content/extractor/extractor_protocol.hpp"
#include "app/content/readers/document_reader.hpp"

namespace vantle::app::content {

// readDocument in the real program; a scripted stand-in in the tests'.
using DocumentReader = ReadOutcome (*)(int fd, std::string_view name, const ReadLimits& limits);

// Opens `request.path` for reading (no link followed, no wait on a FIFO or a device, no access
// time written) and hands it to `reader` when it is a regular file; otherwise says what it is.
ReadOutcome extractFile(const ExtractRequest& request, DocumentReader reader);

// Answers the requests read from `requests` with replies written to `replies`, until the requests
// end or one is not well-formed. A reader that runs out of memory in C++ (std::bad_alloc) gets a
// failed reply and the next request is served. Returns the process's exit status: 0 at the end of
// the requests, 65 for a request that is not well-formed, 74 when a reply cannot be written.
int serveRequests(int requests, int replies, DocumentReader reader);

// The whole program: `vantle-extract [--idle] [--memory BYTES]` with the requests on descriptor 0
// and the replies on descriptor 1. It closes every other descriptor but standard error, limits its
// address space to about BYTES (not in the sanitizer builds, whose shadow memory takes terabytes
// of it), makes itself idle with --idle, enters the sandbox and serves. Returns the exit status;
// the caller ends the process with _exit, since at a normal exit the leak checker of the
// sanitizer builds would start a process and trace it, which the sandbox forbids.
int runExtractorProgram(int argc, char** argv, DocumentReader reader);

}  // namespace vantle::app::content
