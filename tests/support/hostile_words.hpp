// The words every test of quoting and escaping feeds through the program: what a shell would
// split, expand or run, and what markup would take for tags or entities.
#pragma once

#include <string>
#include <vector>

namespace kelvari::test {

// Every word that would run a command, were it run, creates `marker` (give a path in the
// scratch directory), so a test can check afterwards that nothing ran. The empty word is one
// of them.
inline std::vector<std::string> hostile_words(const std::string& marker) {
  return {"two words", "it's", "say \"hi\"", "a;b", "$(touch " + marker + ")", "`touch " + marker + "`",
          "x' ; touch " + marker + " ; '", "back\\slash", "line\nfeed", "tab\there", "-rf", "", "Umläute äöü",
          "*", "~root", "$HOME", "a|b&c>d<e", "#comment", "R&D", "<b>bold</b>", "a<b", "&amp;", "</span>",
          "]["};
}

}  // namespace kelvari::test
