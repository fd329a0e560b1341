// The German catalogue against the code: every message is translated and none is fuzzy (msgfmt's
// own check), and every message the code looks up (xgettext with the program's keywords) is in
// it, so a text added in the code without its German fails here rather than showing English.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/process.hpp"
#include "support/environment.hpp"

namespace kelvari::test {
namespace {

const std::string german_po = std::string(KELVARI_SOURCE_DIR) + "/po/de.po";

RunResult run_captured(const Argv& argv) {
  RunOptions options;
  options.err = Output::capture;
  return run_program(argv, options);
}

TEST(Catalogue, EveryGermanMessageIsTranslatedAndNoneIsFuzzy) {
  KELVARI_REQUIRE_TOOL("msgfmt");
  const RunResult checked = run_captured({"msgfmt", "--check", "--statistics", "-o", "/dev/null", german_po});
  ASSERT_EQ(checked.status, 0) << checked.err;
  // "883 translated messages." and nothing about fuzzy or untranslated ones.
  EXPECT_NE(checked.err.find("translated message"), std::string::npos) << checked.err;
  EXPECT_EQ(checked.err.find("fuzzy"), std::string::npos) << checked.err;
  EXPECT_EQ(checked.err.find("untranslated"), std::string::npos) << checked.err;
}

TEST(Catalogue, EveryMessageInTheCodeIsInTheGermanCatalogue) {
  KELVARI_REQUIRE_TOOL("xgettext");
  KELVARI_REQUIRE_TOOL("msgcmp");
  std::vector<std::string> xgettext{"xgettext", "--language=C++", "--from-code=UTF-8", "--keyword=_",
                                    "--keyword=n_:1,2", "--keyword=p_:1c,2", "--add-comments=TRANSLATORS",
                                    "-o", scratch_dir() + "/kelvari.pot"};
  const std::filesystem::path source = KELVARI_SOURCE_DIR;
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(source / "src")) {
    const std::string ending = entry.path().extension().string();
    if (entry.is_regular_file() && (ending == ".cpp" || ending == ".hpp")) {
      xgettext.push_back(entry.path().string());
      ++files;
    }
  }
  xgettext.push_back((source / "tools" / "screenshots.cpp").string());
  ASSERT_GT(files, 100u);
  const RunResult extracted = run_captured(xgettext);
  ASSERT_EQ(extracted.status, 0) << extracted.err;
  EXPECT_EQ(extracted.err, "") << "xgettext's warnings";
  // Exact matches only: a near match would show the English.
  const RunResult compared = run_captured({"msgcmp", "--no-fuzzy-matching", german_po, scratch_dir() + "/kelvari.pot"});
  EXPECT_EQ(compared.status, 0) << compared.err;
  EXPECT_EQ(compared.err.find("this message is used but not defined"), std::string::npos) << compared.err;
}

}  // namespace
}  // namespace kelvari::test
