// The message for a function given the wrong number of arguments says what is true of
// too many as well as too few, in both shipped languages.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "compiler.h"
#include "language.h"

namespace kovo {
namespace {

TEST(ArgumentCountMessage, NamesTooManyAndTooFewAlike) {
  struct Language {
    const char* file;
    const char* text;
  };
  for (const Language& l :
       {Language{"Config_kovo_eng.lng", "Wrong number of arguments for the function"},
        Language{"Config_kovo_spa.lng", "N\xFAmero de argumentos incorrecto para la funci\xF3n"}}) {
    LanguageStrings lang;
    ASSERT_TRUE(lang.load_file((std::filesystem::path(KOVO_BIN_DIR) / l.file).string()));
    for (const char* line : {"V0001 = ABS 1, 2", "V0001 = DIV 1, 2, 3", "V0001 = DIV 1"}) {
      SCOPED_TRACE(std::string(l.file) + ": " + line);
      ScriptTree tree;
      VarNames names;
      ScriptCompiler compiler(tree, names, lang);
      compiler.compile_text("Var 1\n{\n" + std::string(line) + "\n}\n", "test.txt");
      ASSERT_TRUE(compiler.compile_failed());
      const auto& log = compiler.compile_log();
      ASSERT_GE(log.size(), 2u);
      EXPECT_EQ(log[log.size() - 2], std::string("ERROR! - ") + l.text);
      EXPECT_EQ(log.back(), "Line: 3 " + std::string(line));
    }
  }
}

}  // namespace
}  // namespace kovo
