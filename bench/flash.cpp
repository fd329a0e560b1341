// How much the writing job costs over a plain dd: the same image is written to the same loop
// device by the job (umount, wipefs, dd with progress, sync, on a worker thread as the program
// runs it) and by `dd if=IMG of=DEV bs=4M conv=fsync`, alternating which goes first, several
// times. Prints every time, the median of each and their ratio.
//
//   bench_flash [SIZE_MIB [ROUNDS [DIR]]]     (as root, for example through tools/dev shell)
//
// The image and the loop device's backing file live in the scratch directory under /tmp (a
// tmpfs in the development root, so the device writes at memory speed and the job's fixed costs
// weigh most); with DIR they live there instead, for example on a disk. The tools' own output
// is discarded for both, so neither pays for a terminal.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/command.hpp"
#include "flash/flash_job.hpp"
#include "support/environment.hpp"
#include "support/loop_device.hpp"

namespace {

using kelvari::Command;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void write_random_image(const std::string& path, std::uint64_t size_mib) {
  std::ofstream out(path, std::ios::binary);
  std::mt19937_64 generator(42);
  std::vector<std::uint64_t> block((1 << 20) / sizeof(std::uint64_t));
  for (std::uint64_t mib = 0; mib < size_mib; ++mib) {
    for (auto& word : block) word = generator();
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * sizeof(block[0])));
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

template <typename F>
double seconds(F&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t size_mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
  if (size_mib < 1 || rounds < 1) {
    std::cerr << "usage: bench_flash [SIZE_MIB] [ROUNDS]\n";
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
  // The job unmounts by pattern; in a mount namespace of our own that touches no one else.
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

  auto job = [&] {
    int status = -1;
    std::thread worker([&] { status = kelvari::run_flash_job(image, device); });
    worker.join();
    return status;
  };
  const Command plain = Command("dd").arg("if=" + image).arg("of=" + device).arg("bs=4M").arg("conv=fsync");
  auto dd = [&] { return kelvari::run(plain); };

  std::vector<double> job_times, dd_times;
  bool failed = false;
  {
    Quiet quiet;
    failed = dd() != 0;  // warms the caches of the image and the device
    for (int round = 0; round < rounds && !failed; ++round) {
      auto time_job = [&] { job_times.push_back(seconds([&] { failed |= job() != 0; })); };
      auto time_dd = [&] { dd_times.push_back(seconds([&] { failed |= dd() != 0; })); };
      if (round % 2 == 0) {
        time_job();
        time_dd();
      } else {
        time_dd();
        time_job();
      }
    }
    // The last write is the job's, checked below, not counted.
    failed = failed || job() != 0;
  }
  if (failed) {
    std::cerr << "a write failed\n";
    return 1;
  }
  std::ifstream written(device, std::ios::binary), original(image, std::ios::binary);
  const bool identical = std::equal(std::istreambuf_iterator<char>(original), std::istreambuf_iterator<char>(),
                                    std::istreambuf_iterator<char>(written));

  std::printf("image %llu MiB onto %s, %d rounds, alternating\n", static_cast<unsigned long long>(size_mib),
              device.c_str(), rounds);
  std::printf("%-10s", "job (s):");
  for (double t : job_times) std::printf(" %.3f", t);
  std::printf("\n%-10s", "dd (s):");
  for (double t : dd_times) std::printf(" %.3f", t);
  const double job_median = median(job_times), dd_median = median(dd_times);
  std::printf("\nmedian: job %.3f s (%.0f MiB/s), dd %.3f s (%.0f MiB/s), job/dd %.3f\n", job_median,
              static_cast<double>(size_mib) / job_median, dd_median, static_cast<double>(size_mib) / dd_median,
              job_median / dd_median);
  std::printf("device holds the image byte for byte after the job: %s\n", identical ? "yes" : "NO");
  return identical ? 0 : 1;
}
