// What the writing job costs next to dd, and what its read-back costs next to cmp. One random
// image is written to one loop device, in one run, by
//   dd bs=4M conv=fsync          (through the page cache, then flushed)
//   dd bs=4M oflag=direct        (direct I/O)
//   dd ... status=progress       (direct I/O, its progress lines read and parsed as a writer
//                                 following dd would do)
//   the job without and with verification (unmount, wipefs, the program's own copy, on a
//                                 worker thread as the program runs it)
// in a rotating order, several times; then the device is compared with the image by
// `cmp` after dropping the caches. Prints every time, the medians, the job against dd with
// conv=fsync (flushed at the end, as the job is) and against dd with oflag=direct (whose data
// on a loop device backed by a disk file still waits in the page cache when it ends), the
// read-back against cmp, and how often each way reports progress.
//
// Then, each several times:
//   the job with a sha256sum.txt beside the image (hashed during the write) against without,
//     and SHA-256 alone over the same bytes in memory, by Nettle (the program's library) and by
//     OpenSSL's libcrypto (loaded at run time where installed; the program does not use it)
//   a compressible image written as .zst and .gz against `zstd -dc | dd` and `gzip -dc | dd`
//     (dd flushing at the end, as the job does)
//   the drive saved as .img against `dd if=DEV of=FILE bs=4M` with and without conv=fsync, as
//   .img.xz (every core) against `xz -T0` and as .img.zst against `zstd -T0`, each of those with
//   and without `sync FILE` after it: the job flushes its file at the end. None reads back, as
//   dd has no read-back.
//
//   bench_flash [SIZE_MIB [ROUNDS [DIR]]]     (as root, for example through tools/dev shell)
//
// With BENCH_FLASH_SKIP_XZ set in the environment the .img.xz rows are left out.
//
// The image and the loop device's backing file live in the scratch directory under /tmp (a
// tmpfs in the development root, so the device writes at memory speed and every fixed cost
// shows); with DIR they live there instead, for example on a disk. The tools' own output is
// discarded, so none pays for a terminal.
#include <dlfcn.h>
#include <fcntl.h>
#include <nettle/sha2.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "support/shell_command.hpp"
#include "core/process.hpp"
#include "flash/drive_image_job.hpp"
#include "flash/flash_job.hpp"
#include "support/flash_images.hpp"
#include "support/environment.hpp"
#include "support/loop_device.hpp"

