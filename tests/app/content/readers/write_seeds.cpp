// Writes the seed inputs of the readers' fuzz targets with the tests' own fixture builders:
//
//   vantle-reader-seeds FOLDER
//
// fills FOLDER/office_seeds (zips), FOLDER/html_seeds, FOLDER/text_seeds and
// FOLDER/bplist_seeds; tests/fuzz holds what it wrote.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "tests/app/content/readers/fixtures.hpp"

namespace {

using namespace vantle::app::content::fixtures;

// Binary mode keeps line ends and NULs as given. A file of the same name is overwritten, so a
// second run into the same folder replaces the seeds, and the temporary stream closes the file at
// the end of the statement.
void write(const std::filesystem::path& folder, const char* name, const std::string& bytes) {
  std::filesystem::create_directories(folder);
  std::ofstream(folder / name, std::ios::binary) << bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: vantle-reader-seeds FOLDER\n";
    return 64;
  }
  const std::filesystem::path top = argv[1];
  const auto office = top / "office_seeds";
  write(office, "odt",
        openDocument("<text:h>Title</text:h><text:p>Some <text:span>text</text:span>"
                     "<text:s/>here</text:p>",
                     "<dc:title>Plan</dc:title><meta:keyword>a, b</meta:keyword>"));
  write(office, "docx",
        wordDocument("<w:p><w:r><w:t>Hello</w:t><w:tab/><w:t>world</w:t></w:r></w:p>",
                     "<dc:title>Memo</dc:title><dc:creator>Ada</dc:creator>"));
  write(office, "xlsx", workbook({"Name", "Total"}, "Inline"));
  write(office, "pptx", presentation({"First", "Second"}, "<dc:title>Deck</dc:title>"));
  write(office, "epub",
        epub("<dc:title>Book</dc:title><dc:subject>novel</dc:subject>",
             {"<p>One</p>", "<h1>Two</h1><p>words</p>"}));
  write(office, "archive", zipOf({{"a.txt", "words"}}));

  const auto html = top / "html_seeds";
  // Attribute values without quotes and p and td left open make the parser supply the missing
  // ends, while style, script, template and svg give it content that is not plain page text.
  write(html, "page",
        "<!DOCTYPE html><html><head><title>T</title><meta name=author content=A>"
        "<meta name=keywords content='k1;k2'><style>x{}</style></head><body><h1>H"
        "</h1><p>a <b>b</b> c<table><tr><td>1<td>2</table><script>s()</script>"
        "<template>t</template><svg><path/></svg></body></html>");
  // Tags closed in the wrong order, an entity without its semicolon and a comment that never ends.
  write(html, "broken", "<div><b><i>misnested</div></b> &amp &eacute; <!-- open");

  const auto text = top / "text_seeds";
  write(text, "utf8", "Grüße aus Köln, 東京\n");
  write(text, "latin1",
        "Les \xE9l\xE8ves fran\xE7"
        "ais \xE9tudient \xE0 l'\xE9"
        "cole.\n");
  // The length is given because the bytes hold NULs, at the first of which a plain C string would
  // end: two bytes of mark and four little-endian units, the last being 13 27 for U+2713.
  write(text, "utf16", std::string("\xFF\xFEH\0i\0 \0\x13\x27", 10));
  // A byte foreign to UTF-8, a sequence cut short and an encoded surrogate, each between plain
  // words.
  write(text, "bad", "ok \xFF \xE2\x82 \xED\xA0\x80 end");

  const auto plist = top / "bplist_seeds";
  // The numbers are positions in this list: object 0 is the dictionary, its keys are 1 and 2 and
  // its values 3 and 4. It reads as Name: Ada and Items: first, sécond, the last string being
  // UTF-16. Inserting an object shifts every later reference.
  write(plist, "dict",
        binaryPlist(
            {plistDict({1, 2}, {3, 4}), plistAscii("Name"), plistAscii("Items"), plistAscii("Ada"),
             plistArray({5, 6}), plistAscii("first"), plistUtf16(u"s\u00E9cond")},
            0));
  // The array at 0 names itself as its first element, so a reader that follows references blindly
  // would never finish.
  write(plist, "cycle", binaryPlist({plistArray({0, 1}), plistAscii("once")}, 0));
  return 0;
}
