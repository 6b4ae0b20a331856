// The names in the benchmark's tree: the seeded random source, the words and extensions they are
// built from, how files and folders are named, and the queries whose hits that controls.
//
// Everything here is fixed data or integer arithmetic, so the same seed gives the same names on
// every machine and with every standard library (the <random> distributions are not portable).
// Each name is built in separate statements, one draw after another: the order in which the
// operands of one expression are evaluated is unspecified, and it would decide which draw goes
// where.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace vantle::bench {

// Bump whenever a change below, in the planning or in tree_facts.hpp changes the tree, so cached
// trees are rebuilt.
constexpr int kGeneratorVersion = 2;
constexpr uint64_t kSeed = 0x76616e746c65ULL;

// splitmix64: small, fast, and good enough to shape a tree.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Uniform in [0, bound), bound > 0.
  uint64_t below(uint64_t bound) { return next() % bound; }
  // Uniform in [low, high].
  uint64_t between(uint64_t low, uint64_t high) { return low + below(high - low + 1); }
  // True `perMille` times in a thousand.
  bool chance(unsigned perMille) { return below(1000) < perMille; }
  // An index in [0, size) that favours the front: the minimum of two uniform draws, so the first
  // entry comes about twice as often as the average one, the last almost never.
  size_t skewed(size_t size) { return std::min(below(size), below(size)); }

 private:
  uint64_t state_;
};

// Words for names, the most common first (`Random::skewed` picks them). None holds a "q": only
// the rare words below do, which is what makes `kAbsentQuery` match nothing. None is the name of
// a folder that indexers skip by default (.git, .svn, .cache, __pycache__ and the like), so every
// tool measured sees the same tree.
constexpr auto kWords = std::to_array<std::string_view>(
    {"report",   "notes",     "final",     "draft",      "data",      "image",    "photo",
     "backup",   "project",   "meeting",   "invoice",    "budget",    "summary",  "main",
     "test",     "config",    "index",     "readme",     "todo",      "plan",     "scan",
     "letter",   "contract",  "receipt",   "resume",     "slides",    "agenda",   "minutes",
     "review",   "analysis",  "chart",     "table",      "list",      "archive",  "export",
     "import",   "client",    "server",    "model",      "view",      "helper",   "parser",
     "reader",   "writer",    "buffer",    "stream",     "socket",    "thread",   "layout",
     "style",    "theme",     "icon",      "logo",       "banner",    "header",   "footer",
     "menu",     "button",    "dialog",    "window",     "panel",     "screen",   "profile",
     "account",  "user",      "admin",     "settings",   "options",   "schedule", "proposal",
     "travel",   "holiday",   "family",    "wedding",    "birthday",  "garden",   "kitchen",
     "recipe",   "music",     "video",     "lecture",    "course",    "homework", "exam",
     "thesis",   "paper",     "article",   "chapter",    "book",      "manual",   "guide",
     "tutorial", "sample",    "example",   "template",   "design",    "sketch",   "mockup",
     "diagram",  "figure",    "results",   "metrics",    "stats",     "forecast", "sales",
     "payroll",  "tax",       "bank",      "statement",  "insurance", "medical",  "lease",
     "utility",  "network",   "database",  "schema",     "migration", "deploy",   "release",
     "build",    "debug",     "install",   "setup",      "service",   "worker",   "handler",
     "router",   "session",   "token",     "cookie",     "storage",   "upload",   "download",
     "preview",  "thumbnail", "cover",     "poster",     "flyer",     "card",     "label",
     "sticker",  "map",       "route",     "trip",       "beach",     "mountain", "city",
     "river",    "forest",    "sunset",    "party",      "concert",   "festival", "team",
     "office",   "home",      "school",    "work",       "personal",  "shared",   "public",
     "private",  "old",       "new",       "copy",       "temp",      "misc",     "stuff",
     "things",   "ideas",     "journal",   "diary",      "memo",      "brief",    "pitch",
     "demo",     "prototype", "version",   "update",     "patch",     "fix",      "feature",
     "bug",      "issue",     "task",      "sprint",     "roadmap",   "strategy", "vision",
     "goals",    "okr",       "hiring",    "onboarding", "training",  "workshop", "webinar",
     "podcast",  "episode",   "interview", "transcript", "audio",     "mix",      "track",
     "album",    "playlist",  "cloud",     "sync",       "local"});

// The rare words: each is in one or two names of the whole tree and holds exactly one "q".
constexpr std::array<std::string_view, 3> kRareWords{"quillmoth", "vorquendal", "squibbet"};
// How many names carry each rare word.
constexpr std::array<unsigned, 3> kRareCounts{2, 1, 1};

// The benchmark's queries. The absent one needs two "q"s in one name, and no name has two.
constexpr std::string_view kCommonQuery = "report";
constexpr std::string_view kPairQuery = "report 2023";
constexpr std::string_view kAbsentQuery = "qvzq";
// About how many entries lie below the folder that the benchmark's in: search keeps to.
constexpr size_t kInFolderEntries = 20'000;

// What a folder mostly holds; its files draw their extensions from the matching list.
enum class Theme { documents, code, media, mixed };

struct Extension {
  unsigned weight;
  std::string_view text;
};

