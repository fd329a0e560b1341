#include "flash/image_writer.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/sizes.hpp"
#include "core/strings.hpp"
#include "core/texts.hpp"
#include "flash/block_io.hpp"
#include "flash/flash_texts.hpp"
#include "flash/image_source.hpp"
#include "flash/sha256.hpp"

namespace kelvari {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t largest_block = 4 << 20;
constexpr std::size_t smallest_block = 256 << 10;

// Blocks up to dd's size, but smaller on a slow stick, so that the progress shown moves several
// times a second even where one 4 MiB write takes longer than that. The first block is the
// smallest: a fast drive doubles it within a few blocks, a slow one shows progress at once.
class BlockPacer {
 public:
  std::size_t size() const { return size_; }
  void start() { started_ = Clock::now(); }
  void finish() {
    const auto took = Clock::now() - started_;
    if (took > std::chrono::milliseconds(200) && size_ > smallest_block) size_ /= 2;
    else if (took < std::chrono::milliseconds(50) && size_ < largest_block) size_ *= 2;
  }

 private:
  std::size_t size_ = smallest_block;
  Clock::time_point started_;
};

// The drive's buffers flushed beside the write, on a thread of its own, while the checksum sets
// the pace: the writer would only wait for the hasher meanwhile, and the flush after the last
// block then has little left, so that a write with its checksum takes as long as the hash and
// not the hash and the whole flush after it. (A drive that takes direct writes at once has
// little to flush anyway; a loop device backed by a file, or a drive with a write cache, has
// it all.)
class BackgroundFlush {
 public:
  // Flushes at most every `step` bytes written.
  static constexpr std::uint64_t step = 32 << 20;

  explicit BackgroundFlush(int fd) : fd_(fd) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // Without the thread the flush after the last block does all of it.
    }
  }
  ~BackgroundFlush() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  BackgroundFlush(const BackgroundFlush&) = delete;
  BackgroundFlush& operator=(const BackgroundFlush&) = delete;

  // Asks for a flush once `written` bytes are `step` past the last one asked for; none while
  // one runs.
  void written(std::uint64_t written) {
    if (!thread_.joinable() || written < asked_ + step) return;
    {
      std::lock_guard lock(mutex_);
      if (wanted_ || running_) return;
      wanted_ = true;
    }
    asked_ = written;
    wake_.notify_all();
  }
  // The first flush's errno that failed, or 0. A failed flush's error is reported once, to the
  // flush that met it, so it is kept here for the write's result.
  int error() const { return error_.load(); }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || wanted_; });
      if (stopping_) return;
      wanted_ = false;
      running_ = true;
      lock.unlock();
      const int flushed = ::fsync(fd_);
      const int failure = flushed != 0 ? errno : 0;
      lock.lock();
      running_ = false;
      if (failure != 0 && error_.load() == 0) error_.store(failure);
    }
  }

  int fd_;
  std::uint64_t asked_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool wanted_ = false, running_ = false, stopping_ = false;
  std::atomic<int> error_{0};
  std::thread thread_;
};

struct AlignedBuffer {
  AlignedBytes data = aligned_bytes(largest_block);
};

// Whether the checksum covers the file's own bytes, hashed from the file on a second thread (a
// plain image's are the bytes written); otherwise it covers the decompressed bytes, hashed as
// they are written.
bool hashes_file(const std::string& image, const WriteOptions& options) {
  return !options.expected_sha256.empty() &&
         !(options.checksum_of_decompressed && image_format(image) != ImageFormat::plain);
}

int logical_block_size(int fd) {
  int size = 0;
  if (::ioctl(fd, BLKSSZGET, &size) != 0 || size <= 0) return 512;
  return size;
}

bool set_direct(int fd, bool on) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, on ? flags | O_DIRECT : flags & ~O_DIRECT) == 0;
}

class Writer {
 public:
  Writer(const std::string& target, const WriteOptions& options,
         const std::function<void(const WriteProgress&)>& on_progress)
      : target_(target), options_(options), on_progress_(on_progress) {}

  WriteResult run(const std::string& image, std::unique_ptr<ImageSource> opened) {
    WriteResult result = steps(image, std::move(opened));
    result.log = std::move(log_);
    return result;
  }

