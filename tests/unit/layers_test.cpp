// The layers of the source tree, read from the files themselves: nothing includes a layer above
// its own, and the program's code starts no shell, detaches no thread and uses no deprecated
// combo box.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "support/environment.hpp"

namespace kelvari::test {
namespace {

namespace fs = std::filesystem;

// The path is fixed when the test is compiled, so the source tree must still be there when it
// runs.
const fs::path source_root = fs::path(KELVARI_SOURCE_DIR) / "src";

// Which folders each folder's files may include from (its own always).
const std::map<std::string, std::set<std::string>> allowed = {
    {"core", {}},
    {"filesystems", {"core"}},
    {"inventory", {"core"}},
    {"ui", {"core"}},
    {"mount", {"core", "filesystems", "inventory", "ui"}},
    {"boot", {"core", "filesystems", "inventory", "ui"}},
    {"format", {"core", "filesystems", "inventory", "ui"}},
    {"check", {"core", "filesystems", "inventory", "ui"}},
    {"flash", {"core", "filesystems", "inventory", "ui"}},
    {"partitions", {"core", "filesystems", "inventory", "mount", "format"}},
    {"pages", {"core", "filesystems", "inventory", "ui", "mount", "boot", "format", "check", "flash", "partitions"}},
    {"app", {"core", "filesystems", "inventory", "ui", "mount", "boot", "format", "check", "flash", "partitions", "pages"}},
};

// Calls visit with the path and whole text of each .cpp and .hpp file below src. A missing
// directory makes the iterator throw, so the test fails instead of passing over nothing.
template <typename Visit>
void for_each_source(Visit visit) {
  for (const auto& entry : fs::recursive_directory_iterator(source_root)) {
    const auto extension = entry.path().extension();
    if (entry.is_regular_file() && (extension == ".cpp" || extension == ".hpp")) visit(entry.path(), read_file(entry.path()));
  }
}

// Only quoted includes that name a folder are seen: "core/jobs.hpp" yields core, while angle
// brackets and a bare file name do not match.
TEST(SourceTree, NoFileIncludesALayerAboveItsOwn) {
  const std::regex include(R"re(#include "([a-z_]+)/)re");
  int files = 0;
  for_each_source([&](const fs::path& path, const std::string& text) {
    ++files;
    // The first part of the relative path is the layer, so src/mount/a/b.cpp belongs to mount. A
    // file lying directly in src would give its own name and fail the lookup below.
    const std::string folder = fs::relative(path, source_root).begin()->string();
    const auto rule = allowed.find(folder);
    // This ASSERT leaves only the lambda, so the walk goes on with the next file. It must come
    // before rule is dereferenced.
    ASSERT_NE(rule, allowed.end()) << "a folder the layers do not know: " << folder;
    for (std::sregex_iterator it(text.begin(), text.end(), include), end; it != end; ++it) {
      const std::string target = (*it)[1];
      EXPECT_TRUE(target == folder || rule->second.count(target)) << path << " includes " << target << "/";
    }
  });
  // Guards against a walk that finds few or no files and would pass without checking much.
  EXPECT_GT(files, 50);
}

// The patterns run over the raw text, so a match in a comment or a string fails as well. The group
// before system( lets a longer name such as file_system( pass but still catches std::system(.
TEST(SourceTree, TheProgramStartsNoShellAndDetachesNoThread) {
  const std::vector<std::pair<std::string, std::regex>> forbidden = {
      {"system()", std::regex(R"((^|[^A-Za-z0-9_])system\()")},
      {"popen()", std::regex(R"(popen\()")},
      {"a shell", std::regex(R"re("(/bin/)?sh",\s*"-c")re")},
      {"a detached thread", std::regex(R"(\.detach\(\))")},
      {"the deprecated combo box", std::regex(R"(ComboBoxText)")},
  };
  for_each_source([&](const fs::path& path, const std::string& text) {
    for (const auto& [what, pattern] : forbidden) EXPECT_FALSE(std::regex_search(text, pattern)) << path << " uses " << what;
  });
}

}  // namespace
}  // namespace kelvari::test
