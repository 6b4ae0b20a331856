// The text the server hands an agent in its answer to initialize.
#include "mcp/instructions.hpp"

namespace vantle::mcp {

// Paragraphs and list items are separated by one newline, with an empty line after the first
// paragraph and before the last.
const char* const kInstructions =
    "Vantle is a file search app. It keeps its own index of file paths, so a file shows up "
    "only if it is in that index and the query matches its path.\n"
    "\n"
    "- The index is split into scopes: home (~ without ~/Library), library (~/Library), "
    "applications, system and root (/usr, /bin, /etc, /Library, /var, /private and the "
    "like). External volumes are indexed separately; a volume's index stays searchable while "
    "it is unplugged, and vantle_search allDrives searches all of them at once. Everything "
    "is a separate index of every file on the internal disk, with no ignore rules, searched "
    "alone when it is on: the startup volume plus any other volume on that disk that is on "
    "in Settings > Drives. External drives are never in it, whatever their toggle says. "
    "vantle_everything turns it off or deletes its saved index to free the space.\n"
    "- Cloud storage (iCloud Drive and ~/Library/CloudStorage: Dropbox, Google Drive, "
    "OneDrive…) is the cloud scope, which the library scope leaves out. It is on while any "
    "of its folders is, and vantle_cloud turns each one on or off. Files there can be online "
    "only: Vantle lists their folders without downloading anything, and only previewing a "
    "file downloads it.\n"
    "- What the index leaves out is decided by, in order: the global blocklist (prefix and "
    "contains rules, checked first and on every scope), then gitignore-style ignore files: "
    "~/.fsignore for home and library, one per rooted scope, and a .fsignore at the root of "
    "each volume.\n"
    "- \"Why is X not showing up?\" has two halves. vantle_explain_path says whether X is "
    "indexed and which rule keeps it out. vantle_explain_search says how the query is read "
    "and where X ranks for it. Reproduce with the user's own query and the quick or folder "
    "filter they had on.\n"
    "- \"How do I hide or show this part of the window?\" is vantle_ui_settings.\n"
    "- The search window and the floating search bar are two interfaces; hotkeyTarget picks "
    "which one the global hotkey brings up, and some settings exist once for each.\n"
    "- Quick filters narrow by kind (extensions, files or folders, words); folder filters "
    "narrow by location. Both are picked with ⌥ and a letter in the search window.\n"
    "\n"
    "Reading works whenever Vantle is running. Every change is refused until the user allows "
    "agent changes, and writing a script's code also needs scripts allowed; vantle_status "
    "says which, and vantle_start_server asks the user on screen. Vantle's own refusals come "
    "back verbatim.";

}  // namespace vantle::mcp
