// The manual page vantle(1), generated from the command tree.
//
// The page is built from the same tree as help and the completion scripts, so it lists exactly
// the commands and options there are: every visible command gets a subsection with its synopsis,
// its abstract and discussion, and its arguments and options with their help texts. What the tree
// does not hold (exit statuses, environment, files) is written here once.
//
// Everything that comes from the tree passes through roffEscape: a help text may hold a
// backslash, or a line that starts with "." or "'", which roff would otherwise read as a request.
#include "cli/manual_page.hpp"

#include <CLI/CLI.hpp>

#include "cli/entry.hpp"

namespace vantle::cli {
namespace {

// Hidden commands and options have no group: help leaves them out, and so does the page.
std::vector<const CLI::App*> visibleSubcommands(const CLI::App& app) {
  // The completion scripts apply the same test, so page and completions offer the same commands.
  return app.get_subcommands([](const CLI::App* child) { return !child->get_group().empty(); });
}

// The options and arguments that the page lists for `app`. -h and --help are on every command
// and are said once, in the description.
std::vector<const CLI::Option*> listedOptions(const CLI::App& app) {
  // The help flags are recognised by address, not by name, so a renamed one is left out as well. A
  // null pointer, for a command without such a flag, equals no option.
  return app.get_options([&app](const CLI::Option* option) {
    return !option->get_group().empty() && option != app.get_help_ptr() &&
           option != app.get_help_all_ptr();
  });
}

// Takes plain text and escapes it here, so the caller must not escape it first: an escaped hyphen
// would print with its backslash. The closing code goes back to roman, not to the font before, so
// these pieces cannot be nested.
std::string bold(std::string_view text) {
  std::string out = "\\fB";
  out.append(roffEscape(text)).append("\\fR");
  return out;
}

std::string italic(std::string_view text) {
  std::string out = "\\fI";
  out.append(roffEscape(text)).append("\\fR");
  return out;
}

// A text of the tree as roff paragraphs. Blank lines part paragraphs; a paragraph whose lines were
// broken by hand (a table of usages, for one) keeps its lines and their alignment.
void appendParagraphs(std::string& page, std::string_view text) {
  bool first = true;
  while (!text.empty()) {
    // Without another blank line end is npos: substr takes all that is left and the text becomes
    // empty, which ends the loop.
    size_t end = text.find("\n\n");
    std::string_view paragraph = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 2);
    while (!paragraph.empty() && paragraph.front() == '\n') paragraph.remove_prefix(1);
    while (!paragraph.empty() && paragraph.back() == '\n') paragraph.remove_suffix(1);
    // Four newlines in a row leave an empty piece between two paragraphs. Skipping it keeps a
    // stray .PP off the page.
    if (paragraph.empty()) continue;
    // The first paragraph gets no .PP, because the caller has just written the tag or break it
    // belongs to.
    if (!first) page.append(".PP\n");
    first = false;
    // The newlines at both ends are gone by now, so one that remains is a line break inside the
    // paragraph. Filling is turned off around such text, or roff would join its lines.
    bool preformatted = paragraph.find('\n') != std::string_view::npos;
    if (preformatted) page.append(".nf\n");
    // Escaped as a whole, so that roffEscape sees where each line of the paragraph starts.
    page.append(roffEscape(paragraph)).append("\n");
    if (preformatted) page.append(".fi\n");
  }
}

// CLI11 gives a plain flag a type size of 0.
bool takesValue(const CLI::Option& option) { return option.get_type_size() != 0; }

// An upper bound above one means several values are accepted, which the page shows as "...".
bool takesList(const CLI::Option& option) { return option.get_expected_max() > 1; }

// "vantle search [options] query", with the words a user types in bold and the ones a user
// replaces in italics.
std::string synopsis(const CLI::App& app) {
  std::string line = bold(commands::commandPath(app));
  auto options = listedOptions(app);
  for (const CLI::Option* option : options) {
    if (option->nonpositional()) {
      line.append(" [\\fIoptions\\fR]");
      // One mark stands for all the options, so the first one found is enough.
      break;
    }
  }
  for (const CLI::Option* option : options) {
    if (!option->get_positional()) continue;
    std::string argument = italic(option->get_name(true));
    if (takesList(*option)) argument.append(" ...");
    // Brackets mark what may be left out, and the dots stay inside them: a required list named
    // path reads "path ...", an optional one "[path ...]".
    if (option->get_required()) {
      line.append(" ").append(argument);
    } else {
      line.append(" [").append(argument).append("]");
    }
  }
  // Only visible subcommands count, so a command whose children are all hidden does not hint at
  // them.
  if (!visibleSubcommands(app).empty()) line.append(" [\\fIsubcommand\\fR]");
  return line;
}

// The tag of an option's entry: "-c, --count INT" or, for an argument, its name.
std::string optionTag(const CLI::Option& option) {
  std::string tag;
  if (!option.nonpositional()) {
    tag = italic(option.get_name(true));
  } else {
    // CLI11 keeps names without their dashes, so these are put back before escaping. Short names
    // come first: c and count with type INT give \fB\-c\fR, \fB\-\-count\fR \fIINT\fR.
    for (const std::string& name : option.get_snames()) {
      tag.append(tag.empty() ? "" : ", ").append(bold("-" + name));
    }
    for (const std::string& name : option.get_lnames()) {
      tag.append(tag.empty() ? "" : ", ").append(bold("--" + name));
    }
    // Without this test a flag, or an option with no type name, would end in a space and an empty
    // italic piece.
    if (takesValue(option) && !option.get_type_name().empty()) {
      tag.append(" ").append(italic(option.get_type_name()));
    }
  }
  if (takesList(option)) tag.append(" ...");
  return tag;
}

void appendOption(std::string& page, const CLI::Option& option) {
  // .TP takes the next input line as the tag and what follows as the indented body, so the tag
  // must stay on one line.
  page.append(".TP\n").append(optionTag(option)).append("\n");
  std::string text = option.get_description();
  // A required argument already shows in the synopsis by its missing brackets, so only options
  // with dashes get the note.
  if (option.get_required() && option.nonpositional()) text.append(" (required)");
  // Both notes are joined to the description before it is split into paragraphs, so they are
  // escaped with it and end its last paragraph: "Most results (default: 20)".
  if (!option.get_default_str().empty()) {
    text.append(" (default: ").append(option.get_default_str()).append(")");
  }
  appendParagraphs(page, text);
}

void appendCommand(std::string& page, const commands::CommandTree& tree, const CLI::App& app) {
  // The quotes keep a path of several words, such as "vantle changes list", one argument of the
  // macro.
  page.append(".SS \"").append(roffEscape(commands::commandPath(app))).append("\"\n");
  page.append(synopsis(app)).append("\n.PP\n");
  appendParagraphs(page, app.get_description());
  if (!app.get_footer().empty()) {
    // Needed because appendParagraphs puts no break before its first paragraph; without it the
    // discussion would run on from the abstract.
    page.append(".PP\n");
    appendParagraphs(page, app.get_footer());
  }
  auto children = visibleSubcommands(app);
  if (!children.empty()) {
    // Null for a group that has no default, which decides both the mark in the list and the
    // closing remark.
    const std::string* defaultChild = tree.defaultChild(app);
    std::string line = "Subcommands: ";
    for (size_t i = 0; i < children.size(); ++i) {
      line.append(i == 0 ? "" : ", ").append(bold(children[i]->get_name()));
      // The mark appears only when the default is itself visible, since the loop goes over visible
      // children. With list as the default the line begins "Subcommands: list (run when no other
      // is named)".
      if (defaultChild != nullptr && *defaultChild == children[i]->get_name()) {
        line.append(" (run when no other is named)");
      }
    }
    // This matches the entry point, which prints the help of a group when parsing selected no
    // command.
    if (defaultChild == nullptr) line.append("; named alone, it prints its help");
    page.append(".PP\n").append(line).append(".\n");
  }
  for (const CLI::Option* option : listedOptions(app)) {
    // Arguments come first, in the order the synopsis gives them, and options follow in a second
    // pass.
    if (option->get_positional()) appendOption(page, *option);
  }
  for (const CLI::Option* option : listedOptions(app)) {
    if (option->nonpositional()) appendOption(page, *option);
  }
  // Depth first, so a command's children follow it directly. Every level gets the same .SS
  // heading, as man has no deeper one; the full path in the heading shows the nesting.
  for (const CLI::App* child : children) appendCommand(page, tree, *child);
}

// The tag is roff already and goes in as it is, while the text is plain and is escaped here. Font
// codes in the text would therefore print as characters.
void appendEntry(std::string& page, std::string_view tag, std::string_view text) {
  page.append(".TP\n").append(tag).append("\n").append(roffEscape(text)).append("\n");
}

// What a person types in a query, term by term.
void appendQueryLanguage(std::string& page) {
  page.append(".SH QUERIES\n");
  // Goes to the page without roffEscape, so this text must be valid roff as it stands: a backslash
  // would start an escape, and a dot or quote at its start would be read as a request.
  page.append(
      "A query is words, matched against file and folder names in any case: every word must "
      "match the name or a folder above it, and at least one the name itself. In fuzzy mode a "
      "word also matches its letters scattered through a name, in order. A word with a / is "
      "matched against the whole path. Double quotes keep a space inside a word or a value. "
      "These terms count at the start of a word, in any case; a term that cannot be read is an "
      "error that names it.\n");
  // Both members are plain text: the term is escaped by bold, the meaning by appendEntry.
  struct Term {
    const char* term;
    const char* meaning;
  };
  // The loop keeps the temporary list alive until its end, and the terms appear on the page in
  // this order.
  for (const Term& term : std::initializer_list<Term>{
           {".pdf", "The name ends with .pdf (x.pdf.gz does not). !.pdf leaves such names out."},
           {"ext:pdf;jpg", "The name ends with one of the extensions."},
           {"file: folder:", "Files only, or folders only; alone or before a word "
                             "(folder:photos). !/ is file:."},
           {"!word", "Names that do not hold the word."},
           {"'word", "The word as written: never scattered letters; the rest of it is plain "
                     "text."},
           {"^start end$", "The name starts or ends with it; ^name$ is the whole name. With a "
                           "/, the path."},
           {"in:folder", "Only inside that folder. Without a leading / or ~ it starts from "
                         "Home, or from the one folder or drive the search is kept to when that "
                         "holds it. A folder inside the search's folders narrows the search; "
                         "one outside adds to it."},
           {"depth:N", "At most N levels below the folders searched (their own entries are "
                       "level 1), or below the top of each indexed folder."},
           {"dm:time dc:time", "Modified, or created (the birth time; the change time where the "
                               "file system keeps none), in a time: today, yesterday, thisweek, "
                               "lastweek, thismonth, lastmonth, thisyear, lastyear (weeks start "
                               "on Monday), a month or weekday name (march, mon: the latest), "
                               "10mins, 6h, 7d, 2weeks, 3m (months), 1y back from now, a year, "
                               "month or day (2025, 2025-03, 2025-03-14) from local midnight, a "
                               "range a..b open at either end (..2024 is before 2024), or >, "
                               ">=, <, <= before one (dm:>2024 is from 2025 on, dm:<7d older "
                               "than a week). modified: and created: are the same."},
           {"size:size", "Files of a size: size:>1mb, size:<=500kb, size:10mb..50mb, or "
                         "size:1mb for 1 MB up to 2 MB; b, kb, mb, gb and tb count in "
                         "thousands. Folders have no size here."},
           {"#tag", "A tag containing it, from the file's user.xdg.tags attribute (the tags "
                    "file managers set): #work finds Work and Client work. #work|home takes "
                    "either; #\"client work\" keeps the space."},
           {"@name", "An author containing it: the one the user.dublincore.creator attribute "
                     "names, or one the document itself names (a PDF's, an office document's, "
                     "an EPUB's, an audio file's artist)."},
           {"[words]", "The text inside files, from the app's content index: every word in "
                       "the brackets, in any order ([invoice client]). A word of 5 letters or "
                       "more matches the start of a word (invoice finds invoices), a shorter "
                       "one the whole word or its plural; CamelCase splits (uielement finds "
                       "LSUIElement); no stemming, no typo tolerance. "
                       "[\"all rights reserved\"] is a phrase, [invoice|receipt] "
                       "either word, [!paid] a file without it (the rest of the query must "
                       "narrow the search then). Hidden folders, media, archives and files over "
                       "256 MB are left out."},
           {"content:word", "The same as [word]; !content:word is [!word] and "
                            "content:\"two words\" a phrase."},
           {"\\# \\@ \\[", "The plain character: \\#work is a name holding #work. # and @ "
                              "inside a word are plain already (icon@2x)."},
       }) {
    // Escaping matters most for the tags: ".pdf" becomes \fB\&.pdf\fR, and the backslash of "\#"
    // becomes \e, so that the reader sees it.
    appendEntry(page, bold(term.term), term.meaning);
  }
  // Written as roff by hand, hence the font codes and escaped hyphens in the literal.
  page.append(
      ".PP\nTimes or sizes with nothing else that narrows the search leave out what lies "
      "inside hidden folders; \\fB\\-\\-read\\-all\\fR keeps it.\n");
}

}  // namespace

