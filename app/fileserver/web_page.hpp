// The search page that the file server serves to a paired browser, and the few pages around it
// (pairing, how to pair, refusals). All of it is compiled into the program; none of it depends
// on what is asked, except the texts put into the small pages, which are escaped.
//
// The page's script puts every text from the server into the page as text (textContent), never
// as markup, and the pages come with a Content-Security-Policy that allows scripts and styles of
// this server only: no inline script runs, so a file named like markup stays a name.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantle::app::fileserver {

// The search page itself (GET /), its script (GET /page.js) and its style sheet (GET /page.css).
extern const std::string_view kSearchPage;
extern const std::string_view kPageScript;
extern const std::string_view kPageStyle;

// The headers every page, script and style sheet is served with: the Content-Security-Policy,
// nosniff, no Referer (a pairing page's address holds its token), no framing.
std::vector<std::pair<std::string, std::string>> pageHeaders();

// The text with &, <, >, " and ' written as entities, safe inside an element or a quoted
// attribute.
std::string htmlEscaped(std::string_view text);

// A small page: a title and a paragraph of text, both escaped.
std::string messagePage(std::string_view title, std::string_view text);

// What a browser that is not paired sees at GET /: how to pair it.
std::string howToPairPage(std::string_view serverName);

// The page of a pairing link opened in a browser: "Pair this browser with NAME", a name field
// holding `suggestedName`, and a button that posts the form to /pair/TOKEN.
std::string pairingPage(std::string_view serverName, std::string_view token,
                        std::string_view suggestedName);

}  // namespace vantle::app::fileserver
