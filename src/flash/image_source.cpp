/*
 * Reads plain and xz images through one interface, choosing the kind by the file name alone.
 * ImageSource::open determines the size on the same descriptor that is read afterwards, then hands
 * that descriptor to PlainImage or XzImage, which closes it. The size helpers move the file
 * position and must rewind it to 0, because both readers start from wherever it stands. Each
 * reader counts the bytes it delivers and compares them with the announced size, so a mismatch
 * ends in an error instead of a short image.
 */
#include "flash/image_source.hpp"

#include <fcntl.h>
#include <lzma.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

#include "flash/block_io.hpp"

namespace kelvari {

namespace {

// What xz itself says for each of liblzma's failures, so that a broken download reads the same
// here as on the command line.
std::string lzma_message(lzma_ret ret) {
  switch (ret) {
    case LZMA_MEM_ERROR:
      return std::system_category().message(ENOMEM);
    case LZMA_MEMLIMIT_ERROR:
      return "Memory usage limit reached";
    case LZMA_FORMAT_ERROR:
      return "File format not recognized";
    case LZMA_OPTIONS_ERROR:
      return "Unsupported options";
    case LZMA_DATA_ERROR:
      return "Compressed data is corrupt";
    // liblzma reports this when it can make no progress, which after LZMA_FINISH means that the
    // file stops too early.
    case LZMA_BUF_ERROR:
      return "Unexpected end of input";
    default:
      return "Internal error (bug)";
  }
}

int open_image(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) error = std::system_category().message(errno);
  return fd;
}

// The end of the file: its size for a regular file, and also for a block device.
bool file_size(int fd, std::uint64_t& size, std::string& error) {
  // Seeking is used because fstat gives a size of 0 for a block device. Input that cannot seek,
  // such as a pipe, fails here.
  const off_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
    error = std::system_category().message(errno);
    return false;
  }
  size = static_cast<std::uint64_t>(end);
  return true;
}

// The decompressed size from the index of every stream in the file, which liblzma's file-info
// decoder finds by seeking from the end, as `xz -l` does.
bool xz_size(int fd, std::uint64_t& size, std::string& error) {
  std::uint64_t compressed = 0;
  if (!file_size(fd, compressed, error)) return false;
  lzma_stream stream = LZMA_STREAM_INIT;
  lzma_index* index = nullptr;
  // UINT64_MAX sets no memory limit for the index. If the setup fails, the loop is skipped and the
  // code after it reports the failure.
  lzma_ret ret = lzma_file_info_decoder(&stream, &index, UINT64_MAX, compressed);
  std::vector<std::uint8_t> input(64 * 1024);
  bool ended = false;
  while (ret == LZMA_OK) {
    if (stream.avail_in == 0 && !ended) {
      const std::ptrdiff_t got = read_up_to(fd, reinterpret_cast<char*>(input.data()), input.size());
      if (got < 0) {
        error = std::system_category().message(errno);
        lzma_end(&stream);
        return false;
      }
      // An empty read is the end of the file; from then on the decoder is called with LZMA_FINISH.
      ended = got == 0;
      stream.next_in = input.data();
      stream.avail_in = static_cast<std::size_t>(got);
    }
    ret = lzma_code(&stream, ended ? LZMA_FINISH : LZMA_RUN);
    if (ret == LZMA_SEEK_NEEDED) {
      if (::lseek(fd, static_cast<off_t>(stream.seek_pos), SEEK_SET) < 0) {
        error = std::system_category().message(errno);
        lzma_end(&stream);
        return false;
      }
      // The buffered bytes belong to the old position, so they are dropped and the next round
      // reads from the new one. The end flag is cleared too, since the seek may lead away from the
      // end of the file.
      stream.avail_in = 0;
      ended = false;
      ret = LZMA_OK;
    }
  }
  lzma_end(&stream);
  if (ret != LZMA_STREAM_END) {
    error = lzma_message(ret);
    return false;
  }
  // After LZMA_STREAM_END the index belongs to this function and outlives lzma_end, so it has to
  // be freed separately, with the same default allocator.
  size = lzma_index_uncompressed_size(index);
  lzma_index_end(index, nullptr);
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    error = std::system_category().message(errno);
    return false;
  }
  return true;
}

class PlainImage : public ImageSource {
 public:
  PlainImage(int fd, std::uint64_t size) : file_(fd) {
    size_ = size;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  }

  std::ptrdiff_t read(char* buffer, std::size_t capacity, std::string& error) override {
    // Never asks for more than is left: with a size of 10, a position of 8 and a capacity of 4 it
    // wants 2 bytes. At the end it wants 0 and returns 0, and bytes appended to the file after
    // opening are not read.
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, size_ - position_));
    const std::ptrdiff_t got = read_up_to(file_.get(), buffer, wanted);
    if (got < 0) {
      error = std::system_category().message(errno);
      return -1;
    }
    position_ += static_cast<std::uint64_t>(got);
    if (static_cast<std::size_t>(got) < wanted) {
      error = "the image ends before its size (it changed while it was read)";
      return -1;
    }
    return got;
  }

 private:
  FileDescriptor file_;
  std::uint64_t position_ = 0;
};

