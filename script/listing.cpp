#include "listing.h"

#include <ctime>
#include <filesystem>
#include <vector>

#include "script_tree.h"

namespace kovo {

namespace {

const char* const kStarLine =
    "// *****************************************************************************";

void line(std::string& out, int indent, std::string_view text) {
  out.append(static_cast<size_t>(indent > 0 ? indent : 0), ' ');
  out += text;
  out += "\r\n";
}

struct Placed {
  const ScriptNode* node;
  int level;
};

// The written nodes in tree order with their levels; a node that was never confirmed
// is left out with everything under it, so no line appears without its owner.
std::vector<Placed> written_nodes(const ScriptTree& tree) {
  std::vector<Placed> nodes;
  std::vector<Placed> stack;
  const auto& top = tree.variables();
  for (auto it = top.rbegin(); it != top.rend(); ++it) stack.push_back({it->get(), 0});
  while (!stack.empty()) {
    const Placed p = stack.back();
    stack.pop_back();
    if (!p.node->active()) continue;
    nodes.push_back(p);
    const auto& children = p.node->children;
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      stack.push_back({it->get(), p.level + 1});
  }
  return nodes;
}

}  // namespace

std::string text_listing(const ScriptTree& tree, const ListingHeading& heading) {
  std::string out;
  line(out, 0, kStarLine);
  line(out, 0, "// * " + heading.status_line);
  line(out, 0, kStarLine);
  line(out, 0, "// * FileName : " + heading.file_name);
  line(out, 0, "// * Date : " + heading.date);
  line(out, 0, "");
  line(out, 0, "");

  int depth = 0;    // open braces
  int pending = 0;  // level of an IF or ELSE line whose lines have not begun
  const auto empty_block = [&] {
    line(out, 2 * pending, "{");
    line(out, 2 * pending, "}");
  };
  for (const Placed& p : written_nodes(tree)) {
    const int level = p.level;
    if (pending >= 1 && pending >= level) empty_block();
    while (level > depth) {
      ++depth;
      line(out, 2 * (depth - 1), "{");
    }
    while (level < depth) {
      --depth;
      line(out, 2 * depth, "}");
    }
    if (p.node->is_variable()) {
      pending = 0;
      line(out, 0, "");
    } else {
      const int32_t tipo = p.node->lin.tipo;
      pending = (tipo == LINE_IF || tipo == LINE_ELSE) ? level : 0;
    }
    line(out, 2 * depth, p.node->text);
  }
  // An IF or ELSE line at the very end gets its empty block too, like every other one.
  if (pending >= 1) empty_block();
  while (depth > 0) {
    --depth;
    line(out, 2 * depth, "}");
  }
  return out;
}

std::string short_date_today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%d/%m/%Y", &local);
  return text;
}

FileOutcome export_text_listing(const ScriptTree& tree, const std::string& path,
                                const std::string& status_line) {
  ListingHeading heading;
  heading.status_line = status_line;
  heading.file_name = std::filesystem::path(path).filename().string();
  heading.date = short_date_today();
  return replace_file(path, std::string_view(text_listing(tree, heading)));
}

void export_text_listing_command(const ScriptTree& tree, const std::string& status_line,
                                 UserDialogs& dialogs, const LanguageStrings& lang,
                                 const OpenInEditor& open_in_editor) {
  const std::optional<std::string> path = choose_export_file(dialogs, lang, "kovo.txt");
  if (!path) return;
  const FileOutcome outcome = export_text_listing(tree, *path, status_line);
  if (!outcome.ok) {
    report_write_error(dialogs, lang, outcome);
    return;
  }
  if (open_in_editor) open_in_editor(*path);
}

}  // namespace kovo
