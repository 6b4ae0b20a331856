// vantle-events: records the file event history that catch-up replays, and prints it.
#include "events/events_program.hpp"

int main(int argc, char** argv) { return vantle::events::runEvents(argc, argv); }
