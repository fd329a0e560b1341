// The filesystem tool installer against the XBPS stand-in: query first, install only what is
// missing (synchronising the index, asking nothing, reading nothing from a terminal), nothing at
// all for a type outside the table, and a failed installation handed back with its status and
// message and explained by what the status means.
#include <gtest/gtest.h>

#include <cstdio>

#include "core/texts.hpp"
#include "filesystems/filesystems.hpp"
#include "filesystems/installer.hpp"
#include "support/environment.hpp"
#include "support/stand_ins.hpp"

namespace kelvari::test {
namespace {

TEST(Installer, BuildsTheQueryAndTheInstallationFromThePackageName) {
  EXPECT_EQ(package_query_command("e2fsprogs"), (Argv{"xbps-query", "-S", "e2fsprogs"}));
  EXPECT_EQ(package_install_command("e2fsprogs"), (Argv{"xbps-install", "-Sy", "e2fsprogs"}));
  const std::vector<std::pair<std::string, std::string>> packages = {
      {"ext4", "e2fsprogs"}, {"vfat", "dosfstools"}, {"exfat", "exfatprogs"},
      {"ntfs", "ntfs-3g"},   {"btrfs", "btrfs-progs"}};
  ASSERT_EQ(filesystems().size(), packages.size());
  for (const auto& [type, package] : packages) EXPECT_EQ(find_filesystem(type)->package, package) << type;
}

class InstallerAgainstStandIn : public testing::Test {
 protected:
  void SetUp() override {
    std::remove(xbps_state_file().c_str());
    tools.pass_through("xbps-query");
    tools.pass_through("xbps-install");
  }
  StandIns tools;
};

TEST_F(InstallerAgainstStandIn, QueriesOnlyWhenThePackageIsInstalled) {
  write_file(xbps_state_file(), "e2fsprogs\n");
  const InstallResult result = install_fs_tool("ext4");
  EXPECT_TRUE(result.ok());
  EXPECT_FALSE(result.installed);
  EXPECT_EQ(result.package, "e2fsprogs");
  ASSERT_EQ(tools.sequence(), std::vector<std::string>{"xbps-query"});
  EXPECT_EQ(tools.calls()[0].args, (std::vector<std::string>{"-S", "e2fsprogs"}));
}

TEST_F(InstallerAgainstStandIn, InstallsAMissingPackageOnceWithInputFromDevNullAndThenOnlyQueries) {
  const InstallResult result = install_fs_tool("exfat");
  EXPECT_TRUE(result.ok());
  EXPECT_TRUE(result.installed);
  ASSERT_EQ(tools.sequence(), (std::vector<std::string>{"xbps-query", "xbps-install"}));
  EXPECT_EQ(tools.calls()[1].args, (std::vector<std::string>{"-Sy", "exfatprogs"}));
  EXPECT_EQ(xbps_install_stdin(), "/dev/null");
  EXPECT_EQ(read_file(xbps_state_file()), "exfatprogs\n");
  install_fs_tool("exfat");
  EXPECT_EQ(tools.sequence(), (std::vector<std::string>{"xbps-query", "xbps-install", "xbps-query"}));
}

TEST_F(InstallerAgainstStandIn, RunsNothingForATypeOutsideTheTable) {
  for (const char* unknown : {"", "EXT4", "Vfat", "xfs", "swap", "ext4; reboot", "Unformatiert"}) {
    const InstallResult result = install_fs_tool(unknown);
    EXPECT_TRUE(result.ok()) << unknown;
    EXPECT_EQ(result.package, "") << unknown;
  }
  EXPECT_TRUE(tools.calls().empty());
}

struct FailedInstallation {
  int status;
  std::string message;
  std::string english_meaning;  // "" where XBPS gives the status no meaning of its own
  std::string german_meaning;
};

void PrintTo(const FailedInstallation& c, std::ostream* os) { *os << "status " << c.status; }

class AFailedInstallation : public InstallerAgainstStandIn,
                            public testing::WithParamInterface<FailedInstallation> {};

TEST_P(AFailedInstallation, ComesBackWithItsStatusMessageAndMeaning) {
  const auto& param = GetParam();
  fail_xbps_install("btrfs-progs", param.status, "[*] Updating repository index\\n" + param.message);
  const InstallResult result = install_fs_tool("btrfs");
  EXPECT_FALSE(result.ok());
  EXPECT_TRUE(result.installed);
  EXPECT_EQ(result.package, "btrfs-progs");
  EXPECT_EQ(result.status, param.status);
  EXPECT_NE(result.message.find(param.message), std::string::npos) << result.message;
  EXPECT_EQ(read_file(xbps_state_file()), "") << "nothing was installed";

  for (const bool english : {false, true}) {
    is_english = english;
    const std::string meaning = english ? param.english_meaning : param.german_meaning;
    EXPECT_EQ(install_status_meaning(param.status), meaning);
    const std::string text = install_failure_text(result);
    EXPECT_NE(text.find("btrfs-progs"), std::string::npos) << text;
    EXPECT_NE(text.find(std::to_string(param.status) + (meaning.empty() ? ")" : ": " + meaning)), std::string::npos)
        << text;
    EXPECT_NE(text.find(param.message), std::string::npos) << text;
  }
  is_english = false;
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, AFailedInstallation,
    testing::Values(
        FailedInstallation{2, "ERROR: Package 'btrfs-progs' not found in repository pool.",
                           "not found in the repositories", "nicht in den Paketquellen gefunden"},
        FailedInstallation{11, "Transaction aborted due to conflicts.", "conflicts with installed packages",
                           "Konflikt mit installierten Paketen"},
        FailedInstallation{16, "The 'xbps' package must be updated, please run `xbps-install -u xbps`",
                           "the package manager must be updated first, with: xbps-install -u xbps",
                           "zuerst muss die Paketverwaltung aktualisiert werden, mit: xbps-install -u xbps"},
        FailedInstallation{1, "ERROR: failed to lock the package database", "", ""}),
    [](const auto& info) { return "Status" + std::to_string(info.param.status); });

TEST_F(InstallerAgainstStandIn, AnAlreadyInstalledAnswerCountsAsInstalled) {
  fail_xbps_install("ntfs-3g", 17, "Package 'ntfs-3g' already installed.");
  EXPECT_TRUE(install_fs_tool("ntfs").ok());
}

}  // namespace
}  // namespace kelvari::test