 private:
  // The kernel learns the partition table the image brought, so its partitions show at once; a
  // drive without partition support refuses, which changes nothing.
  struct ReadPartitionsAgain {
    int fd;
    ~ReadPartitionsAgain() { ::ioctl(fd, BLKRRPART); }
  };

  WriteResult steps(const std::string& image, std::unique_ptr<ImageSource> opened) {
    std::string error;
    const bool hashing = !options_.expected_sha256.empty();
    hash_output_ = hashing && !hashes_file(image, options_);
    log_.begin([] { return _("Write the image onto the drive"); });
    auto source = opened ? std::move(opened) : ImageSource::open(image, error, hashing && !hash_output_);
    if (!source) return failed_step(fail(WriteResult::Failure::image, 0, error));
    if (!buffer_.data) return failed_step(fail(WriteResult::Failure::image, 0, system_message(ENOMEM)));
    // O_EXCL on a block device: the kernel refuses while a filesystem on it or on one of its
    // partitions is mounted, or the device is otherwise claimed (swap, device-mapper).
    const FileDescriptor device(open_device(target_, O_WRONLY | O_EXCL, direct_));
    if (device.get() < 0) return failed_step(fail(WriteResult::Failure::target, 0, system_message(errno)));
    const ReadPartitionsAgain reread{device.get()};
    block_size_ = static_cast<std::size_t>(logical_block_size(device.get()));
    std::uint64_t device_size = 0;
    if (::ioctl(device.get(), BLKGETSIZE64, &device_size) != 0) device_size = 0;

    std::uint64_t written = 0;
    const bool direct = direct_;
    const auto started = Clock::now();
    std::optional<BackgroundFlush> flusher;
    if (hashing && !hash_output_) flusher.emplace(device.get());
    WriteResult result = copy(*source, device.get(), device_size, written, flusher ? &*flusher : nullptr);
    if (!result.ok()) return failed_step(result);
    const int background_failure = flusher ? flusher->error() : 0;
    flusher.reset();
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    const ImageFormat format_of_image = image_format(image);
    log_.finish(true, [written, seconds, direct, format_of_image] {
      const std::string format = image_format_text(format_of_image);
      const std::string speed =
          seconds > 0 ? ", " + size_text(static_cast<std::uint64_t>(static_cast<double>(written) / seconds)) + "/s" : "";
      // TRANSLATORS: {1} is the size written, {2} the image's format, {3} the speed (", 40.0 MiB/s")
      // or nothing
      return fill(direct ? _("{1} written ({2}){3}, direct I/O") : _("{1} written ({2}){3}, through the page cache"),
                  {exact_size_text(written), format, speed});
    });

    log_.begin([] { return _("Flush the drive's buffers"); });
    result = flush(device.get(), background_failure);
    if (!result.ok()) return failed_step(result);
    log_.finish(true);

    if (hashing) {
      log_.begin([] { return _("Compare the checksum"); });
      result = compare_checksum(*source);
      if (result.failure == WriteResult::Failure::image) return failed_step(result);
      const bool decompressed = options_.checksum_of_decompressed;
      log_.finish(result.ok(), [expected = result.expected_sha256, actual = result.actual_sha256, decompressed] {
        return fill(decompressed ? _("expected {1}, computed {2} (of the decompressed image)")
                                 : _("expected {1}, computed {2} (of the file)"),
                    {expected, actual});
      });
      if (!result.ok()) return result;
    }

    if (options_.verify) {
      if (options_.before_verify) options_.before_verify();
      log_.begin([] { return _("Read back and compare"); });
      WriteResult checked = verify(image, written, device.get());
      if (!checked.ok()) {
        checked.checksum = result.checksum;
        checked.expected_sha256 = result.expected_sha256;
        checked.actual_sha256 = result.actual_sha256;
        return failed_step(checked);
      }
      log_.finish(true, [written] {
        return fill(_("{1} compared, identical"), {exact_size_text(written)});
      });
    }
    return result;
  }

