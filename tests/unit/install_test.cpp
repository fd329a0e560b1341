// The installed tree: the program and its signature reader, the launcher that starts it through
// pkexec with the session's display, a desktop entry that runs the launcher, the polkit action
// for exactly that path, and the AppStream metainfo, each accepted by its validator; and the
// XBPS template.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "core/build_info.hpp"
#include "filesystems/filesystems.hpp"
#include "support/shell_command.hpp"
#include "support/environment.hpp"
#include "support/loop_device.hpp"
#include "support/stand_ins.hpp"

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
  const std::string launcher = KELVARI_INSTALLED_LAUNCHER;
  const std::string share = program.substr(0, program.rfind("/bin/")) + "/share";
  const std::string app_id = KELVARI_APP_ID;
};

TEST_F(InstalledTree, HoldsTheProgramAndItsDesktopFiles) {
  ASSERT_EQ(install_status, 0);
  EXPECT_EQ(access(staged(program).c_str(), X_OK), 0) << program;
  EXPECT_EQ(access(staged(launcher).c_str(), X_OK), 0) << launcher;
  EXPECT_EQ(access(staged(installed_signature_tool).c_str(), X_OK), 0) << installed_signature_tool;
  EXPECT_EQ(installed_program, program);
  for (const std::string& file : {"/applications/" + app_id + ".desktop", "/polkit-1/actions/" + app_id + ".policy",
                                  "/metainfo/" + app_id + ".metainfo.xml", std::string("/doc/kelvari/LICENSE")})
    EXPECT_TRUE(file_exists(staged(share + file))) << file;
}

TEST_F(InstalledTree, DesktopEntryIsValidAndRunsTheLauncher) {
  ASSERT_EQ(install_status, 0);
  KELVARI_REQUIRE_TOOL("desktop-file-validate");
  const std::string entry = staged(share + "/applications/" + app_id + ".desktop");
  EXPECT_EQ(sh(Command("desktop-file-validate").arg(entry).str()), 0);
  const std::string report = output_of(Command("desktop-file-validate").arg(entry).join_stderr().str());
  EXPECT_EQ(report.find("error:"), std::string::npos) << report;
  EXPECT_EQ(report.find("warning:"), std::string::npos) << report;
  EXPECT_EQ(report.find("hint:"), std::string::npos) << report;
  const std::string text = read_file(entry);
  for (const std::string& line : {"Exec=" + launcher, std::string("Icon=drive-harddisk"),
                                 std::string("Categories=System;Filesystem;"), std::string("Comment[de]=")})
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
  // pkexec picks the action whose path is the one it was asked to run: the launcher's.
  EXPECT_EQ(xpath("string(" + action + "/annotate[@key='org.freedesktop.policykit.exec.path'])"), launcher);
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

// A listening Unix socket, as a compositor's display socket is.
class DisplaySocket {
 public:
  explicit DisplaySocket(const std::string& path) : path_(path), fd_(socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd_, 1) != 0)
      throw std::runtime_error("cannot listen on " + path);
  }
  ~DisplaySocket() {
    close(fd_);
    unlink(path_.c_str());
  }
  DisplaySocket(const DisplaySocket&) = delete;
  DisplaySocket& operator=(const DisplaySocket&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_;
};

// The installed launcher, run as the desktop runs it. pkexec is the one tool here that a test
// cannot have (it needs polkit's daemon and an agent), so a stand-in treats the environment the
// way pkexec does for an action that allows the display (only DISPLAY and XAUTHORITY pass, and
// PKEXEC_UID names the caller) and runs the launcher's root half from a copy that sits beside a
// stand-in for the program, which writes down the environment it was given.
class Launcher : public InstalledTree {
 protected:
  void SetUp() override {
    ASSERT_EQ(install_status, 0);
    dir = make_scratch_dir("launcher");
    std::filesystem::create_directory(dir + "/bin");
    std::filesystem::copy_file(staged(launcher), copy());
    write_file(dir + "/bin/kelvari", "#!/bin/sh\nenv > " + shell_word(environment_file()) + "\n");
    chmod((dir + "/bin/kelvari").c_str(), 0755);
    std::filesystem::create_directory(runtime());
    chmod(runtime().c_str(), 0700);
    display = std::make_unique<DisplaySocket>(runtime() + "/wayland-7");
    stand_ins.script("pkexec",
                     "exec env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin PKEXEC_UID=\"$(id -u)\" "
                     "${DISPLAY+\"DISPLAY=$DISPLAY\"} ${XAUTHORITY+\"XAUTHORITY=$XAUTHORITY\"} " +
                         shell_word(copy()) + " \"${@:2}\"");
  }

