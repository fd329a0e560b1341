// kelvari-probe DEVICE...: reads each device's signature with libblkid's low-level probe and
// writes one line per device to standard output (see signature_lines.hpp). It only reads. The
// drive list's scan runs several of these at once, each over a share of the devices.
#include <cstdio>

#include "inventory/fresh_probe.hpp"
#include "inventory/signature_lines.hpp"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const kelvari::SignatureLine line{argv[i], kelvari::probe_fresh(argv[i])};
    const std::string text = kelvari::encode_signature_line(line);
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) return 1;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
