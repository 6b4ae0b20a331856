// vantle: the command-line companion of the Vantle file-search app.
#include "cli/entry.hpp"

int main(int argc, char** argv) { return vantle::cli::runVantle(argc, argv); }
