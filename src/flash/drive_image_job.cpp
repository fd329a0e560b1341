#include "flash/drive_image_job.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <lzma.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

#include "core/sizes.hpp"
#include "core/strings.hpp"
#include "core/texts.hpp"
#include "flash/block_io.hpp"
#include "flash/flash_texts.hpp"
#include "flash/image_source.hpp"
#include "flash/read_ahead.hpp"
#include "flash/sha256.hpp"
#include "flash/write_target.hpp"

namespace kelvari {

namespace {

constexpr std::size_t block = 4 << 20;
// The file's writing out starts every writeback_step bytes, while the drive is still read, as
// the kernel would only start it once much more is waiting (or at the flush). What was written
// writeback_lag before is waited for and dropped from the page cache, so the flush at the end
// has little left, an image larger than the memory does not push everything else out of it,
// and the same pages serve the next blocks.
constexpr std::uint64_t writeback_step = 8 << 20;
constexpr std::uint64_t writeback_lag = 64 << 20;

std::string first_line(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

bool parse_dev(const std::string& text, dev_t& dev) {
  unsigned major_number = 0, minor_number = 0;
  char colon = 0;
  std::istringstream in(text);
  if (!(in >> major_number >> colon >> minor_number) || colon != ':') return false;
  dev = makedev(major_number, minor_number);
  return true;
}

// The device and every block device under it: the disk of a partition, and what a
// device-mapper or md device is made of (its "slaves"), down to the disks.
void devices_under(dev_t dev, const std::string& sys, std::set<dev_t>& found, int depth = 0) {
  if (!found.insert(dev).second || depth > 16) return;
  std::error_code error;
  const std::filesystem::path entry = std::filesystem::canonical(
      sys + "/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev)), error);
  if (error) return;
  dev_t other = 0;
  if (std::filesystem::exists(entry / "partition", error) && parse_dev(first_line(entry.parent_path() / "dev"), other))
    devices_under(other, sys, found, depth + 1);
  for (const auto& slave : std::filesystem::directory_iterator(entry / "slaves", error))
    if (parse_dev(first_line(slave.path() / "dev"), other)) devices_under(other, sys, found, depth + 1);
}

// A filesystem without a block device number of its own (btrfs gives each an anonymous one):
// the device its mount names.
bool mount_source_of(dev_t dev, dev_t& source) {
  std::ifstream in("/proc/self/mountinfo");
  const std::string wanted = std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string id, parent, numbers;
    fields >> id >> parent >> numbers;
    if (numbers != wanted) continue;
    const std::size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream rest(line.substr(dash + 3));
    std::string type, device;
    rest >> type >> device;
    struct stat info {};
    if (::stat(device.c_str(), &info) == 0 && S_ISBLK(info.st_mode)) {
      source = info.st_rdev;
      return true;
    }
  }
  return false;
}

std::string directory_of(const std::string& file) {
  const std::filesystem::path parent = std::filesystem::path(file).parent_path();
  return parent.empty() ? "." : parent.string();
}

class Encoder {
 public:
  virtual ~Encoder() = default;
  // Compresses input (finish: the last call, with no input) and hands each piece of output to
  // out; false with error set when the encoder fails, and false when a stop is requested.
  virtual bool put(const char* data, std::size_t size, bool finish, std::string& error,
                   const std::function<bool(const char*, std::size_t)>& out, const std::stop_token& stop) = 0;
};

class XzEncoder : public Encoder {
 public:
  ~XzEncoder() override { lzma_end(&stream_); }
  bool start(const DriveImageOptions& options, std::string& error) {
    lzma_mt mt{};
    mt.threads = options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
    mt.preset = options.xz_preset;
    mt.check = LZMA_CHECK_CRC64;
    // The workers may sit on a block for seconds (a block of incompressible data at the end):
    // lzma_code() comes back this often meanwhile, so that a stop is not kept waiting.
    mt.timeout = 100;
    const lzma_ret ret = lzma_stream_encoder_mt(&stream_, &mt);
    if (ret != LZMA_OK) error = "xz encoder: error " + std::to_string(ret);
    return ret == LZMA_OK;
  }
  bool put(const char* data, std::size_t size, bool finish, std::string& error,
           const std::function<bool(const char*, std::size_t)>& out, const std::stop_token& stop) override {
    stream_.next_in = reinterpret_cast<const std::uint8_t*>(data);
    stream_.avail_in = size;
    for (;;) {
      if (stop.stop_requested()) return false;
      stream_.next_out = reinterpret_cast<std::uint8_t*>(output_.data());
      stream_.avail_out = output_.size();
      const lzma_ret ret = lzma_code(&stream_, finish ? LZMA_FINISH : LZMA_RUN);
      if (ret != LZMA_OK && ret != LZMA_STREAM_END) {
        error = ret == LZMA_MEM_ERROR ? system_message(ENOMEM) : "xz encoder: error " + std::to_string(ret);
        return false;
      }
      const std::size_t made = output_.size() - stream_.avail_out;
      if (made > 0 && !out(output_.data(), made)) return false;
      if (ret == LZMA_STREAM_END) return true;
      if (!finish && stream_.avail_in == 0 && stream_.avail_out > 0) return true;
    }
  }

 private:
  lzma_stream stream_ = LZMA_STREAM_INIT;
  std::vector<char> output_ = std::vector<char>(1 << 20);
};

class ZstdEncoder : public Encoder {
 public:
  ~ZstdEncoder() override { ZSTD_freeCCtx(context_); }
  bool start(const DriveImageOptions& options, std::uint64_t size, std::string& error) {
    context_ = ZSTD_createCCtx();
    if (!context_) {
      error = system_message(ENOMEM);
      return false;
    }
    const unsigned threads = options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
    ZSTD_CCtx_setParameter(context_, ZSTD_c_compressionLevel, options.zstd_level);
    ZSTD_CCtx_setParameter(context_, ZSTD_c_checksumFlag, 1);
    // Without threading support in the library this fails and zstd compresses on this thread.
    ZSTD_CCtx_setParameter(context_, ZSTD_c_nbWorkers, static_cast<int>(threads));
    // The frame then records its content size, which the image writer reads before a write.
    const std::size_t ret = ZSTD_CCtx_setPledgedSrcSize(context_, size);
    if (ZSTD_isError(ret)) {
      error = ZSTD_getErrorName(ret);
      return false;
    }
    return true;
  }
  bool put(const char* data, std::size_t size, bool finish, std::string& error,
           const std::function<bool(const char*, std::size_t)>& out, const std::stop_token& stop) override {
    ZSTD_inBuffer input{data, size, 0};
    for (;;) {
      if (stop.stop_requested()) return false;
      ZSTD_outBuffer output{output_.data(), output_.size(), 0};
      const std::size_t left = ZSTD_compressStream2(context_, &output, &input, finish ? ZSTD_e_end : ZSTD_e_continue);
      if (ZSTD_isError(left)) {
        error = ZSTD_getErrorName(left);
        return false;
      }
      if (output.pos > 0 && !out(output_.data(), output.pos)) return false;
      if (finish ? left == 0 : input.pos == input.size) return true;
    }
  }

 private:
  ZSTD_CCtx* context_ = nullptr;
  std::vector<char> output_ = std::vector<char>(1 << 20);
};

class DriveImager {
 public:
  DriveImager(const std::string& device, const std::string& file, const DriveImageOptions& options,
         const std::function<void(const WriteProgress&)>& on_progress, std::stop_token stop)
      : device_(device), file_(file), options_(options), on_progress_(on_progress), stop_(std::move(stop)) {}

  DriveImageResult run() {
    DriveImageResult result = steps();
    result.log = std::move(log_);
    return result;
  }

 private:
  DriveImageResult steps() {
    log_.begin([device = device_] { return _("Open the drive: ") + device; });
    // Past the page cache where the drive allows it: the blocks land in the reader's buffers
    // without a copy of the whole drive in memory first, which costs more than the reading on
    // a fast drive and pushes everything else out of the cache.
    bool direct = false;
    const FileDescriptor drive(open_device(device_, O_RDONLY, direct));
    if (drive.get() < 0) return failed_step(fail(DriveImageResult::Failure::source, 0, system_message(errno)));
    struct stat drive_info {};
    if (::fstat(drive.get(), &drive_info) != 0 || !S_ISBLK(drive_info.st_mode))
      return failed_step(fail(DriveImageResult::Failure::source, 0, system_message(ENOTBLK)));
    if (::ioctl(drive.get(), BLKGETSIZE64, &size_) != 0)
      return failed_step(fail(DriveImageResult::Failure::source, 0, system_message(errno)));
    if (!direct) ::posix_fadvise(drive.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    log_.finish(true, [size = size_] { return exact_size_text(size); });

    log_.begin([file = file_] { return _("Check the file's place: ") + file; });
    if (file_on_drive(file_, device_)) return failed_step(fail(DriveImageResult::Failure::same_drive, 0, ""));
    struct stat existing {};
    const bool exists = ::lstat(file_.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode))
      return failed_step(fail(DriveImageResult::Failure::target, 0, system_message(EEXIST)));
    struct statvfs room {};
    if (::statvfs(directory_of(file_).c_str(), &room) != 0)
      return failed_step(fail(DriveImageResult::Failure::target, 0, system_message(errno)));
    const std::uint64_t available = static_cast<std::uint64_t>(room.f_bavail) * room.f_frsize +
                                    (exists ? static_cast<std::uint64_t>(existing.st_blocks) * 512 : 0);
    // A compressed image's size shows only while it is made; a plain one needs the drive's.
    if (options_.format == DriveImageFormat::img && available < size_) {
      DriveImageResult result = fail(DriveImageResult::Failure::no_room, 0, "");
      result.needed = size_;
      result.available = available;
      return failed_step(result);
    }
    log_.finish(true, [available] { return fill(_("{1} free"), {exact_size_text(available)}); });

    const std::string ending = drive_image_extension(options_.format);
    log_.begin([ending] { return fill(_("Read the drive into the file ({1})"), {ending}); });
    std::unique_ptr<Encoder> encoder;
    std::string error;
    if (options_.format == DriveImageFormat::xz) {
      auto xz = std::make_unique<XzEncoder>();
      if (!xz->start(options_, error)) return failed_step(fail(DriveImageResult::Failure::compress, 0, error));
      encoder = std::move(xz);
    } else if (options_.format == DriveImageFormat::zst) {
      auto zstd = std::make_unique<ZstdEncoder>();
      if (!zstd->start(options_, size_, error)) return failed_step(fail(DriveImageResult::Failure::compress, 0, error));
      encoder = std::move(zstd);
    }

    out_ = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out_ < 0) return failed_step(fail(DriveImageResult::Failure::target, 0, system_message(errno)));
    const FileDescriptor out_file(out_);
    created_ = true;
    struct stat made {};
    if (::fstat(out_, &made) != 0 || !S_ISREG(made.st_mode))
      return removed(failed_step(fail(DriveImageResult::Failure::target, 0, system_message(EEXIST))));
    // A file in memory (tmpfs, ramfs) has nothing to write out, and its pages are the file
    // itself: asking the kernel to drop them costs every processor a round of work for nothing.
    struct statfs where {};
    if (::fstatfs(out_, &where) == 0 && (where.f_type == TMPFS_MAGIC || where.f_type == RAMFS_MAGIC))
      writing_back_ = false;

    const auto started = std::chrono::steady_clock::now();
    DriveImageResult result = copy(drive.get(), encoder.get());
    if (!result.ok()) return removed(failed_step(result));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    log_.finish(true, [read = size_, in_file = file_bytes_, seconds] {
      const std::string speed =
          seconds > 0 ? ", " + size_text(static_cast<std::uint64_t>(static_cast<double>(read) / seconds)) + "/s" : "";
      return fill(_("{1} read, {2} in the file{3}"), {exact_size_text(read), exact_size_text(in_file), speed});
    });

    log_.begin([] { return _("Flush the file to its disk"); });
    report(WriteStep::flushing, 0, 0);
    if (::fsync(out_) != 0)
      return removed(failed_step(fail(DriveImageResult::Failure::write, size_, system_message(errno))));
    log_.finish(true);
    // The read-back reads the file from its filesystem, not from the pages just written.
    ::posix_fadvise(out_, 0, 0, POSIX_FADV_DONTNEED);
    if (options_.verify) {
      log_.begin([] { return _("Compare the file with the drive"); });
      result = verify(drive.get());
      if (!result.ok()) return removed(failed_step(result));
      log_.finish(true, [size = size_] {
        return fill(_("{1} compared, identical"), {exact_size_text(size)});
      });
    }
    result.bytes = size_;
    result.file_bytes = file_bytes_;
    if (options_.write_checksum) {
      result.sha256 = hash_.hex();
      result.checksum_file = file_ + ".sha256";
      const std::string line_text = result.sha256 + "  " + std::filesystem::path(file_).filename().string();
      log_.begin([file = result.checksum_file] {
        return _("Write the checksum line: ") + file;
      });
      std::ofstream line(result.checksum_file, std::ios::trunc);
      line << line_text << "\n";
      line.close();
      if (!line) return failed_step(fail(DriveImageResult::Failure::write, size_, "cannot write " + result.checksum_file));
      log_.finish(true, [line_text] { return line_text; });
    }
    return result;
  }

  // Ends the step that runs with the failure's explanation.
  DriveImageResult failed_step(DriveImageResult result) {
    log_.finish(false, drive_image_failure_text(result));
    return result;
  }

  static DriveImageResult fail(DriveImageResult::Failure failure, std::uint64_t offset, const std::string& reason) {
    DriveImageResult result;
    result.failure = failure;
    result.offset = offset;
    result.reason = reason;
    return result;
  }

  DriveImageResult removed(DriveImageResult result) {
    if (created_) ::unlink(file_.c_str());
    return result;
  }

  void report(WriteStep step, std::uint64_t done, std::uint64_t total) {
    if (!on_progress_) return;
    WriteProgress progress{step, done, total};
    progress.seconds = clock_.seconds_into(step);
    on_progress_(progress);
  }

  bool write_out(const char* data, std::size_t size) {
    if (options_.write_checksum) hash_.update(data, size);
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::write(out_, data + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        write_errno_ = n == 0 ? ENOSPC : errno;
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    file_bytes_ += size;
    return write_back();
  }

  // Starts writing out what came since the last start, and waits for what lies writeback_lag
  // before. A failure there is the write's: the flush at the end would not hear of it again.
  bool write_back() {
    if (!writing_back_) return true;
    const auto range = [this](std::uint64_t from, std::uint64_t to, unsigned flags) {
      if (::sync_file_range(out_, static_cast<off_t>(from), static_cast<off_t>(to - from), flags) == 0) return true;
      // A file that has no writing out of its own to start (some filesystems refuse) is left to
      // the flush.
      if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == ESPIPE) {
        writing_back_ = false;
        return true;
      }
      write_errno_ = errno;
      return false;
    };
    while (file_bytes_ - started_ >= writeback_step) {
      if (!range(started_, started_ + writeback_step, SYNC_FILE_RANGE_WRITE)) return false;
      if (!writing_back_) return true;
      started_ += writeback_step;
    }
    if (started_ - settled_ > writeback_lag) {
      const std::uint64_t until = started_ - writeback_lag;
      if (!range(settled_, until, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER))
        return false;
      ::posix_fadvise(out_, static_cast<off_t>(settled_), static_cast<off_t>(until - settled_), POSIX_FADV_DONTNEED);
      settled_ = until;
    }
    return true;
  }

  DriveImageResult write_failure(std::uint64_t at) {
    if (write_errno_ == ENOSPC || write_errno_ == EDQUOT) {
      DriveImageResult result = fail(DriveImageResult::Failure::no_room, at, system_message(write_errno_));
      result.needed = 0;
      return result;
    }
    return fail(DriveImageResult::Failure::write, at, system_message(write_errno_));
  }

  // Why the encoder gave up: a stop, the file's write, or the encoder itself.
  DriveImageResult encoder_failure(std::uint64_t at, const std::string& error) {
    if (write_errno_) return write_failure(at);
    if (stop_.stop_requested()) return fail(DriveImageResult::Failure::stopped, at, "");
    return fail(DriveImageResult::Failure::compress, at, error);
  }

  DriveImageResult copy(int drive, Encoder* encoder) {
    // The drive is read a few blocks ahead while each block is written or compressed.
    ReadAhead reader(drive, size_, block);
    if (!reader.valid()) return fail(DriveImageResult::Failure::source, 0, system_message(ENOMEM));
    std::uint64_t done = 0;
    std::string error;
    auto out = [this](const char* data, std::size_t size) { return write_out(data, size); };
    report(WriteStep::writing, 0, size_);
    while (done < size_) {
      if (stop_.stop_requested()) return fail(DriveImageResult::Failure::stopped, done, "");
      const char* data = nullptr;
      int read_errno = 0;
      const std::ptrdiff_t got = reader.next(data, read_errno);
      if (got < 0) return fail(DriveImageResult::Failure::source, done, system_message(read_errno));
      if (got == 0) return fail(DriveImageResult::Failure::source, done, "the drive ended before its size");
      const std::size_t size = static_cast<std::size_t>(got);
      if (encoder) {
        if (!encoder->put(data, size, false, error, out, stop_)) return encoder_failure(done, error);
      } else if (!write_out(data, size)) {
        return write_failure(done);
      }
      done += size;
      report(WriteStep::writing, done, size_);
    }
    if (encoder && !encoder->put(nullptr, 0, true, error, out, stop_)) return encoder_failure(done, error);
    return {};
  }

  DriveImageResult verify(int drive) {
    report(WriteStep::verifying, 0, size_);
    std::string error;
    auto image = ImageSource::open(file_, error);
    if (!image) return fail(DriveImageResult::Failure::read_back, 0, error);
    if (image->size_known() && image->size() != size_)
      return fail(DriveImageResult::Failure::mismatch, std::min(image->size(), size_), "");
    std::vector<char> from_file(block);
    // Aligned for the drive's direct I/O.
    const AlignedBytes from_drive = aligned_bytes(block);
    if (!from_drive) return fail(DriveImageResult::Failure::read_back, 0, system_message(ENOMEM));
    std::uint64_t checked = 0;
    while (checked < size_) {
      if (stop_.stop_requested()) return fail(DriveImageResult::Failure::stopped, checked, "");
      const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(block, size_ - checked));
      const std::ptrdiff_t got = image->read(from_file.data(), wanted, error);
      if (got < 0) return fail(DriveImageResult::Failure::read_back, checked, error);
      std::size_t back = 0;
      while (back < wanted) {
        const ssize_t n = ::pread(drive, from_drive.get() + back, wanted - back, static_cast<off_t>(checked + back));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(DriveImageResult::Failure::source, checked + back, system_message(n == 0 ? EIO : errno));
        back += static_cast<std::size_t>(n);
      }
      const std::size_t compared = static_cast<std::size_t>(got);
      if (compared < wanted || std::memcmp(from_file.data(), from_drive.get(), compared) != 0) {
        const auto [differs, unused] =
            std::mismatch(from_file.data(), from_file.data() + compared, from_drive.get());
        return fail(DriveImageResult::Failure::mismatch, checked + static_cast<std::uint64_t>(differs - from_file.data()),
                    "");
      }
      checked += compared;
      report(WriteStep::verifying, checked, size_);
    }
    return {};
  }

