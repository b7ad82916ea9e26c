#pragma once
// A session on a temporary program folder with recorded dialogs, and trees written as
// indented outlines: "V1" is active variable 1 ("V-5" static 5), "IF..." an IF line,
// "ELSE" an ELSE line, "new" a placeholder never confirmed, anything else an assignment.
// Two blanks per level.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "recording_dialogs.h"
#include "session.h"
#include "temp_folder.h"

namespace kovo::test {

inline void build_outline(ScriptTree& tree, const std::string& outline) {
  std::vector<ScriptNode*> stack;
  std::istringstream in(outline);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find_first_not_of(' ') == std::string::npos) continue;
    const size_t indent = line.find_first_not_of(' ');
    const size_t level = indent / 2;
    const std::string label = line.substr(indent);
    stack.resize(level);
    if (level == 0) {
      c_var v;
      v.activo = label != "new";
      if (v.activo) v.nvar = std::stoi(label.substr(1));
      ScriptNode* n = tree.append_variable(v, v.activo ? label : "");
      if (!v.activo) n->image = 5;
      stack.push_back(n);
    } else {
      c_lin l;
      l.activo = label != "new";
      if (label.rfind("IF", 0) == 0) l.tipo = LINE_IF;
      else if (label == "ELSE") l.tipo = LINE_ELSE;
      else if (l.activo) l.tipo = LINE_ASSIGN;
      ScriptNode* n = tree.append_command(stack.back(), l, l.activo ? label : "");
      stack.push_back(n);
    }
  }
}

inline void outline_of(const ScriptNode& node, int level, std::string& out) {
  out += std::string(size_t(level) * 2, ' ') + (node.active() ? node.text : "new") + "\n";
  for (const auto& c : node.children) outline_of(*c, level + 1, out);
}

inline std::string outline(const ScriptTree& tree) {
  std::string out;
  for (const auto& v : tree.variables()) outline_of(*v, 0, out);
  return out;
}

// The node at a path of positions: {1} the second variable, {0, 2} its third line.
inline ScriptNode* node_at(ScriptTree& tree, const std::vector<int>& path) {
  if (path.empty()) return nullptr;
  ScriptNode* n = tree.variables().at(size_t(path[0])).get();
  for (size_t i = 1; i < path.size(); ++i) n = n->children.at(size_t(path[i])).get();
  return n;
}

class SessionTest : public ::testing::Test {
 protected:
  SessionTest() : session(folder.path().string() + "/", dialogs) {}

  void load(const std::string& text, const std::vector<int>& selection = {}) {
    build_outline(session.tree(), text);
    session.select(node_at(session.tree(), selection));
  }
  // The built-in English entries (no language file in the folder), without its notice.
  void english() {
    session.load_language();
    dialogs.boxes.clear();
  }
  // The shipped Spanish entries, chosen by the settings file; starting says nothing.
  void spanish() {
    std::filesystem::copy_file(std::filesystem::path(KOVO_LANG_DIR) / "Config_kovo_spa.lng",
                               folder.path() / "Config_kovo_spa.lng");
    folder.write("Config_kovo.ini", "1\r\n");
    session.start({});
    ASSERT_EQ(session.lengua(), kLanguageSpanish);
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.boxes[0].text;
    dialogs.boxes.clear();
  }
  std::string shape() const { return outline(const_cast<ConfigSession&>(session).tree()); }

  TempFolder folder;
  RecordingDialogs<> dialogs;
  ConfigSession session;
};

}  // namespace kovo::test