namespace {

using kelvari::Command;
using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void write_random_image(const std::string& path, std::uint64_t size_mib) {
  std::ifstream random("/dev/urandom", std::ios::binary);
  std::ofstream out(path, std::ios::binary);
  std::vector<char> block(1 << 20);
  for (std::uint64_t mib = 0; mib < size_mib; ++mib) {
    random.read(block.data(), static_cast<std::streamsize>(block.size()));
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
}

// Sends the standard output and error of everything run inside to /dev/null.
class Quiet {
 public:
  Quiet() : out_(dup(1)), err_(dup(2)) {
    std::fflush(nullptr);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    close(null);
  }
  ~Quiet() {
    std::fflush(nullptr);
    dup2(out_, 1);
    dup2(err_, 2);
    close(out_);
    close(err_);
  }

 private:
  int out_, err_;
};

void drop_caches() {
  ::sync();
  std::ofstream("/proc/sys/vm/drop_caches") << "3\n";
}

// Which way runs i-th in a round: each round starts one further on, and every other round goes
// backwards, so that no way always follows the same other one. What a way leaves behind changes
// the next one's time (a 1 GiB file just freed in memory is filled again faster than memory the
// system has not touched for a while).
std::size_t in_turn(std::size_t i, int round, std::size_t count) {
  const std::size_t start = static_cast<std::size_t>(round) % count;
  return round % 2 == 0 ? (start + i) % count : (start + count - i) % count;
}

struct Contender {
  const char* name;
  std::vector<double> times;
  double updates_per_second = 0;  // progress reports, for the ways that give any
};

// The median over the rounds of a's time in the round over b's in the same round: the machine's
// state changes less within a round than between rounds.
double median_ratio(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) ratios.push_back(a[i] / b[i]);
  return median(ratios);
}

// The same against the longer of two references in each round.
double median_ratio_to_longer(const std::vector<double>& a, const std::vector<double>& b, const std::vector<double>& c) {
  std::vector<double> longer;
  for (std::size_t i = 0; i < std::min(b.size(), c.size()); ++i) longer.push_back(std::max(b[i], c[i]));
  return median_ratio(a, longer);
}

void print_row(const Contender& c, double reference, const char* against) {
  std::printf("%-32s", c.name);
  for (double t : c.times) std::printf(" %6.3f", t);
  // The fastest round beside the median: on a virtual machine a round can take several times as
  // long in the kernel (allocating and filling page cache), whichever way runs then.
  std::printf("  median %6.3f s (fastest %6.3f)", median(c.times),
              c.times.empty() ? 0 : *std::min_element(c.times.begin(), c.times.end()));
  if (reference > 0) std::printf("  %s %.3f", against, median(c.times) / reference);
  std::printf("\n");
}

// SHA-256 of a file's bytes, timing only the hashing: each piece is read into memory first.
class HashAlone {
 public:
  virtual ~HashAlone() = default;
  double seconds_for(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> piece(4 << 20);
    start();
    double hashing = 0;
    while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0) {
      const auto begin = Clock::now();
      update(piece.data(), static_cast<std::size_t>(in.gcount()));
      hashing += since(begin);
    }
    const auto begin = Clock::now();
    finish();
    return hashing + since(begin);
  }

 protected:
  virtual void start() = 0;
  virtual void update(const char* data, std::size_t size) = 0;
  virtual void finish() = 0;
};

class NettleHash : public HashAlone {
  void start() override { sha256_init(&context_); }
  void update(const char* data, std::size_t size) override {
    sha256_update(&context_, size, reinterpret_cast<const std::uint8_t*>(data));
  }
  void finish() override {
    std::uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context_, sizeof digest, digest);
  }
  sha256_ctx context_{};
};

// OpenSSL's EVP interface, looked up in libcrypto at run time: the program does not link it,
// and the development root has its library (for other programs) but not its headers.
class LibcryptoHash : public HashAlone {
 public:
  LibcryptoHash() : library_(dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL)) {
    if (!library_) return;
    new_context_ = reinterpret_cast<void* (*)()>(dlsym(library_, "EVP_MD_CTX_new"));
    free_context_ = reinterpret_cast<void (*)(void*)>(dlsym(library_, "EVP_MD_CTX_free"));
    sha256_ = reinterpret_cast<const void* (*)()>(dlsym(library_, "EVP_sha256"));
    init_ = reinterpret_cast<int (*)(void*, const void*, void*)>(dlsym(library_, "EVP_DigestInit_ex"));
    update_ = reinterpret_cast<int (*)(void*, const void*, std::size_t)>(dlsym(library_, "EVP_DigestUpdate"));
    final_ = reinterpret_cast<int (*)(void*, unsigned char*, unsigned*)>(dlsym(library_, "EVP_DigestFinal_ex"));
  }
  ~LibcryptoHash() override {
    if (library_) dlclose(library_);
  }
  bool available() const { return new_context_ && free_context_ && sha256_ && init_ && update_ && final_; }

 private:
  void start() override {
    context_ = new_context_();
    init_(context_, sha256_(), nullptr);
  }
  void update(const char* data, std::size_t size) override { update_(context_, data, size); }
  void finish() override {
    unsigned char digest[64];
    unsigned length = 0;
    final_(context_, digest, &length);
    free_context_(context_);
  }
  void* library_;
  void* context_ = nullptr;
  void* (*new_context_)() = nullptr;
  void (*free_context_)(void*) = nullptr;
  const void* (*sha256_)() = nullptr;
  int (*init_)(void*, const void*, void*) = nullptr;
  int (*update_)(void*, const void*, std::size_t) = nullptr;
  int (*final_)(void*, unsigned char*, unsigned*) = nullptr;
};