  std::string copy() const { return dir + "/bin/kelvari-launch"; }
  std::string runtime() const { return dir + "/runtime"; }
  std::string environment_file() const { return dir + "/program-environment"; }

  // Runs the installed launcher with nothing in its environment but PATH and `session`.
  int launch(const std::vector<std::string>& session) {
    std::filesystem::remove(environment_file());
    Command command("env");
    command.arg("-i").arg(std::string("PATH=") + std::getenv("PATH"));
    for (const auto& variable : session) command.arg(variable);
    return sh(command.arg(staged(launcher)).str());
  }

  // The environment the program was started with; empty when it was not started.
  std::map<std::string, std::string> program_environment() const {
    std::map<std::string, std::string> variables;
    std::istringstream lines(read_file(environment_file()));
    for (std::string line; std::getline(lines, line);)
      if (const auto equals = line.find('='); equals != std::string::npos)
        variables[line.substr(0, equals)] = line.substr(equals + 1);
    return variables;
  }

  std::string dir;
  std::unique_ptr<DisplaySocket> display;
  StandIns stand_ins;
};

TEST_F(Launcher, HandsTheSessionsDisplayToTheProgramThroughPkexec) {
  const std::string socket = display->path();
  struct Session {
    const char* name;
    std::vector<std::string> environment;
    std::string wayland_display;  // what the program gets, "" for none
  };
  const std::vector<Session> sessions = {
      {"Wayland with XWayland",
       {"WAYLAND_DISPLAY=wayland-7", "XDG_RUNTIME_DIR=" + runtime(), "DISPLAY=:3", "XAUTHORITY=/home/u/.Xauthority"},
       socket},
      {"Wayland socket named by its path", {"WAYLAND_DISPLAY=" + socket, "DISPLAY=:3", "XAUTHORITY=/home/u/.Xauthority"}, socket},
      {"X11", {"DISPLAY=:3", "XAUTHORITY=/home/u/.Xauthority"}, ""},
      {"Wayland name left over beside X11",
       {"WAYLAND_DISPLAY=wayland-9", "XDG_RUNTIME_DIR=" + runtime(), "DISPLAY=:3", "XAUTHORITY=/home/u/.Xauthority"},
       ""},
  };
  for (const auto& session : sessions) {
    SCOPED_TRACE(session.name);
    ASSERT_EQ(launch(session.environment), 0);
    // pkexec is asked to run exactly the path that the polkit action names.
    const auto call = stand_ins.calls("pkexec").back();
    std::vector<std::string> expected = {launcher};
    if (!session.wayland_display.empty()) expected.push_back(session.wayland_display);
    EXPECT_EQ(call.args, expected);

    auto got = program_environment();
    ASSERT_FALSE(got.empty()) << "the program was not started";
    EXPECT_EQ(got["DISPLAY"], ":3");
    EXPECT_EQ(got["XAUTHORITY"], "/home/u/.Xauthority");
    EXPECT_EQ(got.count("WAYLAND_DISPLAY") ? got["WAYLAND_DISPLAY"] : "", session.wayland_display);
    // The program runs as root: it gets no directory of the user's to keep its files in.
    EXPECT_EQ(got.count("XDG_RUNTIME_DIR"), 0u);
  }
}

TEST_F(Launcher, RootHalfStartsNothingForASocketItCannotTrust) {
  const std::string socket = display->path();
  const std::string plain = runtime() + "/wayland-plain";
  write_file(plain, "");
  const std::string uid = std::to_string(getuid());
  struct Refusal {
    const char* name;
    std::string caller;
    std::vector<std::string> args;
  };
  const std::vector<Refusal> refusals = {
      {"another user's socket", std::to_string(getuid() + 1), {socket}},
      {"not a socket", uid, {plain}},
      {"a name instead of a path", uid, {"wayland-7"}},
      {"no such socket", uid, {runtime() + "/wayland-9"}},
      {"more than one argument", uid, {socket, socket}},
  };
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    std::filesystem::remove(environment_file());
    Command command("env");
    command.arg("-i").arg("PATH=/usr/sbin:/usr/bin:/sbin:/bin").arg("PKEXEC_UID=" + refusal.caller).arg(copy());
    for (const auto& arg : refusal.args) command.arg(arg);
    EXPECT_EQ(sh(command.str()), 2);
    const std::string report = output_of(command.join_stderr().str());
    EXPECT_EQ(report.rfind("kelvari-launch: ", 0), 0u) << report;
    EXPECT_FALSE(file_exists(environment_file())) << "the program was started";
  }
}