// Copies the text one character at a time, remembering whether the next one begins a line. An
// empty text gives an empty result.
std::string roffEscape(std::string_view text) {
  std::string out;
  // Room for an eighth more, 90 bytes for a text of 80. This only saves reallocations; a result
  // with more escapes still fits.
  out.reserve(text.size() + text.size() / 8);
  // Starts as true because the text may be placed at the start of a page line. Where it lands
  // inside a line, the extra \& prints nothing.
  bool lineStart = true;
  for (char c : text) {
    // Stands apart from the chain below, so that the dot or quote itself is still written after
    // the \& that shields it.
    if (lineStart && (c == '.' || c == '\'')) out.append("\\&");
    if (c == '\\') {
      // \e prints a backslash; two backslashes in a row can be read differently inside macro
      // arguments.
      out.append("\\e");
    } else if (c == '-') {
      // A bare hyphen may be set as a typographic one, which a shell does not accept when an
      // option is copied from the page.
      out.append("\\-");
    } else {
      out.push_back(c);
    }
    // Set after the character is written, so it describes the next one; the newline itself passes
    // unchanged.
    lineStart = c == '\n';
  }
  return out;
}

// Writes the sections in the usual order of a manual page and takes the commands from the tree.
// Families must be built beforehand, as the entry point does for this argument, for their options
// to be listed.
std::string manualPage(const commands::CommandTree& tree) {
  const CLI::App& root = tree.root();
  const std::string name = root.get_name();
  // The root's abstract names the app before a colon; the NAME line names the program already.
  std::string summary = root.get_description();
  // Cuts at the first colon followed by a space and skips both characters: "tool: finds files"
  // leaves "finds files". A description without one is kept whole.
  if (size_t colon = summary.find(": "); colon != std::string::npos) {
    summary = summary.substr(colon + 2);
  }

  std::string page;
  // A roff comment, which does not print; it may stand before .TH, while other macros of the page
  // come after it.
  page.append(".\\\" Generated from the command tree by `vantle ")
      .append(kManualPageArgument)
      .append("`: change the commands, not this page.\n");
  page.append(".TH VANTLE 1 \"\" \"vantle\" \"User Commands\"\n");
  // Option names and paths are copied from the page: hyphenation would break them at their hyphens.
  page.append(".nh\n");
  // Kept on one line in the form "name \- summary", which the tools that index manual pages read;
  // roffEscape turns the hyphen into the \- they look for.
  page.append(".SH NAME\n").append(roffEscape(name + " - " + summary)).append("\n");

  page.append(".SH SYNOPSIS\n");
  // .br ends the line; without it roff would fill the three forms into one paragraph.
  page.append(bold(name)).append(" [\\fIquery\\fR]\n.br\n");
  page.append(bold(name)).append(" \\fIcommand\\fR [\\fIoptions\\fR] [\\fIarguments\\fR]\n.br\n");
  page.append(bold(name + " help")).append(" [\\fIcommand\\fR ...]\n");

  page.append(".SH DESCRIPTION\n");
  // Only the name passes through bold and its escaping. The sentence after it is roff already,
  // with its hyphens and fonts written by hand.
  page.append(bold(name))
      .append(
          " is the command-line companion of the Vantle file-search app. It turns a command line "
          "into "
          "one request, sends it to the running app over a local socket, and prints the answer: "
          "for a "
          "person, or with \\fB\\-\\-json\\fR for a program. On Linux the app is "
          "\\fBvantle\\-app\\fR(1), "
          "which keeps a live index of your folders.\n");
  // The name comes from the tree, so the example follows a change of default: with "search" it
  // reads "vantle notes is vantle search notes". Without a default the paragraph is left out.
  if (const std::string* search = tree.defaultChild(root)) {
    page.append(".PP\nA first word that names no command is read as the arguments of ")
        .append(bold(*search))
        .append(": ")
        .append(bold(name + " notes"))
        .append(" is ")
        .append(bold(name + " " + *search + " notes"))
        .append(
            ". A group of commands with a default subcommand does the same with the words after "
            "it.\n");
  }
  // The option names are given plain, since bold escapes their hyphens; the words between them go
  // in as they are.
  page.append(".PP\nEvery command takes ")
      .append(bold("-h"))
      .append(" and ")
      .append(bold("--help"))
      .append(", which print its help page, as ")
      .append(bold(name + " help"))
      .append(" followed by the command's words does. ")
      .append(bold(name + " --generate-completion-script"))
      .append(" followed by bash, zsh or fish prints a completion script for that shell.\n");

  page.append(".SH COMMANDS\n");
  // Starts from the root's children, so the root gets no subsection and its own options are not
  // listed here.
  for (const CLI::App* child : visibleSubcommands(root)) appendCommand(page, tree, *child);

  appendQueryLanguage(page);

  page.append(".SH \"EXIT STATUS\"\n");
  // The numbers come from the constants the entry point returns, so a changed status shows up
  // here; the texts must be kept in step by hand.
  appendEntry(page, bold(std::to_string(kExitSuccess)), "Success, also after help was shown.");
  appendEntry(page, bold(std::to_string(kExitFailure)),
              "The command failed: the app is not running, did not answer, or refused what was "
              "asked. The reason is on standard error.");
  appendEntry(page, bold(std::to_string(kExitUsage)),
              "The command line is wrong: an unknown command or option, or a bad value. The "
              "usage of the command follows the message.");
  appendEntry(page, bold(std::to_string(kExitHandOverFailed)),
              "The hand-over to /bin/sh (a hidden first argument) could not start the shell.");

  page.append(".SH ENVIRONMENT\n");
  page.append(
      "An XDG variable counts only when it holds an absolute path; otherwise its default "
      "applies.\n");
  appendEntry(page, bold("XDG_RUNTIME_DIR"),
              "The folder of the app's socket, com.quietforge.Vantle.cli. Without it the socket "
              "is looked for in /tmp/vantle-UID, and only while that folder is a real folder of "
              "the user's own that nobody else may open.");
  appendEntry(page, bold("HOME"),
              "The home folder: what \"~\" stands for in paths, and the base of the XDG folders' "
              "defaults.");
  appendEntry(page, bold("XDG_CONFIG_HOME"),
              "Where the app's preferences are read from (default ~/.config).");
  appendEntry(page, bold("XDG_CACHE_HOME"),
              "Where the app keeps its saved state and catch-up writes its change journal "
              "(default ~/.cache).");
  appendEntry(page, bold("XDG_DATA_HOME"),
              "Where the app writes its MCP server card, and keeps scripts and the stash "
              "(default ~/.local/share).");
  appendEntry(page, bold("XDG_STATE_HOME"),
              "Where vantle-events records the history of file events that catch-up replays "
              "(default ~/.local/state).");
  appendEntry(page, bold("VANTLE_ORIGIN"),
              "Sent with every request as its origin, so that the app can tell who asked.");
  appendEntry(page, bold("VANTLE_MCP_ELICIT_TIMEOUT"),
              "How many seconds the MCP server waits for the user's answer to a question "
              "(default 120).");

  page.append(".SH FILES\n");
  // The paths are plain text that italic escapes. Their inner dots stay bare, since only one at a
  // line start needs shielding.
  appendEntry(page, italic("$XDG_RUNTIME_DIR/com.quietforge.Vantle.cli"),
              "The app's socket: one request and one reply per connection.");
  appendEntry(page, italic("~/.config/com.quietforge.Vantle/preferences.json"),
              "The app's preferences, a JSON object; the settings, shortcut, filter and ignore "
              "commands change it through the app.");
  appendEntry(page, italic("~/.local/share/Vantle/mcp.json"),
              "The MCP server card that the app writes.");
  appendEntry(page, italic("~/.cache/com.quietforge.Vantle/"),
              "The app's saved indexes and state, and catch-up's change-journal and "
              "catch-up.lock.");
  appendEntry(page, italic("~/.local/state/vantle/event-history/"),
              "The history of file events that vantle-events records.");
  appendEntry(page, italic("/etc/vantle/logging/"),
              "The log modes that vantle-log keeps for logs persist.");
  appendEntry(page, italic("/usr/share/doc/vantle/platform.md"),
              "The choices behind all of this on Linux, in detail.");

  page.append(".SH \"SEE ALSO\"\n");
  // Bypasses roffEscape, so hyphens in these names are escaped by hand; the section number stays
  // in roman type.
  page.append(
      "\\fBvantle\\-app\\fR(1), \\fBvantle\\-events\\fR(1), \\fBvantle\\-log\\fR(1), "
      "\\fBsystemctl\\fR(1), \\fBjournalctl\\fR(1), \\fBxdg\\-open\\fR(1)\n");
  return page;
}

}  // namespace vantle::cli
