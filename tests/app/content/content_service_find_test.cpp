// The app's search of the content index: every file the index matches, each with its own
// relevance, most relevant first, whatever order the index holds them in.
#include "app/content/content_service.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/content/content_query.hpp"
#include "app/index/scope.hpp"
#include "tests/support/sandbox.hpp"

namespace vantle::app::content {
namespace content_service_find_test {
namespace {

std::vector<ContentClause> clausesOf(const std::string& query) {
  auto parsed = parseSearchQuery(query, true, 0);
  EXPECT_TRUE(std::holds_alternative<ParsedQuery>(parsed)) << query;
  if (!std::holds_alternative<ParsedQuery>(parsed)) return {};
  return std::get<ParsedQuery>(parsed).content;
}

class ContentServiceFindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = sandbox_.cacheHome + "/content";
    Xapian::WritableDatabase database(folder_, Xapian::DB_CREATE_OR_OPEN);
    // Long paths spread the documents' data over many blocks, and the relevance (how often the
    // word comes back in a text of the same length) follows no order of the documents.
    const std::string folder = "/docs/" + std::string(180, 'f') + "/";
    for (int i = 0; i < 400; ++i) {
      int times = (i * 7) % 13;
      std::string text;
      for (int word = 0; word < 14; ++word) text += word < times ? "invoice " : "filler ";
      ReadOutcome outcome;
      outcome.status = ReadStatus::read;
      outcome.document.text = text;
      std::string path = folder + std::to_string(i) + ".txt";
      database.replace_document(pathTerm(path), contentDocument(path, 1, 10, outcome));
    }
    database.commit();
  }

  // What the index itself answers, each document's path read in the order of relevance.
  std::vector<std::pair<std::string, int>> expected(const std::string& query, size_t most) {
    Xapian::Database database(folder_);
    Xapian::Enquire enquire(database);
    enquire.set_query(contentQuery(clausesOf(query)));
    Xapian::MSet found = enquire.get_mset(0, static_cast<Xapian::doccount>(most));
    std::vector<std::pair<std::string, int>> hits;
    for (auto hit = found.begin(); hit != found.end(); ++hit) {
      hits.emplace_back(documentPath(hit.get_document()), std::max(1, hit.get_percent()));
    }
    return hits;
  }

  vantle::testing::Sandbox sandbox_;
  std::string folder_;
  IndexStore store_{scopesForFolders({"/docs"}, sandbox_.home), IgnoreRules{},
                    IndexStore::Options{}};
};

TEST_F(ContentServiceFindTest, GivesEachFileWithItsRelevanceMostRelevantFirst) {
  ContentService service(store_, {"", folder_});
  for (size_t most : {1000u, 50u, 1u}) {
    auto found = service.find(clausesOf("[invoice]"), most);
    ASSERT_TRUE(std::holds_alternative<std::vector<ContentHit>>(found))
        << std::get<std::string>(found);
    std::vector<std::pair<std::string, int>> got;
    for (const ContentHit& hit : std::get<std::vector<ContentHit>>(found)) {
      got.emplace_back(hit.path, hit.percent);
    }
    std::vector<std::pair<std::string, int>> want = expected("[invoice]", most);
    // Every document but those with no invoice in them (one in 13).
    EXPECT_EQ(want.size(), std::min<size_t>(most, 400 - 400 / 13 - 1)) << most;
    EXPECT_EQ(got, want) << most;
  }
  // The comparison shows nothing if the most relevant files came in the order the index holds
  // them.
  std::vector<std::pair<std::string, int>> all = expected("[invoice]", 1000);
  std::vector<int> numbers;
  for (const auto& [path, percent] : all) {
    numbers.push_back(std::stoi(path.substr(path.rfind('/') + 1)));
  }
  EXPECT_FALSE(std::is_sorted(numbers.begin(), numbers.end()));
  EXPECT_GT(all.front().second, all.back().second);
}

}  // namespace
}  // namespace content_service_find_test
}  // namespace vantle::app::content
