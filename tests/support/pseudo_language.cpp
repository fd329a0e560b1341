/*
 * Builds an English catalogue with bracketed texts out of the German one and bind-mounts a folder
 * containing it over the build tree's catalogues until the fixture ends. The existing catalogues
 * are copied before the mount, which hides the originals, so the other languages stay available.
 * The counterpart strips bracketed parts from a text, leaving what was never looked up.
 */
#include "support/pseudo_language.hpp"

#include <sys/mount.h>

#include <filesystem>
#include <stdexcept>

#include "support/environment.hpp"
#include "support/shell_command.hpp"

namespace kelvari::test {

namespace {

const std::string build_catalogues = std::string(KELVARI_BINARY_DIR) + "/locale";

}  // namespace

PseudoLanguage::PseudoLanguage() : catalogues_(make_scratch_dir("catalogues")) {
  if (!in_private_mount_namespace()) throw std::runtime_error("the pseudo language needs a private mount namespace");
  std::filesystem::copy(build_catalogues, catalogues_, std::filesystem::copy_options::recursive);
  const std::string folder = catalogues_ + "/" + code + "/LC_MESSAGES";
  std::filesystem::create_directories(folder);
  // Every translation emptied, filled with its English id (msgen), then wrapped; leading and
  // trailing line breaks stay outside, as msgfmt --check wants them to match the id's.
  const std::string po = folder + "/kelvari.po";
  // With -z sed takes a whole message as one record, so the brackets enclose all its lines:
  // "\nOpen" becomes "\n⟦Open⟧". The last expression turns the message "English" into the bare
  // menu name.
  const Command make = Command("msgfilter").arg("--keep-header").arg("-i").arg(std::string(KELVARI_SOURCE_DIR) + "/po/de.po")
                           .arg("sed").arg("-z").arg("s/.*//")
                           .pipe_to(Command("msgen").arg("-"))
                           .pipe_to(Command("msgfilter").arg("--keep-header").arg("-o").arg(po).arg("sed").arg("-z")
                                        .arg("-e").arg(R"(s/^\(\n*\)/\1⟦/)").arg("-e").arg(R"(s/\(\n*\)$/⟧\1/)")
                                        .arg("-e").arg(std::string("s/^⟦English⟧$/") + own_name + "/"));
  if (run(make) != 0 || run(Command("msgfmt").arg("--check").arg("-o").arg(folder + "/kelvari.mo").arg(po)) != 0)
    throw std::runtime_error("cannot make the pseudo catalogue: " + make.str());
  if (mount(catalogues_.c_str(), build_catalogues.c_str(), nullptr, MS_BIND, nullptr) != 0)
    throw std::runtime_error("cannot put the catalogues over " + build_catalogues);
}

PseudoLanguage::~PseudoLanguage() { umount2(build_catalogues.c_str(), MNT_DETACH); }

std::string outside_brackets(const std::string& text) {
  static const std::string open = "⟦", close = "⟧";
  std::string left = text;
  // Each round removes the innermost pair, the first closing bracket with the nearest opening one
  // before it: "a⟦b⟦c⟧d⟧e" becomes "a⟦bd⟧e", then "ae". A closing bracket without a partner ends
  // the search.
  for (;;) {
    const std::size_t end = left.find(close);
    if (end == std::string::npos) return left;
    const std::size_t start = left.rfind(open, end);
    if (start == std::string::npos) return left;
    left.erase(start, end + close.size() - start);
  }
}

}  // namespace kelvari::test