void sh_ok(const Command& command) {
  if (kelvari::test::sh(command.str()) != 0) {
    std::cerr << "failed: " << command.str() << "\n";
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t size_mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  if (size_mib < 1 || rounds < 1) {
    std::cerr << "usage: bench_flash [SIZE_MIB [ROUNDS [DIR]]]\n";
    return 2;
  }
  if (!kelvari::test::running_as_root()) {
    std::cerr << "bench_flash needs root (it writes to a loop device it makes)\n";
    return 1;
  }
  if (argc > 3) {
    // DIR stands in for /tmp in a mount namespace of our own, before the scratch directory is
    // made there.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(argv[3], "/tmp", nullptr, MS_BIND, nullptr) != 0) {
      std::perror(argv[3]);
      return 1;
    }
  }
  // The job unmounts the device's nodes; in a mount namespace of our own that touches no one else.
  kelvari::test::prepare_process();
  if (!kelvari::test::in_private_mount_namespace()) {
    std::cerr << "bench_flash needs a private mount namespace\n";
    return 1;
  }

  kelvari::test::LoopDevice loop(size_mib + 8);
  const std::string device = loop.path();
  const std::string image = kelvari::test::make_scratch_dir("bench") + "/image.iso";
  write_random_image(image, size_mib);
  kelvari::test::require_own_device(device);
  const std::uint64_t bytes = size_mib << 20;

  const Command fsync_dd = Command("dd").arg("if=" + image).arg("of=" + device).arg("bs=4M").arg("conv=fsync");
  const Command direct_dd = Command("dd").arg("if=" + image).arg("of=" + device).arg("bs=4M").arg("oflag=direct");
  const Command progress_dd = Command(direct_dd).arg("status=progress");

  Contender by_fsync{"dd bs=4M conv=fsync", {}}, by_direct{"dd bs=4M oflag=direct", {}},
      by_progress{"dd oflag=direct status=progress", {}}, job{"job, no verification", {}},
      checked_job{"job, with verification", {}}, verification{"  of which verification", {}},
      cmp{"cmp after dropping caches", {}};
  std::vector<double> job_updates, dd_updates;
  bool failed = false;
  // What failed first, said at the end: the tools' own output is discarded meanwhile.
  std::string failure;
  auto fail_if = [&](bool bad, const std::string& what) {
    if (bad && !failed) failure = what;
    failed |= bad;
  };

  auto run_dd = [&](Contender& c, const Command& command) {
    const auto start = Clock::now();
    fail_if(kelvari::run(command) != 0, c.name);
    c.times.push_back(since(start));
  };
  auto run_parsed_dd = [&] {
    int lines = 0;
    std::uint64_t last = 0;
    const auto start = Clock::now();
    const auto outcome = kelvari::run_capturing(progress_dd, [&](std::string_view line) {
      // "1073741824 bytes (1.1 GB, 1.0 GiB) copied, 0.5 s, 2.1 GB/s"
      const auto copied = std::strtoull(std::string(line).c_str(), nullptr, 10);
      if (copied > last) {
        last = copied;
        ++lines;
      }
    });
    const double took = since(start);
    fail_if(!outcome.ok(), by_progress.name);
    by_progress.times.push_back(took);
    dd_updates.push_back(lines / took);
  };
  auto run_job = [&](bool verify) {
    kelvari::WriteOptions options;
    options.verify = verify;
    int updates = 0;
    Clock::time_point verify_start{};
    kelvari::WriteResult result;
    const auto start = Clock::now();
    // On a worker thread, as the program runs it.
    std::thread worker([&] {
      result = kelvari::run_flash_job(image, device, options, [&](const kelvari::WriteProgress& progress) {
        ++updates;
        if (progress.step == kelvari::WriteStep::verifying && progress.done == 0) verify_start = Clock::now();
      });
    });
    worker.join();
    const auto end = Clock::now();
    const double took = std::chrono::duration<double>(end - start).count();
    fail_if(!result.ok(), (verify ? checked_job : job).name + (": " + result.reason));
    (verify ? checked_job : job).times.push_back(took);
    if (verify) verification.times.push_back(std::chrono::duration<double>(end - verify_start).count());
    else job_updates.push_back(updates / took);
  };
  auto run_cmp = [&] {
    drop_caches();
    const auto start = Clock::now();
    fail_if(kelvari::run(Command("cmp").arg("-n").arg(std::to_string(bytes)).arg(image).arg(device)) != 0, cmp.name);
    cmp.times.push_back(since(start));
  };

  const std::vector<std::function<void()>> ways = {
      [&] { run_dd(by_fsync, fsync_dd); }, [&] { run_dd(by_direct, direct_dd); }, run_parsed_dd,
      [&] { run_job(false); },          [&] { run_job(true); },
  };
  {
    Quiet quiet;
    fail_if(kelvari::run(direct_dd) != 0, by_direct.name);  // warms the caches of the image and the device
    for (int round = 0; round < rounds && !failed; ++round) {
      for (std::size_t i = 0; i < ways.size(); ++i) ways[in_turn(i, round, ways.size())]();
      run_cmp();
    }
    // The last write is the job's, checked below, not counted.
    if (!failed) fail_if(!kelvari::run_flash_job(image, device, kelvari::WriteOptions{}).ok(), "the last write");
  }
  if (failed) {
    std::cerr << "a write or a comparison failed: " << failure << "\n";
    return 1;
  }
  const bool identical = kelvari::run(Command("cmp").arg("-n").arg(std::to_string(bytes)).arg(image).arg(device)) == 0;

  const double flushed_dd = median(by_fsync.times), direct = median(by_direct.times);
  std::printf("image %llu MiB onto %s, %d rounds in rotating order; times in seconds\n",
              static_cast<unsigned long long>(size_mib), device.c_str(), rounds);
  print_row(by_fsync, 0, "");
  print_row(by_direct, flushed_dd, "/dd conv=fsync");
  print_row(by_progress, direct, "/dd oflag=direct");
  print_row(job, flushed_dd, "/dd conv=fsync");
  print_row(checked_job, flushed_dd, "/dd conv=fsync");
  print_row(verification, median(cmp.times), "/cmp");
  print_row(cmp, 0, "");
  // The job flushes the drive at the end, as dd conv=fsync does; dd oflag=direct ends when the
  // drive has taken the data, which for a real drive is the same but for a loop device backed by
  // a file on a disk leaves that file to be written back later.
  std::printf("job without verification: %.0f MiB/s, %.2f x the time of dd conv=fsync (flushed, as the job is; in the "
              "same round %.2f x), %.2f x dd oflag=direct (not flushed)\n",
              static_cast<double>(size_mib) / median(job.times), median(job.times) / flushed_dd,
              median_ratio(job.times, by_fsync.times), median(job.times) / direct);
  std::printf("progress updates per second: job %.1f, dd status=progress %.1f\n", median(job_updates),
              median(dd_updates));
  std::printf("device holds the image byte for byte after the job: %s\n", identical ? "yes" : "NO");
  if (!identical) return 1;

  // Checksums, compressed writes and drive images.
  const std::string dir = kelvari::test::make_scratch_dir("bench-more");
  const std::string checked_image = dir + "/checked.iso";
  sh_ok(Command("cp").arg(image).arg(checked_image));
  {
    std::string error;
    const std::string hash = kelvari::sha256_of_file(checked_image, error);
    std::ofstream(dir + "/sha256sum.txt") << hash << "  checked.iso\n";
  }
  // Compressible, as a filesystem image mostly is.
  const std::string packed = dir + "/packed.img";
  kelvari::test::write_file(packed, kelvari::test::image_like_bytes(bytes, 3));
  const std::string gz = packed + ".gz", zst = packed + ".zst";
  sh_ok(Command("gzip").arg("-k").arg("-6").arg(packed));
  sh_ok(Command("zstd").arg("-q").arg("-T0").arg(packed));

  Contender plain_job{"job, no checksum", {}}, hashed_job{"job, with checksum", {}},
      nettle_hash{"SHA-256 alone, Nettle", {}}, libcrypto_hash{"SHA-256 alone, libcrypto", {}},
      zst_job{"job, .zst", {}}, zst_dd{"zstd -dc | dd (flushed)", {}}, gz_job{"job, .gz", {}},
      gz_dd{"gzip -dc | dd (flushed)", {}}, img_image{"drive image .img", {}},
      dd_image{"dd if=DEV of=FILE bs=4M", {}}, fsync_dd_image{"dd ... conv=fsync", {}},
      xz_image{"drive image .img.xz", {}}, xz_tool{"xz -T0 < DEV > FILE; sync FILE", {}},
      zst_image{"drive image .img.zst", {}}, zst_tool{"zstd -T0 < DEV > FILE", {}},
      synced_zst_tool{"zstd -T0 ...; sync FILE", {}};
  NettleHash nettle;
  LibcryptoHash libcrypto;
  bool matched = true;
  auto time_job = [&](Contender& c, const std::string& what) {
    kelvari::WriteOptions options;
    options.verify = false;
    kelvari::WriteResult result;
    const auto start = Clock::now();
    std::thread worker([&] { result = kelvari::run_flash_job(what, device, options); });
    worker.join();
    c.times.push_back(since(start));
    fail_if(!result.ok(), c.name + (": " + result.reason));
    if (what == checked_image) matched &= result.checksum == kelvari::WriteResult::Checksum::matched;
  };
  auto time_hash = [&](Contender& c, HashAlone& hash) { c.times.push_back(hash.seconds_for(checked_image)); };
  // A drive image's output, removed after each way so that none pays for freeing another's.
  const std::string saved = dir + "/saved";
  auto time_shell = [&](Contender& c, const std::string& command, const std::string& output = "") {
    // A drive image reads the drive: each starts without its pages in the cache, as a stick's would
    // be, or the first would pay for the later ones. Each runs once untimed first, as the
    // program's drive images do (below).
    if (!output.empty()) {
      fail_if(kelvari::test::sh(command) != 0, c.name);
      std::filesystem::remove(output);
      drop_caches();
    }
    const auto start = Clock::now();
    fail_if(kelvari::test::sh(command) != 0, c.name);
    c.times.push_back(since(start));
    if (!output.empty()) std::filesystem::remove(output);
  };
  const std::string to_device =
      Command("dd").arg("of=" + device).arg("bs=4M").arg("oflag=direct").arg("conv=fsync").str();
  const std::vector<std::function<void()>> writes = {
      [&] { time_job(plain_job, image); },
      [&] { time_job(hashed_job, checked_image); },
      [&] { time_hash(nettle_hash, nettle); },
      [&] {
        if (libcrypto.available()) time_hash(libcrypto_hash, libcrypto);
      },
      [&] { time_job(zst_job, zst); },
      [&] { time_shell(zst_dd, Command("zstd").arg("-dc").arg(zst).str() + " | " + to_device); },
      [&] { time_job(gz_job, gz); },
      [&] { time_shell(gz_dd, Command("gzip").arg("-dc").arg(gz).str() + " | " + to_device); },
  };
  auto time_drive_image = [&](Contender& c, kelvari::DriveImageFormat format) {
    kelvari::DriveImageOptions options;
    options.format = format;
    options.verify = false;
    // Each way runs once untimed first, and is timed the second time, from a cold cache again:
    // what a way leaves behind changes the next one's time. In memory (tmpfs) a way that
    // followed one that had just freed a 1 GiB file ran up to three times as fast as after one
    // that had left a small file (a virtual machine hands pages free for a while back to its
    // host and takes them again one by one); after itself, each way finds what it left.
    kelvari::run_drive_image_job(device, saved + kelvari::drive_image_extension(format), options);
    std::filesystem::remove(saved + kelvari::drive_image_extension(format));
    drop_caches();
    const auto start = Clock::now();
    const auto result = kelvari::run_drive_image_job(device, saved + kelvari::drive_image_extension(format), options);
    c.times.push_back(since(start));
    // A device that lost its backing file (detached by someone else) reads as empty.
    fail_if(!result.ok() || result.bytes != (size_mib + 8) << 20,
            c.name + (": " + result.reason + " (" + std::to_string(result.bytes) + " bytes)"));
    std::filesystem::remove(saved + kelvari::drive_image_extension(format));
  };
  const Command dd_from_device = Command("dd").arg("if=" + device).arg("of=" + saved + ".dd").arg("bs=4M");
  // A tool's output flushed as the job flushes its file: coreutils' sync with a file name
  // calls fsync on it.
  const auto piped = [&](const Command& tool, const std::string& output, bool flushed) {
    return tool.str() + " < " + kelvari::shell_word(device) + " > " + kelvari::shell_word(output) +
           (flushed ? " && " + Command("sync").arg(output).str() : "");
  };
  const Command xz = Command("xz").arg("-T0").arg("-c"), zstd = Command("zstd").arg("-q").arg("-T0").arg("-c");
  std::vector<std::function<void()>> drive_images = {
      [&] { time_drive_image(img_image, kelvari::DriveImageFormat::img); },
      [&] { time_shell(dd_image, dd_from_device.str(), saved + ".dd"); },
      [&] { time_shell(fsync_dd_image, Command(dd_from_device).arg("conv=fsync").str(), saved + ".dd"); },
      [&] { time_drive_image(zst_image, kelvari::DriveImageFormat::zst); },
      [&] { time_shell(zst_tool, piped(zstd, saved + ".zst", false), saved + ".zst"); },
      [&] { time_shell(synced_zst_tool, piped(zstd, saved + ".zst", true), saved + ".zst"); },
  };
  // xz takes a minute per GiB each way even on every core, longer than all the rest together.
  const bool with_xz = !std::getenv("BENCH_FLASH_SKIP_XZ");
  if (with_xz) {
    drive_images.push_back([&] { time_drive_image(xz_image, kelvari::DriveImageFormat::xz); });
    drive_images.push_back([&] { time_shell(xz_tool, piped(xz, saved + ".xz", true), saved + ".xz"); });
  }
  {
    Quiet quiet;
    for (int round = 0; round < rounds && !failed; ++round)
      for (std::size_t i = 0; i < writes.size(); ++i) writes[in_turn(i, round, writes.size())]();
    // The drive images read the compressible image from the drive.
    if (!failed)
      fail_if(!kelvari::run_flash_job(packed, device, kelvari::WriteOptions{}).ok(), "the compressible image onto the drive");
    for (int round = 0; round < rounds && !failed; ++round)
      for (std::size_t i = 0; i < drive_images.size(); ++i) drive_images[in_turn(i, round, drive_images.size())]();
  }
  if (failed) {
    std::cerr << "a write or a drive image failed: " << failure << "\n";
    return 1;
  }
  auto mb_per_s = [&](const Contender& c) { return static_cast<double>(bytes) / 1e6 / median(c.times); };
  std::printf("\nchecksum, compressed writes (without read-back) and drive images (without read-back)\n");
  // The checksum's goal: no longer than the longer of the write alone and the hash alone, by the
  // faster library.
  const bool with_libcrypto = !libcrypto_hash.times.empty();
  const bool libcrypto_faster = with_libcrypto && median(libcrypto_hash.times) < median(nettle_hash.times);
  const double fastest_hash = libcrypto_faster ? median(libcrypto_hash.times) : median(nettle_hash.times);
  const double hash_limit = std::max(median(plain_job.times), fastest_hash);
  const Contender& faster_hash = libcrypto_faster ? libcrypto_hash : nettle_hash;
  print_row(plain_job, 0, "");
  print_row(hashed_job, hash_limit, "/longer of no checksum, fastest hash");
  print_row(nettle_hash, median(plain_job.times), "/no checksum");
  if (with_libcrypto) print_row(libcrypto_hash, median(nettle_hash.times), "/Nettle");
  print_row(zst_job, median(zst_dd.times), "/zstd|dd");
  print_row(zst_dd, 0, "");
  print_row(gz_job, median(gz_dd.times), "/gzip|dd");
  print_row(gz_dd, 0, "");
  print_row(img_image, median(fsync_dd_image.times), "/dd conv=fsync");
  print_row(dd_image, median(fsync_dd_image.times), "/dd conv=fsync");
  print_row(fsync_dd_image, 0, "");
  if (with_xz) {
    print_row(xz_image, median(xz_tool.times), "/xz -T0;sync");
    print_row(xz_tool, 0, "");
  }
  print_row(zst_image, median(synced_zst_tool.times), "/zstd -T0;sync");
  print_row(zst_tool, median(synced_zst_tool.times), "/zstd -T0;sync");
  print_row(synced_zst_tool, 0, "");
  std::printf("checksum matched in every write: %s\n", matched ? "yes" : "NO");
  std::printf("write with checksum: %.2f x the longer of the write without (%.3f s) and SHA-256 alone by %s (%.3f s; "
              "Nettle, the program's, %.3f s%s); in the same round %.2f x\n",
              median(hashed_job.times) / hash_limit, median(plain_job.times), libcrypto_faster ? "libcrypto" : "Nettle",
              fastest_hash, median(nettle_hash.times),
              with_libcrypto ? (", libcrypto " + std::to_string(median(libcrypto_hash.times)).substr(0, 5) + " s").c_str()
                             : ", libcrypto not found",
              median_ratio_to_longer(hashed_job.times, plain_job.times, faster_hash.times));
  // Speeds as fractions of the tools' own: the file flushed at the end, as the job does, and
  // the tool's without the flush for scale.
  // A speed's fraction in the same round: the tool's time over the job's.
  const auto same_round = [](const Contender& job_way, const Contender& tool) { return 1 / median_ratio(job_way.times, tool.times); };
  std::printf("drive image .img %.0f MB/s: %.2f of dd conv=fsync's speed (%.0f MB/s; in the same round %.2f), %.2f of dd's "
              "without the flush (%.0f MB/s)\n",
              mb_per_s(img_image), mb_per_s(img_image) / mb_per_s(fsync_dd_image), mb_per_s(fsync_dd_image),
              same_round(img_image, fsync_dd_image), mb_per_s(img_image) / mb_per_s(dd_image), mb_per_s(dd_image));
  std::printf("drive image .img.zst %.0f MB/s: %.2f of zstd -T0's speed with the flush (%.0f MB/s; in the same round %.2f), "
              "%.2f without it (%.0f MB/s; in the same round %.2f)\n",
              mb_per_s(zst_image), mb_per_s(zst_image) / mb_per_s(synced_zst_tool), mb_per_s(synced_zst_tool),
              same_round(zst_image, synced_zst_tool), mb_per_s(zst_image) / mb_per_s(zst_tool), mb_per_s(zst_tool),
              same_round(zst_image, zst_tool));
  if (with_xz)
    std::printf("drive image .img.xz %.0f MB/s on %u cores: %.2f of xz -T0's speed with the flush (%.0f MB/s; in the same "
                "round %.2f)\n",
                mb_per_s(xz_image), std::thread::hardware_concurrency(), mb_per_s(xz_image) / mb_per_s(xz_tool),
                mb_per_s(xz_tool), same_round(xz_image, xz_tool));
  return matched ? 0 : 1;
}
