// Whether this build's allocator is a sanitizer's, which holds freed memory back in its own
// way: figures of the resident set then say little about what the code keeps.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VANTLE_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VANTLE_SANITIZER_ALLOCATOR 1
#endif
#endif