class XzImage : public ImageSource {
 public:
  XzImage(int fd, std::uint64_t size) : file_(fd), input_(1 << 20) {
    size_ = size;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  // The destructor body runs before the members go, so the decoder is shut down while the input
  // buffer it points into still exists. This also holds after a failed start.
  ~XzImage() override { lzma_end(&stream_); }

  // The multi-threaded decoder decodes the blocks of an image compressed with `xz -T` in
  // parallel and falls back to one thread for a single-block file.
  bool start(std::string& error) {
    // Must succeed once before the first read. LZMA_CONCATENATED makes the decoder go on through
    // all streams in the file, matching the size summed from their indexes; it then reports the
    // end only after LZMA_FINISH.
    lzma_mt options{};
    options.flags = LZMA_CONCATENATED;
    // hardware_concurrency may return 0 when the count is unknown, which the clamp turns into 1.
    options.threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    // A soft limit: above it liblzma uses fewer threads instead of failing. With 8 GiB of memory
    // it is 2 GiB; an unknown amount counts as 0 and gives 64 MiB.
    options.memlimit_threading = std::max<std::uint64_t>(lzma_physmem() / 4, 64 << 20);
    options.memlimit_stop = UINT64_MAX;
    const lzma_ret ret = lzma_stream_decoder_mt(&stream_, &options);
    if (ret != LZMA_OK) error = lzma_message(ret);
    return ret == LZMA_OK;
  }

  std::ptrdiff_t read(char* buffer, std::size_t capacity, std::string& error) override {
    stream_.next_out = reinterpret_cast<std::uint8_t*>(buffer);
    stream_.avail_out = capacity;
    // Decodes straight into the caller's buffer until it is full or the last stream has ended. For
    // 10 bytes read 4 at a time the calls return 4, 4 and 2, and a further one 0.
    while (stream_.avail_out > 0 && !finished_) {
      if (stream_.avail_in == 0 && !ended_) {
        const std::ptrdiff_t got = read_up_to(file_.get(), reinterpret_cast<char*>(input_.data()), input_.size());
        if (got < 0) {
          error = std::system_category().message(errno);
          return -1;
        }
        ended_ = got == 0;
        stream_.next_in = input_.data();
        stream_.avail_in = static_cast<std::size_t>(got);
      }
      const lzma_ret ret = lzma_code(&stream_, ended_ ? LZMA_FINISH : LZMA_RUN);
      if (ret == LZMA_STREAM_END) {
        finished_ = true;
      } else if (ret != LZMA_OK) {
        error = lzma_message(ret);
        return -1;
      }
    }
    const std::size_t got = capacity - stream_.avail_out;
    position_ += got;
    if (position_ > size_) {
      error = "the image holds more than its index says";
      return -1;
    }
    // Only a short read proves that data is missing. If the stream ends just as the buffer fills,
    // this call still succeeds and the next one, which gets 0 bytes, reports the error.
    if (finished_ && got < capacity && position_ < size_) {
      error = "the image holds less than its index says";
      return -1;
    }
    return static_cast<std::ptrdiff_t>(got);
  }

 private:
  FileDescriptor file_;
  std::vector<std::uint8_t> input_;
  lzma_stream stream_ = LZMA_STREAM_INIT;
  std::uint64_t position_ = 0;
  bool ended_ = false;
  bool finished_ = false;
};

}  // namespace

bool is_xz_image(const std::string& path) {
  if (path.size() < 3) return false;
  std::string end = path.substr(path.size() - 3);
  // tolower is undefined for negative values other than EOF, so the characters of a non-ASCII name
  // are passed as unsigned char.
  std::transform(end.begin(), end.end(), end.begin(), [](unsigned char c) { return std::tolower(c); });
  return end == ".xz";
}

ImageSize image_size(const std::string& path) {
  ImageSize result;
  const FileDescriptor file(open_image(path, result.error));
  if (file.get() < 0) return result;
  // The return values are not needed: a failure fills result.error, which is what ok() looks at.
  if (is_xz_image(path)) xz_size(file.get(), result.bytes, result.error);
  else file_size(file.get(), result.bytes, result.error);
  return result;
}

std::unique_ptr<ImageSource> ImageSource::open(const std::string& path, std::string& error) {
  const int fd = open_image(path, error);
  if (fd < 0) return nullptr;
  std::uint64_t size = 0;
  if (!is_xz_image(path)) {
    if (!file_size(fd, size, error)) {
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<PlainImage>(fd, size);
  }
  if (!xz_size(fd, size, error)) {
    ::close(fd);
    return nullptr;
  }
  auto image = std::make_unique<XzImage>(fd, size);
  // From here the image owns the descriptor, so a failed start needs no close of its own, unlike
  // the returns above.
  if (!image->start(error)) return nullptr;
  return image;
}

}  // namespace kelvari