const std::string package_dir = std::string(KELVARI_SOURCE_DIR) + "/packaging/srcpkgs/kelvari";

// A template variable as xbps-src sees it after sourcing the template, with `before` run first.
std::string template_variable(const std::string& name, const std::string& before = "") {
  return output_of(Command("bash")
                       .arg("-c")
                       .arg(before + " . \"$0\"; printf %s \"$" + name + "\"")
                       .arg(package_dir + "/template")
                       .str());
}

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> result;
  for (std::string word; in >> word;) result.push_back(word);
  return result;
}

bool holds(const std::vector<std::string>& list, const std::string& word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

TEST(Packaging, XbpsTemplateBuildsWithCMakeAndNamesTheToolsItNeeds) {
  ASSERT_EQ(sh(Command("bash").arg("-n").arg(package_dir + "/template").str()), 0);
  EXPECT_EQ(template_variable("pkgname"), "kelvari");
  EXPECT_EQ(template_variable("version"), "2.0");
  EXPECT_EQ(template_variable("build_style"), "cmake");
  EXPECT_EQ(template_variable("license"), "GPL-3.0-or-later");
  for (const char* dependency : {"gtkmm4-devel", "libblkid-devel"})
    EXPECT_TRUE(holds(words(template_variable("makedepends")), dependency)) << dependency;
  EXPECT_TRUE(holds(words(template_variable("hostmakedepends")), "pkg-config"));
  const auto depends = words(template_variable("depends"));
  for (const char* tool : {"util-linux", "coreutils", "parted", "smartmontools", "polkit"})
    EXPECT_TRUE(holds(depends, tool)) << tool;
  // An installed package brings the tools of every filesystem the program makes.
  for (const auto& filesystem : filesystems())
    EXPECT_TRUE(holds(depends, std::string(filesystem.package))) << filesystem.id;
}

TEST(Packaging, XbpsTemplateRunsTheUnitTestsOnlyWhenAskedTo) {
  // Without -Q the build needs no GoogleTest; with it the tests are built and the unit label runs.
  EXPECT_NE(template_variable("configure_args").find("-DBUILD_TESTING=OFF"), std::string::npos);
  EXPECT_NE(template_variable("configure_args", "XBPS_CHECK_PKGS=yes;").find("-DBUILD_TESTING=ON"), std::string::npos);
  EXPECT_TRUE(holds(words(template_variable("checkdepends")), "gtest-devel"));
  const std::string check = output_of(
      Command("bash").arg("-c").arg(". \"$0\"; declare -f do_check").arg(package_dir + "/template").str());
  EXPECT_NE(check.find("ctest -L unit"), std::string::npos) << check;
}

TEST(Packaging, InstallMessageSaysTheMenuEntryNeedsAPolkitAgent) {
  const std::string message = read_file(package_dir + "/INSTALL.msg");
  EXPECT_NE(message.find("polkit"), std::string::npos);
  EXPECT_NE(message.find("authentication agent"), std::string::npos);
  EXPECT_NE(message.find("sudo kelvari"), std::string::npos);
  std::istringstream lines(message);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

// The README's xbps-install line is what a Void user types before building; the package must not
// need a runtime tool that the line leaves out.
TEST(Packaging, ReadmeInstallLineHoldsEveryRuntimeDependency) {
  const std::string readme = read_file(std::string(KELVARI_SOURCE_DIR) + "/README.md");
  const auto start = readme.find("sudo xbps-install -S ");
  ASSERT_NE(start, std::string::npos);
  std::string line;
  for (auto at = start;;) {
    const auto end = readme.find('\n', at);
    line += readme.substr(at, end - at);
    if (line.empty() || line.back() != '\\') break;
    line.pop_back();
    at = end + 1;
  }
  const auto listed = words(line);
  for (const auto& dependency : words(template_variable("depends")))
    EXPECT_TRUE(holds(listed, dependency)) << dependency;
  for (const auto& build : words(template_variable("makedepends") + " gtest-devel pkg-config cmake"))
    EXPECT_TRUE(holds(listed, build)) << build;
}

}  // namespace
}  // namespace kelvari::test