  const std::string& device_;
  const std::string& file_;
  const DriveImageOptions& options_;
  const std::function<void(const WriteProgress&)>& on_progress_;
  std::stop_token stop_;
  std::uint64_t size_ = 0;
  int out_ = -1;
  bool created_ = false;
  int write_errno_ = 0;
  std::uint64_t file_bytes_ = 0;
  // The file's bytes whose writing out was started, and those waited for and dropped.
  bool writing_back_ = true;
  std::uint64_t started_ = 0, settled_ = 0;
  Sha256 hash_;
  StepClock clock_;
  StepLog log_;
};

}  // namespace

std::string drive_image_extension(DriveImageFormat format) {
  switch (format) {
    case DriveImageFormat::xz:
      return ".img.xz";
    case DriveImageFormat::zst:
      return ".img.zst";
    case DriveImageFormat::img:
      break;
  }
  return ".img";
}

DriveImageFormat drive_image_format_of(const std::string& path) {
  // The image reader's table tells the compression, so a file saved here is read back alike.
  switch (image_format(path)) {
    case ImageFormat::xz:
      return DriveImageFormat::xz;
    case ImageFormat::zstd:
      return DriveImageFormat::zst;
    default:
      return DriveImageFormat::img;
  }
}

std::string with_drive_image_extension(const std::string& path, DriveImageFormat format) {
  const std::string ending = drive_image_extension(format);
  if (ends_with_ignoring_case(path, ending)) return path;
  // "stick.img" asked for as xz becomes "stick.img.xz", not "stick.img.img.xz".
  if (format != DriveImageFormat::img && ends_with_ignoring_case(path, ".img")) return path + ending.substr(4);
  return path + ending;
}

bool file_on_drive(const std::string& file, const std::string& device, const std::string& sys) {
  struct stat where {};
  if (::stat(file.c_str(), &where) != 0 && ::stat(directory_of(file).c_str(), &where) != 0) return false;
  dev_t holder = where.st_dev;
  if (major(holder) == 0) mount_source_of(where.st_dev, holder);
  std::set<dev_t> under;
  devices_under(holder, sys, under);
  for (const std::string& node : drive_nodes(device, sys)) {
    struct stat info {};
    if (::stat(node.c_str(), &info) == 0 && S_ISBLK(info.st_mode) && under.count(info.st_rdev)) return true;
  }
  return false;
}

DriveImageResult run_drive_image_job(const std::string& device, const std::string& file, const DriveImageOptions& options,
                            const std::function<void(const WriteProgress&)>& on_progress, std::stop_token stop) {
  return DriveImager(device, file, options, on_progress, std::move(stop)).run();
}

}  // namespace kelvari
