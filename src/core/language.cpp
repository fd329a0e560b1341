#include "core/language.hpp"

#include <libintl.h>
#include <locale.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/build_info.hpp"
#include "core/installation.hpp"

#if defined(__GLIBC__)
// GNU gettext's count of catalogue changes: raised, it forgets the translations it found.
extern "C" int _nl_msg_cat_cntr;
#endif

namespace kelvari {

namespace {

constexpr const char* domain = "kelvari";

std::string& language_in_force() {
  static std::string code = german;
  return code;
}

#if defined(__GLIBC__)
bool is_c_locale(const char* name) {
  if (!name) return true;
  const std::string locale = name;
  return locale == "C" || locale == "POSIX" || locale.rfind("C.", 0) == 0;
}

// Puts a locale under LC_MESSAGES in which gettext follows LANGUAGE, where the process has a C
// locale there. The program's own locale "kelvari" is installed in its library folder (built
// from POSIX by localedef); LOCPATH points setlocale at it for this one call only, so no other
// locale and no program started later looks there.
void let_language_list_count() {
  if (!is_c_locale(setlocale(LC_MESSAGES, nullptr))) return;
  const char* before = std::getenv("LOCPATH");
  const std::string kept = before ? before : "";
  setenv("LOCPATH", (running_installed() ? std::string(installed_private_locale_dir) : std::string(build_tree) + "/kelvari-locale").c_str(), 1);
  setlocale(LC_MESSAGES, "kelvari");
  if (before) setenv("LOCPATH", kept.c_str(), 1);
  else unsetenv("LOCPATH");
}
#endif

std::uint32_t read32(const std::string& data, std::size_t at, bool swapped) {
  if (at + 4 > data.size()) return 0;
  std::uint32_t value;
  std::memcpy(&value, data.data() + at, 4);
  return swapped ? __builtin_bswap32(value) : value;
}

}  // namespace

std::string catalogue_dir() {
  static const std::string dir =
      running_installed() ? std::string(installed_locale_dir) : std::string(build_tree) + "/locale";
  return dir;
}

std::string lookup_in_catalogue(const std::string& mo_file, const std::string& key) {
  // Read at once: the menu asks at every start, and a copy byte by byte took milliseconds.
  std::ifstream in(mo_file, std::ios::binary);
  std::ostringstream whole;
  whole << in.rdbuf();
  const std::string data = std::move(whole).str();
  // The header: magic, revision, number of strings, offset of the originals' table, of the
  // translations' table (each entry: length, offset).
  const std::uint32_t magic = read32(data, 0, false);
  const bool swapped = magic == 0xde120495;
  if (magic != 0x950412de && !swapped) return {};
  const std::uint32_t count = read32(data, 8, swapped);
  const std::uint32_t originals = read32(data, 12, swapped);
  const std::uint32_t translations = read32(data, 16, swapped);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t length = read32(data, originals + 8 * i, swapped);
    const std::uint32_t at = read32(data, originals + 8 * i + 4, swapped);
    if (at + length > data.size() || data.compare(at, length, key) != 0) continue;
    const std::uint32_t found_length = read32(data, translations + 8 * i, swapped);
    const std::uint32_t found_at = read32(data, translations + 8 * i + 4, swapped);
    if (found_at + found_length > data.size()) return {};
    return data.substr(found_at, found_length);
  }
  return {};
}

std::string own_name(const std::string& code, const std::string& dir) {
  if (code == english) return "English";
  // Translators: the message "English" in the context "language name" is translated as the name
  // of the catalogue's language in that language: "Deutsch", "Français".
  const std::string name = lookup_in_catalogue(dir + "/" + code + "/LC_MESSAGES/" + domain + ".mo",
                                               std::string("language name") + '\4' + "English");
  return name.empty() ? code : name;
}

std::vector<LanguageChoice> available_languages(const std::string& dir) {
  std::vector<LanguageChoice> languages{{english, "English"}};
  std::error_code failed;
  for (const auto& entry : std::filesystem::directory_iterator(dir, failed)) {
    const std::string code = entry.path().filename().string();
    std::error_code missing;
    if (code == english || !std::filesystem::is_regular_file(entry.path() / "LC_MESSAGES" / "kelvari.mo", missing))
      continue;
    languages.push_back({code, own_name(code, dir)});
  }
  std::sort(languages.begin(), languages.end(),
            [](const LanguageChoice& a, const LanguageChoice& b) { return a.code < b.code; });
  return languages;
}

const std::string& current_language() { return language_in_force(); }

void set_language(const std::string& code) {
  static const bool bound = [] {
    bindtextdomain(domain, catalogue_dir().c_str());
    bind_textdomain_codeset(domain, "UTF-8");
    // The C library's messages (strerror) follow the language too; under a C locale gettext
    // would give them in ASCII ("Ger?t"), while every text on screen is UTF-8.
    bind_textdomain_codeset("libc", "UTF-8");
    return true;
  }();
  (void)bound;
  language_in_force() = code;
  // The list gettext follows, the program's catalogue and the toolkit's alike; English ends it,
  // so a message a catalogue lacks reads in English, never in the locale's language.
  setenv("LANGUAGE", (code == english ? code : code + ":" + english).c_str(), 1);
#if defined(__GLIBC__)
  let_language_list_count();
  ++_nl_msg_cat_cntr;
#else
  // musl takes any name for LC_MESSAGES and reads the catalogues of that name.
  setlocale(LC_MESSAGES, code.c_str());
#endif
}

std::string _(const char* english_text) { return dgettext(domain, english_text); }

std::string n_(const char* singular, const char* plural, unsigned long count) {
  return dngettext(domain, singular, plural, count);
}

std::string p_(const char* context, const char* english_text) {
  const std::string key = std::string(context) + '\4' + english_text;
  const char* found = dgettext(domain, key.c_str());
  return found == key ? std::string(english_text) : std::string(found);
}

std::string fill(std::string text, const std::vector<std::string>& values) {
  std::string result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '{') {
      const std::size_t close = text.find('}', i);
      if (close != std::string::npos && close > i + 1 &&
          std::all_of(text.begin() + static_cast<long>(i) + 1, text.begin() + static_cast<long>(close),
                      [](char c) { return c >= '0' && c <= '9'; })) {
        const std::size_t index = std::stoul(text.substr(i + 1, close - i - 1));
        if (index >= 1 && index <= values.size()) {
          result += values[index - 1];
          i = close;
          continue;
        }
      }
    }
    result += text[i];
  }
  return result;
}

}  // namespace kelvari
