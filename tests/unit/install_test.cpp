// The installed tree: the program, a desktop entry that starts it through pkexec, the polkit
// action for exactly that path, and the AppStream metainfo, each accepted by its validator.
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/command.hpp"
#include "support/environment.hpp"
#include "support/loop_device.hpp"

namespace kelvari::test {
namespace {

class InstalledTree : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    stage = new std::string(make_scratch_dir("stage"));
    install_status = sh("DESTDIR=" + shell_word(*stage) + " " +
                        Command(KELVARI_CMAKE).arg("--install").arg(KELVARI_BINARY_DIR).discard_stdout().str());
  }
  static void TearDownTestSuite() { delete stage; }
  static std::string staged(const std::string& path) { return *stage + path; }

  static inline std::string* stage = nullptr;
  static inline int install_status = -1;
  const std::string program = KELVARI_INSTALLED_PROGRAM;
  const std::string share = program.substr(0, program.rfind("/bin/")) + "/share";
  const std::string app_id = KELVARI_APP_ID;
};

TEST_F(InstalledTree, HoldsTheProgramAndItsDesktopFiles) {
  ASSERT_EQ(install_status, 0);
  EXPECT_EQ(access(staged(program).c_str(), X_OK), 0) << program;
  for (const std::string& file : {"/applications/" + app_id + ".desktop", "/polkit-1/actions/" + app_id + ".policy",
                                  "/metainfo/" + app_id + ".metainfo.xml", std::string("/doc/kelvari/LICENSE")})
    EXPECT_TRUE(file_exists(staged(share + file))) << file;
}

TEST_F(InstalledTree, DesktopEntryIsValidAndStartsTheProgramThroughPkexec) {
  ASSERT_EQ(install_status, 0);
  KELVARI_REQUIRE_TOOL("desktop-file-validate");
  const std::string entry = staged(share + "/applications/" + app_id + ".desktop");
  // The validator's hint that System and Settings are both main categories is expected: the
  // entry belongs to both.
  EXPECT_EQ(sh(Command("desktop-file-validate").arg(entry).str()), 0);
  const std::string report = output_of(Command("desktop-file-validate").arg(entry).join_stderr().str());
  EXPECT_EQ(report.find("error:"), std::string::npos) << report;
  EXPECT_EQ(report.find("warning:"), std::string::npos) << report;
  const std::string text = read_file(entry);
  for (const std::string& line : {"Exec=pkexec " + program, std::string("Icon=drive-harddisk"),
                                 std::string("Categories=System;Settings;"), std::string("Comment[de]=")})
    EXPECT_NE(text.find("\n" + line), std::string::npos) << line;
}

TEST_F(InstalledTree, PolkitActionAllowsTheDisplayAndAsksForTheAdministrator) {
  ASSERT_EQ(install_status, 0);
  KELVARI_REQUIRE_TOOL("xmllint");
  const std::string policy = staged(share + "/polkit-1/actions/" + app_id + ".policy");
  EXPECT_EQ(sh(Command("xmllint").arg("--noout").arg(policy).str()), 0);
  auto xpath = [&](const std::string& expression) {
    std::string value = output_of(Command("xmllint").arg("--xpath").arg(expression).arg(policy).discard_stderr().str());
    if (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  };
  const std::string action = "/policyconfig/action[@id='" + app_id + ".run']";
  EXPECT_EQ(xpath("string(" + action + "/annotate[@key='org.freedesktop.policykit.exec.path'])"), program);
  EXPECT_EQ(xpath("string(" + action + "/annotate[@key='org.freedesktop.policykit.exec.allow_gui'])"), "true");
  for (const char* who : {"allow_any", "allow_inactive", "allow_active"})
    EXPECT_EQ(xpath("string(" + action + "/defaults/" + who + ")"), "auth_admin") << who;
}

TEST_F(InstalledTree, MetainfoPassesTheAppStreamValidator) {
  ASSERT_EQ(install_status, 0);
  KELVARI_REQUIRE_TOOL("appstreamcli");
  const std::string metainfo = staged(share + "/metainfo/" + app_id + ".metainfo.xml");
  const int status = sh(Command("appstreamcli").arg("validate").arg("--no-net").arg("--pedantic").arg(metainfo).str());
  EXPECT_EQ(status, 0);
  const std::string text = read_file(metainfo);
  EXPECT_NE(text.find("<release version=\"2.0\""), std::string::npos);
  EXPECT_NE(text.find("<project_license>GPL-3.0-or-later</project_license>"), std::string::npos);
  EXPECT_NE(text.find("<launchable type=\"desktop-id\">" + app_id + ".desktop</launchable>"), std::string::npos);
}

TEST(Packaging, XbpsTemplateBuildsWithCMakeAndNamesTheToolsItNeeds) {
  const std::string tmpl = std::string(KELVARI_SOURCE_DIR) + "/packaging/srcpkgs/kelvari/template";
  ASSERT_EQ(sh(Command("bash").arg("-n").arg(tmpl).str()), 0);
  // Source it as xbps-src does and read the variables back.
  auto var = [&](const std::string& name) {
    return output_of(Command("bash").arg("-c").arg(". \"$0\"; printf %s \"$" + name + "\"").arg(tmpl).str());
  };
  EXPECT_EQ(var("pkgname"), "kelvari");
  EXPECT_EQ(var("version"), "2.0");
  EXPECT_EQ(var("build_style"), "cmake");
  EXPECT_EQ(var("license"), "GPL-3.0-or-later");
  for (const char* dependency : {"gtkmm4-devel", "libblkid-devel"})
    EXPECT_NE(var("makedepends").find(dependency), std::string::npos) << dependency;
  EXPECT_NE(var("hostmakedepends").find("pkg-config"), std::string::npos);
  for (const char* tool : {"parted", "smartmontools", "util-linux", "coreutils", "e2fsprogs", "dosfstools"})
    EXPECT_NE((" " + var("depends") + " ").find(std::string(" ") + tool + " "), std::string::npos) << tool;
}

}  // namespace
}  // namespace kelvari::test
