#include "support/environment.hpp"

#include <glibmm/miscutils.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "core/lines.hpp"

namespace kelvari::test {

namespace {

bool private_namespace = false;

struct ScratchDir {
  std::string path;
  ScratchDir() {
    char name[] = "/tmp/kelvari-test.XXXXXX";
    if (!mkdtemp(name)) throw std::runtime_error("cannot make a scratch directory in /tmp");
    path = name;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

ScratchDir& scratch() {
  static ScratchDir dir;
  return dir;
}

}  // namespace

void prepare_process() {
  setenv("LC_ALL", "C.UTF-8", 1);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/sbin:/usr/bin:/sbin:/bin";
  setenv("PATH", (std::string(KELVARI_SOURCE_DIR) + "/tests/xbps:" + path).c_str(), 1);
  setenv("XBPS_STANDIN_STATE", (scratch_dir() + "/xbps-installed").c_str(), 1);
  setenv("BLKID_FILE", (scratch_dir() + "/blkid.tab").c_str(), 1);

  if (running_as_root()) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      std::cerr << "cannot make a private mount namespace; system tests will be skipped\n";
    } else {
      private_namespace = true;
    }
  }
}

bool running_as_root() { return geteuid() == 0; }

bool have_tool(const std::string& tool) { return !Glib::find_program_in_path(tool).empty(); }

bool in_private_mount_namespace() { return private_namespace; }

const std::string& scratch_dir() { return scratch().path; }

std::string make_scratch_dir(const std::string& prefix) {
  std::string pattern = scratch_dir() + "/" + prefix + ".XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make " + pattern);
  return pattern;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

bool file_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

void age_blkid_cache() {
  const char* file = std::getenv("BLKID_FILE");
  if (!file) return;
  write_file(file, std::regex_replace(read_file(file), std::regex("TIME=\"[^\"]*\""), "TIME=\"1.0\""));
}

std::string xbps_state_file() { return scratch_dir() + "/xbps-installed"; }

void fail_xbps_install(const std::string& package, int status, const std::string& message,
                       const std::vector<std::string>& options) {
  const std::string failures = xbps_state_file() + ".failures";
  // The last call for a package is the one that counts.
  std::string kept;
  for_each_line(failures, [&](const std::string& line) {
    if (line.rfind(package + "\t", 0) != 0) kept += line + "\n";
    return true;
  });
  std::string line = package + "\t" + std::to_string(status) + "\t" + message;
  for (const auto& option : options) line += "\t" + option;
  write_file(failures, kept + line + "\n");
}

std::string xbps_install_stdin() {
  std::string source = read_file(xbps_state_file() + ".stdin");
  if (!source.empty() && source.back() == '\n') source.pop_back();
  return source;
}

}  // namespace kelvari::test
