// The interface language. Every text is an English message id looked up in gettext catalogues
// (the domain "kelvari", one .mo file per language under share/locale) at the moment it is shown,
// so a translator adds a language with a .po file and no programmer, and a switch from the menu
// takes effect at once: the windows relabel themselves. German is the language at every start.
//
// The toolkit's own words (a file chooser's buttons, a text field's menu) come from its own
// catalogue, gtk40, through the same gettext. GNU gettext follows the language list in LANGUAGE
// only while the locale of LC_MESSAGES is not C (nor C.UTF-8); pkexec and sudo give a program the
// C locale. So a switch sets LANGUAGE and, where LC_MESSAGES is a C locale, puts a locale of the
// program's own there: "kelvari", compiled from POSIX with UTF-8 and installed beside the
// catalogues, which changes nothing but lets the language list count (docs/toolkit/README.md).
#pragma once

#include <string>
#include <vector>

namespace kelvari {

// The texts' own language, which needs no catalogue.
inline constexpr const char* english = "en";
// The language at every start.
inline constexpr const char* german = "de";

struct LanguageChoice {
  std::string code;      // the catalogue's name, as gettext looks it up: "de", "pt_BR"
  std::string own_name;  // the language's name in itself, from its catalogue: "Deutsch"

  friend bool operator==(const LanguageChoice&, const LanguageChoice&) = default;
};

// Where the catalogues are: the installed share/locale, or for any other build of the program (a
// test, a development run) the catalogues of its build tree.
std::string catalogue_dir();

// English and every language with a kelvari.mo under dir, each named in itself; sorted by code.
std::vector<LanguageChoice> available_languages(const std::string& dir = catalogue_dir());

// The language's name in itself, as its catalogue gives it (the message "English" in the
// context "language name"); the code itself where the catalogue has none. "English" for English.
std::string own_name(const std::string& code, const std::string& dir = catalogue_dir());

// The language in force (interface thread).
const std::string& current_language();

// Makes code the language of the program's texts and of the toolkit's, from the next text looked
// up on (interface thread; call it once at start, after the toolkit set the process's locale).
void set_language(const std::string& code);

// The translation of an English message id in the language in force.
std::string _(const char* english_text);
// The same for a message that counts: singular and plural ids, the catalogue's plural rule.
std::string n_(const char* singular, const char* plural, unsigned long count);
// The same in a context (for a word that alone reads two ways).
std::string p_(const char* context, const char* english_text);

// The text with {1}, {2}, ... replaced by the values in order (a translator may move them).
std::string fill(std::string text, const std::vector<std::string>& values);

// Looks up a message id in one .mo file directly (the catalogues' own names are read this way,
// without switching to each language); empty when the file or the message is not there.
std::string lookup_in_catalogue(const std::string& mo_file, const std::string& key);

}  // namespace kelvari