  // Ends the step that runs with the failure's explanation.
  WriteResult failed_step(WriteResult result) {
    log_.finish(false, failure_text(result));
    return result;
  }

  static WriteResult fail(WriteResult::Failure failure, std::uint64_t offset, const std::string& reason) {
    WriteResult result;
    result.failure = failure;
    result.offset = offset;
    result.reason = reason;
    return result;
  }

  void report(WriteStep step, std::uint64_t done, std::uint64_t total, const ImageSource* source = nullptr) {
    if (!on_progress_) return;
    WriteProgress progress{step, done, total};
    if (source) {
      progress.file_done = source->file_position();
      progress.file_total = source->file_size();
    }
    progress.seconds = clock_.seconds_into(step);
    on_progress_(progress);
  }

  WriteResult copy(ImageSource& source, int fd, std::uint64_t device_size, std::uint64_t& written,
                   BackgroundFlush* flusher) {
    const bool known = source.size_known();
    const std::uint64_t total = known ? source.size() : 0;
    BlockPacer pacer;
    std::string error;
    report(WriteStep::writing, 0, total, &source);
    while (!known || written < total) {
      pacer.start();
      const std::size_t wanted =
          known ? static_cast<std::size_t>(std::min<std::uint64_t>(pacer.size(), total - written)) : pacer.size();
      const char* data = nullptr;
      const std::ptrdiff_t got = source.read_view(buffer_.data.get(), wanted, data, error);
      if (got < 0 || (got == 0 && known)) {
        WriteResult result = fail(WriteResult::Failure::image, written, error);
        if (source.compressed()) {
          result.compressed = true;
          result.file_offset = source.file_position();
        }
        return result;
      }
      if (got == 0) break;
      const std::size_t size = static_cast<std::size_t>(got);
      // Only an image whose size was not known beforehand can get here: the rest of it does not
      // fit.
      if (device_size > 0 && written + size > device_size) {
        const std::size_t fits = static_cast<std::size_t>(device_size - written);
        std::uint64_t refused = 0;
        if (fits > 0 && !write_block(fd, data, fits, written, refused, error))
          return fail(WriteResult::Failure::write, refused, error);
        return fail(WriteResult::Failure::too_large, device_size, "");
      }
      std::uint64_t refused = 0;
      if (!write_block(fd, data, size, written, refused, error)) return fail(WriteResult::Failure::write, refused, error);
      if (hash_output_) output_hash_.update(data, size);
      written += size;
      if (flusher) {
        if (const int failure = flusher->error()) return fail(WriteResult::Failure::flush, written, system_message(failure));
        if (source.waited_for_hash()) flusher->written(written);
      }
      pacer.finish();
      report(WriteStep::writing, written, total, &source);
    }
    if (!known) report(WriteStep::writing, written, written, &source);
    return {};
  }

  WriteResult compare_checksum(ImageSource& source) {
    std::string error;
    const std::string actual = hash_output_ ? output_hash_.hex() : source.file_sha256(error);
    if (actual.empty()) return fail(WriteResult::Failure::image, 0, error);
    WriteResult result;
    result.expected_sha256 = options_.expected_sha256;
    result.actual_sha256 = actual;
    if (actual == options_.expected_sha256) {
      result.checksum = WriteResult::Checksum::matched;
    } else {
      result.failure = WriteResult::Failure::checksum;
      result.checksum = WriteResult::Checksum::mismatched;
    }
    return result;
  }

