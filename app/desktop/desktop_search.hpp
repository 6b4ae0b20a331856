// The index as the desktops' search panes see it: GNOME Shell's overview and KRunner ask with
// the words typed so far and show a few results, each an opaque id (`ResultIds`) that they hand
// back to have it described or opened. Both speak D-Bus (`desktop_bus`); this is what they are
// answered with, the same searches, ranking and operators as `vantle`'s over the socket.
//
// Whatever arrives here comes from another program on the session bus: an id is honoured only
// when this app handed it out, or when it is the path of an entry the index holds; the terms are
// bounded before they are searched.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/answers/answers.hpp"
#include "app/desktop/desktop_programs.hpp"
#include "app/desktop/result_ids.hpp"

namespace vantle::app {

// The most results a pane is given at first: both show a handful, and a short list is quick.
inline constexpr size_t kFirstResults = 10;

struct DesktopResult {
  std::string id;
  std::string path;
  bool isDir = false;
  std::string name;         // the last name, as valid UTF-8
  std::string description;  // the folder it is in, "~" for home, as valid UTF-8
  std::vector<std::string> icons;
  double relevance = 0;  // 0 to 1, best first
};

class DesktopSearch {
 public:
  struct Programs {
    // Starts a program detached: 0, or the errno of what failed (platform::startDetached).
    std::function<int(const std::vector<std::string>& argv)> start;
    ProgramFinder find;
    // The `vantle` a terminal runs for a whole search.
    std::string vantle;
  };

  DesktopSearch(AppContext& app, Programs programs);

  // The best results for the words typed, at most kFirstResults; none for no word, or for more
  // words or text than anyone types.
  std::vector<DesktopResult> search(const std::vector<std::string>& terms);

  // The results among `previous` (ids handed out before) that the words still find, in the
  // search's order, without searching the whole index again.
  std::vector<DesktopResult> narrow(const std::vector<std::string>& previous,
                                    const std::vector<std::string>& terms);

  // What each honoured id stands for; ids that are not honoured are left out.
  std::vector<DesktopResult> describe(const std::vector<std::string>& ids);

  // The path of an honoured id.
  std::optional<std::string> pathOf(std::string_view id) const;

  // Opens the result as `vantle open` does, so that it counts among the recents: nothing once it
  // is open, else why not.
  std::optional<std::string> open(std::string_view id);
  // Shows the result in the file manager.
  std::optional<std::string> reveal(std::string_view id);
  // Puts the result's path on the clipboard.
  std::optional<std::string> copyPath(std::string_view id);

  // The whole search in a terminal: `vantle` with the words as its arguments.
  std::optional<std::string> launchSearch(const std::vector<std::string>& terms);

 private:
  std::vector<DesktopResult> results(const link::VantleResponse& response);
  std::optional<std::string> openWith(std::string_view id, const char* action);

  AppContext& app_;
  Programs programs_;
  ResultIds ids_;
};

// The words as one query, or none when there are none or they are more than a pane sends (more
// than 64 words or 1,024 bytes).
std::optional<std::string> queryOfTerms(const std::vector<std::string>& terms);

}  // namespace vantle::app
