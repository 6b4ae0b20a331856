// Whether the machine runs on battery, so that background work (the content indexer) can wait for
// mains power. UPower knows it and says so on the system bus.
#pragma once

namespace vantle::platform {

// UPower's OnBattery, asked on the system bus at each call (DBUS_SYSTEM_BUS_ADDRESS names another
// bus, as sd-bus reads it). False without libsystemd, without a system bus, without UPower on it,
// or when it does not answer: a machine nobody can tell about counts as on mains power.
//
// Each call opens a connection, asks, and closes it: about a millisecond, for callers that ask
// every few seconds or between batches of work. That keeps no connection, thread or subscription
// alive between the calls, so a bus or a UPower that restarts (or starts late) is simply asked
// again next time. A UPower that accepts the call and never answers holds the caller for sd-bus's
// method time-out (25 seconds).
bool onBattery();

}  // namespace vantle::platform
