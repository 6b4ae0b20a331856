// The small texts of the launcher's items: grouped counts, home-relative paths, path pieces and
// how long ago something happened.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vantle::alfred {

// The decimal text of `number`. From five digits on (the sign not counted), a narrow no-break
// space (U+202F) separates each group of three digits counted from the right: 1234, 12 345.
std::string groupDigits(int64_t number);

// "~" for `home` itself, "~/rest" for a path inside it, any other path unchanged. A path that only
// begins with the home folder's text (/home/demox for /home/demo) is not inside it.
std::string tildePath(std::string_view path, std::string_view home);

// The last component of a path ("a.txt" of "/x/a.txt", "/" of "/"); trailing slashes are ignored.
std::string lastPathComponent(std::string_view path);
// The path without its last component ("/x" of "/x/a.txt", "/" of "/a.txt", "" of "a.txt").
std::string withoutLastPathComponent(std::string_view path);

// How long before `now` the moment `then` was, in words with full unit names: "2 hours ago",
// "1 day ago", "in 3 minutes" for a moment still to come. The largest unit that fits is used and
// the count is rounded down.
std::string relativeTime(double then, double now);

}  // namespace vantle::alfred
