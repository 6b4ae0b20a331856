// The flags of a file event: what the live watch reports, what the event history keeps and what
// the change journal stores. The history and the journal keep these values on disk, so they
// never change; several may be set at once.
#pragma once

#include <cstdint>

namespace vantle::platform {

inline constexpr uint32_t kEventMustScan = 0x1;  // walk the whole folder: its changes are not known
inline constexpr uint32_t kEventUserDropped = 0x2;    // the recorder was down, or could not watch
inline constexpr uint32_t kEventKernelDropped = 0x4;  // the kernel's event queue overflowed
inline constexpr uint32_t kEventIdsWrapped = 0x8;     // IDs began again from the start
inline constexpr uint32_t kEventHistoryDone = 0x10;   // the end of a replayed history
inline constexpr uint32_t kEventCreated = 0x100;
inline constexpr uint32_t kEventRemoved = 0x200;
inline constexpr uint32_t kEventInodeMetadata = 0x400;  // permissions, owner, times, links
inline constexpr uint32_t kEventRenamed = 0x800;
inline constexpr uint32_t kEventModified = 0x1000;
inline constexpr uint32_t kEventIsFile = 0x10000;  // anything that is not a folder
inline constexpr uint32_t kEventIsDir = 0x20000;

}  // namespace vantle::platform