  // pwrite() until the block is out; on failure `refused` is the first byte not written.
  bool write_block(int fd, const char* data, std::size_t size, std::uint64_t offset, std::uint64_t& refused,
                   std::string& error) {
    // Direct I/O writes whole logical blocks only: the tail of an image that does not fill
    // its last block goes through the page cache, which the flush writes out.
    if (direct_ && size % block_size_ != 0 && set_direct(fd, false)) direct_ = false;
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EINVAL && direct_ && set_direct(fd, false)) {
        direct_ = false;
        continue;
      }
      if (n <= 0) {
        refused = offset + done;
        // A drive that takes nothing more is full.
        error = system_message(n == 0 ? ENOSPC : errno);
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  // `earlier` is the errno of a flush beside the write that failed, or 0.
  WriteResult flush(int fd, int earlier) {
    report(WriteStep::flushing, 0, 0);
    if (::fsync(fd) != 0) return fail(WriteResult::Failure::flush, 0, system_message(errno));
    if (earlier != 0) return fail(WriteResult::Failure::flush, 0, system_message(earlier));
    return {};
  }

  WriteResult verify(const std::string& image, std::uint64_t total, int write_fd) {
    report(WriteStep::verifying, 0, total);
    std::string error;
    auto source = ImageSource::open(image, error);
    if (!source) return fail(WriteResult::Failure::image, 0, error);
    bool direct = false;
    const FileDescriptor device(open_device(target_, O_RDONLY, direct));
    if (device.get() < 0) return fail(WriteResult::Failure::read_back, 0, system_message(errno));
    if (!direct) {
      // Without direct I/O the drive's cached pages go first, so the reads reach the drive.
      ::ioctl(write_fd, BLKFLSBUF, 0);
      ::posix_fadvise(device.get(), 0, 0, POSIX_FADV_DONTNEED);
    }
    AlignedBuffer written;
    if (!written.data) return fail(WriteResult::Failure::read_back, 0, system_message(ENOMEM));

    std::uint64_t checked = 0;
    BlockPacer pacer;
    while (checked < total) {
      pacer.start();
      const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(pacer.size(), total - checked));
      const std::ptrdiff_t got = source->read(buffer_.data.get(), wanted, error);
      if (got <= 0) return fail(WriteResult::Failure::image, checked, error);
      const std::size_t size = static_cast<std::size_t>(got);
      // Direct reads take whole logical blocks; the rounded-up tail lies on the drive anyway.
      const std::size_t rounded = (size + block_size_ - 1) / block_size_ * block_size_;
      const std::ptrdiff_t back = read_up_to(device.get(), written.data.get(), rounded);
      if (back < 0) return fail(WriteResult::Failure::read_back, checked, system_message(errno));
      const std::size_t compared = std::min(size, static_cast<std::size_t>(back));
      const char* image_bytes = buffer_.data.get();
      // memcmp for the common case, as fast as the C library makes it; the byte only once
      // something differs.
      if (compared < size || std::memcmp(image_bytes, written.data.get(), compared) != 0) {
        const auto [differs, unused] = std::mismatch(image_bytes, image_bytes + compared, written.data.get());
        return fail(WriteResult::Failure::mismatch, checked + static_cast<std::uint64_t>(differs - image_bytes), "");
      }
      checked += size;
      pacer.finish();
      report(WriteStep::verifying, checked, total);
    }
    return {};
  }

  const std::string& target_;
  const WriteOptions& options_;
  const std::function<void(const WriteProgress&)>& on_progress_;
  AlignedBuffer buffer_;
  bool direct_ = false;
  std::size_t block_size_ = 512;
  bool hash_output_ = false;
  Sha256 output_hash_;
  StepClock clock_;
  StepLog log_;
};

}  // namespace

double StepClock::seconds_into(WriteStep step) {
  const auto now = std::chrono::steady_clock::now();
  if (step_ != step) {
    step_ = step;
    started_ = now;
  }
  return std::chrono::duration<double>(now - started_).count();
}

double progress_fraction(const WriteProgress& progress) {
  if (progress.total > 0) return std::min(1.0, static_cast<double>(progress.done) / static_cast<double>(progress.total));
  if (progress.file_total > 0)
    return std::min(1.0, static_cast<double>(progress.file_done) / static_cast<double>(progress.file_total));
  return 0;
}

WriteResult write_image(const std::string& image, const std::string& target, const WriteOptions& options,
                        const std::function<void(const WriteProgress&)>& on_progress,
                        std::unique_ptr<ImageSource> opened) {
  return Writer(target, options, on_progress).run(image, std::move(opened));
}

std::unique_ptr<ImageSource> open_image_for_write(const std::string& image, const WriteOptions& options) {
  std::string error;
  auto source = ImageSource::open(image, error, hashes_file(image, options));
  if (source && hashes_file(image, options)) source->read_ahead_for_hash();
  return source;
}

}  // namespace kelvari
