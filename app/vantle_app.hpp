// The app stand-in as a program: `vantle-app [--folder DIR]... [--port N] [--no-tcp]`.
//
// It indexes its folders, serves the app's local port and the loopback TCP search, follows the
// folders' changes with inotify, and keeps the files that other programs read (the server card,
// the saved index state), until SIGINT or SIGTERM.
#pragma once

namespace vantle::app {

// The whole program; returns its exit status.
int runApp(int argc, char** argv);

}  // namespace vantle::app
