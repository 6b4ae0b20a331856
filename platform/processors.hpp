// How many processors the process may run on. std::thread::hardware_concurrency counts those the
// machine has online, also when the process is held to a few of them (taskset, a container's or
// a service's CPU set), and work shared among more threads than that only waits its turn.
#pragma once

namespace vantle::platform {

// The processors in the process's affinity mask; the machine's count when it cannot be read, and
// at least 1.
unsigned usableProcessors();

}  // namespace vantle::platform
