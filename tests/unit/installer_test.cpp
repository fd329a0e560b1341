// The filesystem tool installer against the XBPS stand-in: query first, install only what is
// missing, and nothing at all for a type outside the table.
#include <gtest/gtest.h>

#include <cstdio>

#include "format/installer.hpp"
#include "support/environment.hpp"
#include "support/stand_ins.hpp"

namespace kelvari::test {
namespace {

TEST(Installer, BuildsTheQueryThenInstallCommandFromTheTableOnly) {
  EXPECT_EQ(fs_tool_command("ext4")->str(), "xbps-query -S e2fsprogs > /dev/null || xbps-install -y e2fsprogs");
  EXPECT_EQ(fs_tool_command("vfat")->str(), "xbps-query -S dosfstools > /dev/null || xbps-install -y dosfstools");
  EXPECT_EQ(fs_tool_command("exfat")->str(), "xbps-query -S exfatprogs > /dev/null || xbps-install -y exfatprogs");
  EXPECT_EQ(fs_tool_command("ntfs")->str(), "xbps-query -S ntfs-3g > /dev/null || xbps-install -y ntfs-3g");
  EXPECT_EQ(fs_tool_command("btrfs")->str(), "xbps-query -S btrfs-progs > /dev/null || xbps-install -y btrfs-progs");
  for (const char* unknown : {"", "EXT4", "Vfat", "xfs", "swap", "ext4; reboot", "Unformatiert"})
    EXPECT_FALSE(fs_tool_command(unknown).has_value()) << unknown;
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
  install_fs_tool("ext4");
  ASSERT_EQ(tools.sequence(), std::vector<std::string>{"xbps-query"});
  EXPECT_EQ(tools.calls()[0].args, (std::vector<std::string>{"-S", "e2fsprogs"}));
}

TEST_F(InstallerAgainstStandIn, InstallsAMissingPackageOnceAndThenOnlyQueries) {
  install_fs_tool("exfat");
  ASSERT_EQ(tools.sequence(), (std::vector<std::string>{"xbps-query", "xbps-install"}));
  EXPECT_EQ(tools.calls()[1].args, (std::vector<std::string>{"-y", "exfatprogs"}));
  EXPECT_EQ(read_file(xbps_state_file()), "exfatprogs\n");
  install_fs_tool("exfat");
  EXPECT_EQ(tools.sequence(), (std::vector<std::string>{"xbps-query", "xbps-install", "xbps-query"}));
}

TEST_F(InstallerAgainstStandIn, RunsNothingForATypeOutsideTheTable) {
  for (const char* unknown : {"", "EXT4", "xfs"}) install_fs_tool(unknown);
  EXPECT_TRUE(tools.calls().empty());
}

TEST_F(InstallerAgainstStandIn, AFailedInstallationReturnsAsAfterASuccess) {
  tools.add("xbps-install", 1);
  install_fs_tool("btrfs");  // returns normally; nothing to check but that it does
  EXPECT_EQ(tools.sequence(), (std::vector<std::string>{"xbps-query", "xbps-install"}));
}

}  // namespace
}  // namespace kelvari::test