constexpr std::array<Extension, 10> kDocumentExtensions{{{20, ".pdf"},
                                                         {14, ".txt"},
                                                         {10, ".docx"},
                                                         {8, ".md"},
                                                         {6, ".xlsx"},
                                                         {6, ".csv"},
                                                         {3, ".pptx"},
                                                         {3, ".odt"},
                                                         {3, ".json"},
                                                         {2, ""}}};
constexpr std::array<Extension, 20> kCodeExtensions{
    {{14, ".cpp"}, {14, ".h"},  {12, ".py"}, {10, ".js"}, {8, ".json"}, {6, ".ts"},   {6, ".hpp"},
     {5, ".md"},   {5, ".c"},   {4, ".go"},  {4, ".rs"},  {4, ".java"}, {4, ".yaml"}, {3, ".sh"},
     {3, ".html"}, {3, ".css"}, {2, ".xml"}, {2, ".txt"}, {2, ".toml"}, {2, ""}}};
constexpr std::array<Extension, 9> kMediaExtensions{{{30, ".jpg"},
                                                     {14, ".png"},
                                                     {6, ".jpeg"},
                                                     {10, ".mp3"},
                                                     {5, ".mp4"},
                                                     {3, ".gif"},
                                                     {3, ".svg"},
                                                     {3, ".mov"},
                                                     {2, ".wav"}}};
constexpr std::array<Extension, 12> kMixedExtensions{{{12, ".pdf"},
                                                      {10, ".jpg"},
                                                      {10, ".txt"},
                                                      {6, ".zip"},
                                                      {6, ".png"},
                                                      {5, ".docx"},
                                                      {5, ".md"},
                                                      {4, ".json"},
                                                      {4, ".log"},
                                                      {3, ".mp3"},
                                                      {2, ".tar.gz"},
                                                      {2, ".deb"}}};

constexpr bool holdsNoQ(const auto& words) {
  for (std::string_view word : words) {
    if (word.empty() || word.find('q') != std::string_view::npos) return false;
  }
  return true;
}
static_assert(holdsNoQ(kWords), "every word is set, and none holds the absent query's letter");

inline std::string_view drawExtension(Random& random, const auto& extensions) {
  unsigned total = 0;
  for (const Extension& extension : extensions) total += extension.weight;
  uint64_t pick = random.below(total);
  for (const Extension& extension : extensions) {
    if (pick < extension.weight) return extension.text;
    pick -= extension.weight;
  }
  return "";
}

inline std::string_view extensionFor(Random& random, Theme theme) {
  switch (theme) {
    case Theme::documents:
      return drawExtension(random, kDocumentExtensions);
    case Theme::code:
      return drawExtension(random, kCodeExtensions);
    case Theme::media:
      return drawExtension(random, kMediaExtensions);
    case Theme::mixed:
      break;
  }
  return drawExtension(random, kMixedExtensions);
}

inline std::string_view word(Random& random) { return kWords[random.skewed(kWords.size())]; }

inline void appendCapitalized(std::string& out, std::string_view text) {
  out += static_cast<char>(text[0] - 'a' + 'A');
  out.append(text.substr(1));
}

// One to three words joined the way people name files, with now and then a year or a number.
inline std::string words(Random& random, unsigned most) {
  unsigned count = random.chance(400) ? 1 : random.chance(750) ? 2 : 3;
  count = std::min(count, most);
  uint64_t style = random.below(100);
  bool camel = style < 15;  // MeetingNotes
  char separator = style < 50 ? '_' : style < 75 ? '-' : style < 77 ? ' ' : '_';
  std::string name;
  for (unsigned i = 0; i < count; ++i) {
    std::string_view part = word(random);
    if (i > 0 && !camel) name += separator;
    if (camel || (i == 0 && style >= 90)) {  // Report_final
      appendCapitalized(name, part);
    } else {
      name.append(part);
    }
  }
  if (camel) separator = '_';
  uint64_t tail = random.below(100);
  if (tail < 12) {
    name += separator;
    name += std::to_string(random.between(2015, 2024));
  } else if (tail < 24) {
    char number[8];
    std::snprintf(number, sizeof number, "%02u", static_cast<unsigned>(random.between(1, 99)));
    name += separator;
    name += number;
  }
  return name;
}

// A hidden name: .notes, .profilerc.
inline std::string hiddenName(Random& random, bool file) {
  std::string name(1, '.');
  name += word(random);
  if (file && random.chance(300)) name += "rc";
  return name;
}

inline std::string fileName(Random& random, Theme theme) {
  if (random.chance(25)) return hiddenName(random, true);
  std::string name = words(random, 3);
  name += extensionFor(random, theme);
  return name;
}

inline std::string folderName(Random& random) {
  if (random.chance(10)) return hiddenName(random, false);
  return words(random, 2);
}

// The numbered names that fill large folders: IMG_0412.jpg, scan_00031.pdf.
inline std::string numberedName(std::string_view style, unsigned number) {
  char name[32];
  if (style == "photos") {
    std::snprintf(name, sizeof name, "IMG_%04u.jpg", number);
  } else if (style == "scans") {
    std::snprintf(name, sizeof name, "scan_%05u.pdf", number);
  } else {
    std::snprintf(name, sizeof name, "server-%06u.log", number);
  }
  return name;
}

}  // namespace vantle::bench
