// Help pages and usage lines, drawn from the command tree.
//
// A node keeps its abstract as the parser's description (the line shown in listings) and its
// discussion as the parser's footer; this formatter moves the discussion up under the abstract,
// where a reader of the page expects it.
#include "cli/help.hpp"

#include <CLI/CLI.hpp>

#include "commands/command_tree.hpp"

namespace vantle::cli {
namespace {

class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_description(const CLI::App* app) const override {
    std::string text = app->get_description();
    if (!app->get_footer().empty()) text += "\n\n" + app->get_footer();
    return text.empty() ? text : text + "\n\n";
  }
  std::string make_footer(const CLI::App*) const override { return ""; }
};

}  // namespace

std::shared_ptr<CLI::Formatter> makeHelpFormatter() {
  auto formatter = std::make_shared<HelpFormatter>();
  formatter->column_width(32);
  return formatter;
}

std::string helpText(const CLI::App& app) {
  return app.get_formatter()->make_help(&app, commands::commandPath(app),
                                        CLI::AppFormatMode::Normal);
}

std::string usageText(const CLI::App& app) {
  auto* formatter = dynamic_cast<CLI::Formatter*>(app.get_formatter().get());
  std::string path = commands::commandPath(app);
  std::string usage = formatter ? formatter->make_usage(&app, path) : "Usage: " + path + "\n";
  return usage + "Run '" + path + " --help' for more information.\n";
}

}  // namespace vantle::cli
