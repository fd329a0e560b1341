// The interface language through gettext: the catalogues found and each named in its own
// language, a message looked up in one catalogue without switching, placeholders filled in any
// order, and a switch that the program's texts and the toolkit's own catalogue both follow, also
// under the C locale that pkexec and sudo give.
#include <gtest/gtest.h>

#include <libintl.h>
#include <locale.h>

#include "core/language.hpp"
#include "core/process.hpp"
#include "support/environment.hpp"

namespace kelvari::test {
namespace {

// A catalogue compiled by msgfmt from po_text into dir/code/LC_MESSAGES/kelvari.mo.
void make_catalogue(const std::string& dir, const std::string& code, const std::string& po_text) {
  const std::string folder = dir + "/" + code + "/LC_MESSAGES";
  ASSERT_EQ(run_quietly({"mkdir", "-p", folder}).status, 0);
  write_file(dir + "/" + code + ".po", po_text);
  ASSERT_EQ(run_quietly({"msgfmt", "-o", folder + "/kelvari.mo", dir + "/" + code + ".po"}).status, 0);
}

const std::string header =
    "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
    "\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n\n";

TEST(Languages, EveryInstalledCatalogueIsOfferedInItsOwnName) {
  KELVARI_REQUIRE_TOOL("msgfmt");
  const std::string dir = make_scratch_dir("locale");
  make_catalogue(dir, "de", header + "msgctxt \"language name\"\nmsgid \"English\"\nmsgstr \"Deutsch\"\n");
  make_catalogue(dir, "fr", header + "msgctxt \"language name\"\nmsgid \"English\"\nmsgstr \"Français\"\n");
  // A catalogue that does not name its language is listed by its code.
  make_catalogue(dir, "xx", header + "msgid \"Close\"\nmsgstr \"[Clöse]\"\n");
  ASSERT_EQ(run_quietly({"mkdir", "-p", dir + "/it/LC_MESSAGES"}).status, 0);  // another program's only
  EXPECT_EQ(available_languages(dir), (std::vector<LanguageChoice>{
                                          {"de", "Deutsch"}, {"en", "English"}, {"fr", "Français"}, {"xx", "xx"}}));
  EXPECT_EQ(lookup_in_catalogue(dir + "/xx/LC_MESSAGES/kelvari.mo", "Close"), "[Clöse]");
  EXPECT_EQ(lookup_in_catalogue(dir + "/xx/LC_MESSAGES/kelvari.mo", "Open"), "");
  EXPECT_EQ(lookup_in_catalogue(dir + "/none.mo", "Close"), "");
}

TEST(Languages, PlaceholdersAreFilledWhereverTheSentenceHasThem) {
  EXPECT_EQ(fill("{2} is mounted at {1}.", {"/mnt/a b", "/dev/sdb1"}), "/dev/sdb1 is mounted at /mnt/a b.");
  EXPECT_EQ(fill("{1} and {1} again, {3} stays, {x} too, {}", {"one", "two"}), "one and one again, {3} stays, {x} too, {}");
  // A value that looks like a placeholder is not filled in again.
  EXPECT_EQ(fill("{1}: {2}", {"{2}", "b"}), "{2}: b");
}

// The switch, in this test's process: its locale is C, as under pkexec.
TEST(Languages, TheProgramsTextsAndTheToolkitsFollowTheSwitchUnderTheCLocale) {
  ASSERT_NE(setlocale(LC_ALL, "C"), nullptr);
  set_language(german);
  EXPECT_EQ(current_language(), german);
  EXPECT_EQ(_("Storage Management"), "Datenträgerverwaltung");
  EXPECT_EQ(p_("language name", "English"), "Deutsch");
  EXPECT_EQ(std::string(dgettext("gtk40", "_Cancel")), "_Abbrechen") << "the toolkit's own words stay English";
  set_language(english);
  EXPECT_EQ(_("Storage Management"), "Storage Management");
  EXPECT_EQ(p_("language name", "English"), "English");
  EXPECT_EQ(std::string(dgettext("gtk40", "_Cancel")), "_Cancel");
  set_language(german);
  EXPECT_EQ(_("Storage Management"), "Datenträgerverwaltung");
  EXPECT_EQ(n_("{1} line", "{1} lines", 1), "{1} line") << "a message the catalogue lacks reads in English";
}

}  // namespace
}  // namespace kelvari::test
