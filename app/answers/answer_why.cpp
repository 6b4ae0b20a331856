// Answers to why: how a query is read, and where a file ranks for it.
#include <nlohmann/json.hpp>

#include "app/answers/answers.hpp"
#include "link/json_fields.hpp"
#include "platform/paths.hpp"

namespace vantle::app {
namespace {

using nlohmann::json;

// As wide as a search looks when it hunts for one file's place.
constexpr size_t kRankDepth = 10000;

// Completes "matches ..." in the answer. The switch has no default, so a compiler can warn when a
// new kind is not handled; none leaves the switch for the last return.
const char* kindText(MatchKind kind) {
  switch (kind) {
    case MatchKind::exact:
      return "the whole name";
    case MatchKind::prefix:
      return "the start of the name";
    case MatchKind::wordStart:
      return "the start of a word in the name";
    case MatchKind::substring:
      return "inside the name";
    case MatchKind::scattered:
      return "letters scattered through the name, in order";
    case MatchKind::none:
      break;
  }
  return "not in the name";
}

}  // namespace

// Prepares and runs the query as a search, then explains it: how each term was read, how many
// files matched, and, when the request names a file, its place and what ranks above it. Only the
// first path of the request is used.
link::VantleResponse answerWhy(AppContext& app, const link::VantleRequest& request,
                               const Requester& requester) {
  auto prepared = prepareSearch(app, request, requester);
  // The variant holds either the reason the query was refused or the prepared search, so the
  // std::get below can rely on the second.
  if (auto* error = std::get_if<std::string>(&prepared)) return failure(*error);
  auto& search = std::get<PreparedSearch>(prepared);

  std::optional<std::string> target;
  if (request.paths && !request.paths->empty()) {
    target = requestPath(request.paths->front(), requester);
    if (!target) return failure("Cannot tell which file \"" + request.paths->front() + "\" means");
  }
  // With a file to find, the search goes down to kRankDepth instead of the request's limit; a file
  // in place 300 would otherwise look like no match when the limit is 50.
  SearchOutcome outcome = searchIndex(app.store, search.query, search.filters,
                                      target ? kRankDepth : search.limit, app.searchThreads);

  std::string mode = search.query.fuzzy ? "fuzzy" : "exact";
  const std::vector<TermReading>& readings = search.parsed.readings;
  std::string text = "Query \"" + request.query.value_or("") + "\", " + mode + " matching, " +
                     std::to_string(readings.size()) + (readings.size() == 1 ? " term" : " terms") +
                     ":";
  json words = json::array();
  for (const TermReading& reading : readings) {
    text += "\n  \"" + reading.term + "\": " + reading.reading;
    words.push_back({{"word", reading.term}, {"reading", reading.reading}});
  }
  text += "\nEvery term must hold; when words are given, at least one must match the name itself.";
  text.append("\n")
      .append(groupedNumber(outcome.matched))
      .append(outcome.matched == 1 ? " match" : " matches");

  json result = {{"query", request.query.value_or("")},
                 {"mode", mode},
                 {"words", words},
                 {"matched", outcome.matched}};
  json top = json::array();
  // How many results to list. The search may have returned up to 10,000 for the sake of the rank,
  // but the request's limit still holds for the list.
  size_t shown = std::min(search.limit, outcome.hits.size());
  std::optional<size_t> place;
  if (target) {
    // place counts from zero, as the hits do; the text and the JSON add one.
    for (size_t i = 0; i < outcome.hits.size(); ++i) {
      if (outcome.hits[i].path == *target) place = i;
    }
    result["path"] = *target;
    result["indexed"] = app.store.contains(*target);
    if (place) {
      const SearchHit& hit = outcome.hits[*place];
      std::string name(platform::lastName(*target));
      std::string folded;
      // matchWord takes the name both as it is and folded, so the folded form is made once for all
      // the words.
      foldInto(name, folded);
      text += "\n" + *target + " ranks " + std::to_string(*place + 1) + " (score " +
              std::to_string(hit.score) + ", quality " + std::to_string(hit.quality) + ")";
      for (const QueryWord& word : search.query.words) {
        // Path words are not looked for in the name, so a line on how they match it would say
        // nothing.
        if (word.pathWord) continue;
        text += "\n  \"" + word.folded + "\" matches " +
                kindText(matchWord(name, folded, word, search.query.fuzzy));
      }
      result["rank"] = *place + 1;
      result["score"] = hit.score;
      result["quality"] = hit.quality;
      // Cuts the list to what stands above the file. At rank 4, place is 3 and the first three
      // hits are shown; at rank 1 nothing is, and the heading is left out.
      shown = std::min(shown, *place);
      if (shown > 0) text += "\nAbove it:";
    } else if (!app.store.contains(*target)) {
      text += "\n" + *target + " is not in the index: `vantle explain` says why";
      result["rank"] = nullptr;
    } else {
      // The depth is mentioned only when more than 10,000 files matched. With fewer, the search
      // saw every match, so the file plainly does not match.
      text += "\n" + *target + " is indexed but does not match this query" +
              (static_cast<size_t>(outcome.matched) > kRankDepth
                   ? " among the best " + groupedNumber(kRankDepth)
                   : std::string());
      result["rank"] = nullptr;
    }
  }
  for (size_t i = 0; i < shown; ++i) {
    const SearchHit& hit = outcome.hits[i];
    text += "\n  " + std::to_string(i + 1) + ". " + hit.path + (hit.isDir ? "/" : "") +
            "  score=" + std::to_string(hit.score) + "  quality=" + std::to_string(hit.quality);
    top.push_back({{"rank", i + 1},
                   {"path", hit.path},
                   {"isDir", hit.isDir},
                   {"score", hit.score},
                   {"quality", hit.quality}});
  }
  // The key tells readers whether the list was made for one file or is simply the best results.
  result[target ? "above" : "results"] = std::move(top);

  link::VantleResponse response;
  response.status = text;
  response.payload = link::json_fields::dumpCompact(result);
  return response;
}

}  // namespace vantle::app
