#include "flash/image_source.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <bzlib.h>
#include <fcntl.h>
#include <lzma.h>
#include <unistd.h>
#include <zlib.h>
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "flash/block_io.hpp"
#include "flash/source_file.hpp"

namespace kelvari {

namespace {

// Compressed input is handed to the decoders in pieces of this size.
constexpr std::size_t input_piece = 1 << 20;

std::string system_message(int error) { return std::system_category().message(error); }

// What xz itself says for each of liblzma's failures, so that a broken download reads the same
// here as on the command line.
std::string lzma_message(lzma_ret ret) {
  switch (ret) {
    case LZMA_MEM_ERROR:
      return system_message(ENOMEM);
    case LZMA_MEMLIMIT_ERROR:
      return "Memory usage limit reached";
    case LZMA_FORMAT_ERROR:
      return "File format not recognized";
    case LZMA_OPTIONS_ERROR:
      return "Unsupported options";
    case LZMA_DATA_ERROR:
      return "Compressed data is corrupt";
    case LZMA_BUF_ERROR:
      return "Unexpected end of input";
    default:
      return "Internal error (bug)";
  }
}

// libbz2 gives codes only; these are bzip2's own words for them.
std::string bzip2_message(int ret) {
  switch (ret) {
    case BZ_MEM_ERROR:
      return system_message(ENOMEM);
    case BZ_DATA_ERROR:
      return "data integrity (CRC) error in data";
    case BZ_DATA_ERROR_MAGIC:
      return "bad magic number (file not created by bzip2)";
    case BZ_UNEXPECTED_EOF:
      return "compressed file ends unexpectedly";
    default:
      return "internal error in libbz2 (" + std::to_string(ret) + ")";
  }
}

int open_image(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) error = system_message(errno);
  return fd;
}

// The end of the file: its size for a regular file, and also for a block device.
bool file_size_of(int fd, std::uint64_t& size, std::string& error) {
  const off_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
    error = system_message(errno);
    return false;
  }
  size = static_cast<std::uint64_t>(end);
  return true;
}

bool read_at(int fd, std::uint64_t offset, void* buffer, std::size_t size, std::size_t& got, std::string& error) {
  got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, static_cast<char*>(buffer) + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = system_message(errno);
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// The decompressed size from the index of every stream in the file, which liblzma's file-info
// decoder finds by seeking from the end, as `xz -l` does.
bool xz_size(int fd, std::uint64_t compressed, std::uint64_t& size, std::string& error) {
  lzma_stream stream = LZMA_STREAM_INIT;
  lzma_index* index = nullptr;
  lzma_ret ret = lzma_file_info_decoder(&stream, &index, UINT64_MAX, compressed);
  std::vector<std::uint8_t> input(64 * 1024);
  bool ended = false;
  while (ret == LZMA_OK) {
    if (stream.avail_in == 0 && !ended) {
      const std::ptrdiff_t got = read_up_to(fd, reinterpret_cast<char*>(input.data()), input.size());
      if (got < 0) {
        error = system_message(errno);
        lzma_end(&stream);
        return false;
      }
      ended = got == 0;
      stream.next_in = input.data();
      stream.avail_in = static_cast<std::size_t>(got);
    }
    ret = lzma_code(&stream, ended ? LZMA_FINISH : LZMA_RUN);
    if (ret == LZMA_SEEK_NEEDED) {
      if (::lseek(fd, static_cast<off_t>(stream.seek_pos), SEEK_SET) < 0) {
        error = system_message(errno);
        lzma_end(&stream);
        return false;
      }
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
  size = lzma_index_uncompressed_size(index);
  lzma_index_end(index, nullptr);
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    error = system_message(errno);
    return false;
  }
  return true;
}

// The sum of the content sizes the frames declare, found by walking the frames and their block
// headers (a few bytes each) without decompressing anything. One frame that does not declare
// its size (zstd writing from a pipe) makes the size unknown.
bool zstd_size(int fd, std::uint64_t compressed, std::uint64_t& size, bool& known, std::string& error) {
  std::uint64_t at = 0, total = 0;
  std::uint8_t header[ZSTD_FRAMEHEADERSIZE_MAX];
  std::size_t got = 0;
  while (at < compressed) {
    if (!read_at(fd, at, header, sizeof header, got, error)) return false;
    if (got < 8) {
      error = "Unexpected end of input at byte " + std::to_string(at + got);
      return false;
    }
    std::uint32_t magic = 0;
    std::memcpy(&magic, header, 4);
    if ((magic & ZSTD_MAGIC_SKIPPABLE_MASK) == ZSTD_MAGIC_SKIPPABLE_START) {
      std::uint32_t length = 0;
      std::memcpy(&length, header + 4, 4);
      at += 8 + static_cast<std::uint64_t>(length);
      continue;
    }
    ZSTD_frameHeader frame{};
    const std::size_t ret = ZSTD_getFrameHeader(&frame, header, got);
    if (ZSTD_isError(ret)) {
      error = std::string(ZSTD_getErrorName(ret)) + " at byte " + std::to_string(at);
      return false;
    }
    if (ret != 0) {
      error = "Unexpected end of input at byte " + std::to_string(at + got);
      return false;
    }
    if (frame.frameContentSize == ZSTD_CONTENTSIZE_UNKNOWN) {
      known = false;
      size = 0;
      return true;
    }
    total += frame.frameContentSize;
    at += frame.headerSize;
    for (bool last = false; !last;) {
      std::uint8_t block[3];
      if (!read_at(fd, at, block, 3, got, error)) return false;
      if (got < 3) {
        error = "Unexpected end of input at byte " + std::to_string(at + got);
        return false;
      }
      const std::uint32_t bits = block[0] | block[1] << 8 | block[2] << 16;
      last = bits & 1;
      const std::uint32_t type = (bits >> 1) & 3, length = bits >> 3;
      // An RLE block stores its one byte, whatever its decoded length.
      at += 3 + (type == 1 ? 1 : length);
    }
    if (frame.checksumFlag) at += 4;
  }
  if (at != compressed) {
    error = "Unexpected end of input at byte " + std::to_string(compressed);
    return false;
  }
  size = total;
  known = true;
  return true;
}

struct ArchiveHandle {
  archive* handle = archive_read_new();
  ~ArchiveHandle() { archive_read_free(handle); }
};

// The one file a zip holds, from its central directory (libarchive's seeking reader). A zip of
// several files is not an image.
bool zip_size(const std::string& path, std::uint64_t& size, bool& known, std::string& error) {
  ArchiveHandle zip;
  archive_read_support_format_zip_seekable(zip.handle);
  if (archive_read_open_filename(zip.handle, path.c_str(), 64 * 1024) != ARCHIVE_OK) {
    error = archive_error_string(zip.handle) ? archive_error_string(zip.handle) : "cannot open the zip archive";
    return false;
  }
  int files = 0;
  archive_entry* entry = nullptr;
  int ret = ARCHIVE_OK;
  while ((ret = archive_read_next_header(zip.handle, &entry)) == ARCHIVE_OK || ret == ARCHIVE_WARN) {
    if (archive_entry_filetype(entry) != AE_IFREG) continue;
    ++files;
    known = archive_entry_size_is_set(entry);
    size = known ? static_cast<std::uint64_t>(archive_entry_size(entry)) : 0;
  }
  if (ret != ARCHIVE_EOF) {
    error = archive_error_string(zip.handle) ? archive_error_string(zip.handle) : "the zip archive is damaged";
    return false;
  }
  if (files != 1) {
    error = "the zip archive holds " + std::to_string(files) + " files, not one image";
    return false;
  }
  return true;
}

class PlainImage : public ImageSource {
 public:
  PlainImage(int fd, std::uint64_t size, bool hash) : file_(fd, hash) {
    size_ = size;
    file_size_ = size;
  }
  bool valid() const { return file_.valid(); }

  std::uint64_t file_position() const override { return file_.position(); }

  std::ptrdiff_t read_view(char*, std::size_t capacity, const char*& data, std::string& error) override {
    const std::size_t wanted = static_cast<std::size_t>(
        std::min<std::uint64_t>({capacity, file_.chunk_size(), size_ - file_.position()}));
    if (wanted == 0) return 0;
    const std::ptrdiff_t got = file_.next(data, wanted, error);
    if (got < 0) return -1;
    if (static_cast<std::size_t>(got) < wanted) {
      error = "the image ends before its size (it changed while it was read)";
      return -1;
    }
    return got;
  }

  std::ptrdiff_t read(char* buffer, std::size_t capacity, std::string& error) override {
    std::size_t done = 0;
    while (done < capacity) {
      const char* data = nullptr;
      const std::ptrdiff_t got = read_view(buffer, capacity - done, data, error);
      if (got < 0) return -1;
      if (got == 0) break;
      std::memcpy(buffer + done, data, static_cast<std::size_t>(got));
      done += static_cast<std::size_t>(got);
    }
    return static_cast<std::ptrdiff_t>(done);
  }

  std::string file_sha256(std::string& error) override { return file_.finish_hash(error); }

 private:
  SourceFile file_;
};

// A stream of compressed input decoded into the caller's buffer. The subclass decodes from
// in_ into the output; this class refills the input, counts, and holds the stream to the size
// its format announced.
class StreamImage : public ImageSource {
 public:
  StreamImage(int fd, std::uint64_t file_size, std::uint64_t size, bool known, bool hash) : file_(fd, hash) {
    size_ = size;
    size_known_ = known;
    compressed_ = true;
    file_size_ = file_size;
  }
  bool valid() const { return file_.valid(); }

  std::uint64_t file_position() const override { return file_.position() - in_left_; }

  std::ptrdiff_t read(char* buffer, std::size_t capacity, std::string& error) override {
    auto* out = reinterpret_cast<std::uint8_t*>(buffer);
    std::size_t out_left = capacity;
    while (out_left > 0 && !finished_) {
      if (in_left_ == 0 && !ended_) {
        const char* data = nullptr;
        const std::ptrdiff_t got = file_.next(data, input_piece, error);
        if (got < 0) return -1;
        ended_ = got == 0;
        in_ = reinterpret_cast<const std::uint8_t*>(data);
        in_left_ = static_cast<std::size_t>(got);
      }
      const std::size_t before_in = in_left_, before_out = out_left;
      if (!decode(out, out_left, error)) return -1;
      // A decoder that takes no input and gives no output at the end of the file has been cut
      // short.
      if (!finished_ && ended_ && in_left_ == 0 && before_in == 0 && out_left == before_out) {
        error = truncated_message();
        return -1;
      }
    }
    const std::size_t got = capacity - out_left;
    position_ += got;
    if (size_known_ && position_ > size_) {
      error = "the image holds more than its header says";
      return -1;
    }
    if (size_known_ && finished_ && got < capacity && position_ < size_) {
      error = "the image holds less than its header says";
      return -1;
    }
    return static_cast<std::ptrdiff_t>(got);
  }

  std::string file_sha256(std::string& error) override { return file_.finish_hash(error); }

 protected:
  // Decodes from in_/in_left_ into out/out_left, advancing both; sets finished_ at the end of
  // the last stream. False with error set when the data is damaged.
  virtual bool decode(std::uint8_t*& out, std::size_t& out_left, std::string& error) = 0;
  virtual std::string truncated_message() const { return "Unexpected end of input"; }

  SourceFile file_;
  const std::uint8_t* in_ = nullptr;
  std::size_t in_left_ = 0;
  bool ended_ = false;
  bool finished_ = false;
  std::uint64_t position_ = 0;
};

class XzImage : public StreamImage {
 public:
  using StreamImage::StreamImage;
  ~XzImage() override { lzma_end(&stream_); }

  // The multi-threaded decoder decodes the blocks of an image compressed with `xz -T` in
  // parallel and falls back to one thread for a single-block file.
  bool start(std::string& error) {
    lzma_mt options{};
    options.flags = LZMA_CONCATENATED;
    options.threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    options.memlimit_threading = std::max<std::uint64_t>(lzma_physmem() / 4, 64 << 20);
    options.memlimit_stop = UINT64_MAX;
    const lzma_ret ret = lzma_stream_decoder_mt(&stream_, &options);
    if (ret != LZMA_OK) error = lzma_message(ret);
    return ret == LZMA_OK;
  }

 protected:
  bool decode(std::uint8_t*& out, std::size_t& out_left, std::string& error) override {
    stream_.next_in = in_;
    stream_.avail_in = in_left_;
    stream_.next_out = out;
    stream_.avail_out = out_left;
    const lzma_ret ret = lzma_code(&stream_, ended_ ? LZMA_FINISH : LZMA_RUN);
    in_ = stream_.next_in;
    in_left_ = stream_.avail_in;
    out = stream_.next_out;
    out_left = stream_.avail_out;
    if (ret == LZMA_STREAM_END) finished_ = true;
    else if (ret != LZMA_OK) {
      error = lzma_message(ret);
      return false;
    }
    return true;
  }

 private:
  lzma_stream stream_ = LZMA_STREAM_INIT;
};

// gzip, with every member of a multi-member file (pigz, concatenated downloads) in turn.
class GzipImage : public StreamImage {
 public:
  using StreamImage::StreamImage;
  ~GzipImage() override {
    if (started_) inflateEnd(&stream_);
  }

  bool start(std::string& error) {
    // 15 + 16: a gzip header and trailer around the deflate data.
    const int ret = inflateInit2(&stream_, 15 + 16);
    started_ = ret == Z_OK;
    if (!started_) error = zError(ret);
    return started_;
  }

 protected:
  bool decode(std::uint8_t*& out, std::size_t& out_left, std::string& error) override {
    if (in_left_ == 0 && ended_ && between_members_) {
      finished_ = true;
      return true;
    }
    if (in_left_ == 0 && !ended_) return true;
    stream_.next_in = const_cast<Bytef*>(in_);
    stream_.avail_in = static_cast<uInt>(std::min<std::size_t>(in_left_, UINT32_MAX));
    stream_.next_out = out;
    stream_.avail_out = static_cast<uInt>(std::min<std::size_t>(out_left, UINT32_MAX));
    const std::size_t in_before = stream_.avail_in, out_before = stream_.avail_out;
    const int ret = inflate(&stream_, Z_NO_FLUSH);
    in_ += in_before - stream_.avail_in;
    in_left_ -= in_before - stream_.avail_in;
    out += out_before - stream_.avail_out;
    out_left -= out_before - stream_.avail_out;
    between_members_ = false;
    if (ret == Z_STREAM_END) {
      inflateReset(&stream_);
      between_members_ = true;
      return true;
    }
    if (ret == Z_BUF_ERROR && ended_ && in_left_ == 0) {
      error = truncated_message();
      return false;
    }
    if (ret != Z_OK && ret != Z_BUF_ERROR) {
      error = stream_.msg ? stream_.msg : zError(ret);
      return false;
    }
    return true;
  }
  std::string truncated_message() const override { return "unexpected end of file"; }

 private:
  z_stream stream_{};
  bool started_ = false;
  // Not at the start: a file without a single member is no gzip file.
  bool between_members_ = false;
};

// bzip2, with every stream of a multi-stream file (pbzip2, lbzip2) in turn.
class Bzip2Image : public StreamImage {
 public:
  using StreamImage::StreamImage;
  ~Bzip2Image() override {
    if (started_) BZ2_bzDecompressEnd(&stream_);
  }

  bool start(std::string& error) {
    const int ret = BZ2_bzDecompressInit(&stream_, 0, 0);
    started_ = ret == BZ_OK;
    if (!started_) error = bzip2_message(ret);
    return started_;
  }

 protected:
  bool decode(std::uint8_t*& out, std::size_t& out_left, std::string& error) override {
    if (in_left_ == 0 && ended_ && between_streams_) {
      finished_ = true;
      return true;
    }
    if (in_left_ == 0 && !ended_) return true;
    if (!started_ && !start(error)) return false;
    stream_.next_in = const_cast<char*>(reinterpret_cast<const char*>(in_));
    stream_.avail_in = static_cast<unsigned>(std::min<std::size_t>(in_left_, UINT32_MAX));
    stream_.next_out = reinterpret_cast<char*>(out);
    stream_.avail_out = static_cast<unsigned>(std::min<std::size_t>(out_left, UINT32_MAX));
    const std::size_t in_before = stream_.avail_in, out_before = stream_.avail_out;
    const int ret = BZ2_bzDecompress(&stream_);
    in_ += in_before - stream_.avail_in;
    in_left_ -= in_before - stream_.avail_in;
    out += out_before - stream_.avail_out;
    out_left -= out_before - stream_.avail_out;
    between_streams_ = false;
    if (ret == BZ_STREAM_END) {
      BZ2_bzDecompressEnd(&stream_);
      started_ = false;
      between_streams_ = true;
      return true;
    }
    if (ret != BZ_OK) {
      error = bzip2_message(ret);
      return false;
    }
    if (ended_ && in_left_ == 0 && out_before == stream_.avail_out) {
      error = truncated_message();
      return false;
    }
    return true;
  }
  std::string truncated_message() const override { return bzip2_message(BZ_UNEXPECTED_EOF); }

 private:
  bz_stream stream_{};
  bool started_ = false;
  bool between_streams_ = false;
};

class ZstdImage : public StreamImage {
 public:
  using StreamImage::StreamImage;
  ~ZstdImage() override { ZSTD_freeDStream(stream_); }

  bool start(std::string& error) {
    stream_ = ZSTD_createDStream();
    if (!stream_) error = system_message(ENOMEM);
    // Images compressed with --long use windows beyond the default limit.
    else ZSTD_DCtx_setParameter(stream_, ZSTD_d_windowLogMax, ZSTD_WINDOWLOG_LIMIT_DEFAULT + 4);
    return stream_ != nullptr;
  }

 protected:
  bool decode(std::uint8_t*& out, std::size_t& out_left, std::string& error) override {
    if (in_left_ == 0 && ended_ && frame_done_) {
      finished_ = true;
      return true;
    }
    ZSTD_inBuffer input{in_, in_left_, 0};
    ZSTD_outBuffer output{out, out_left, 0};
    const std::size_t ret = ZSTD_decompressStream(stream_, &output, &input);
    in_ += input.pos;
    in_left_ -= input.pos;
    out += output.pos;
    out_left -= output.pos;
    if (ZSTD_isError(ret)) {
      error = ZSTD_getErrorName(ret);
      return false;
    }
    // 0: a frame is complete and everything it holds has been handed out.
    frame_done_ = ret == 0;
    return true;
  }

 private:
  ZSTD_DStream* stream_ = nullptr;
  bool frame_done_ = true;
};

// A zip read front to back by libarchive's streaming reader, the file's bytes coming through
// SourceFile, so that the checksum of the zip comes from the same reads.
class ZipImage : public ImageSource {
 public:
  ZipImage(int fd, std::uint64_t file_size, std::uint64_t size, bool known, bool hash) : file_(fd, hash) {
    size_ = size;
    size_known_ = known;
    compressed_ = true;
    file_size_ = file_size;
  }

  bool start(std::string& error) {
    if (!file_.valid()) {
      error = system_message(ENOMEM);
      return false;
    }
    archive_read_support_format_zip_streamable(zip_.handle);
    if (archive_read_open(zip_.handle, this, nullptr, &ZipImage::pull, nullptr) != ARCHIVE_OK) return fail(error);
    archive_entry* entry = nullptr;
    for (;;) {
      const int ret = archive_read_next_header(zip_.handle, &entry);
      if (ret != ARCHIVE_OK && ret != ARCHIVE_WARN) return fail(error);
      if (archive_entry_filetype(entry) == AE_IFREG) return true;
    }
  }

  std::uint64_t file_position() const override {
    return static_cast<std::uint64_t>(std::max<la_int64_t>(0, archive_filter_bytes(zip_.handle, -1)));
  }

  std::ptrdiff_t read(char* buffer, std::size_t capacity, std::string& error) override {
    std::size_t done = 0;
    while (done < capacity && !finished_) {
      const la_ssize_t got = archive_read_data(zip_.handle, buffer + done, capacity - done);
      if (got < 0) {
        fail(error);
        return -1;
      }
      if (got == 0) finished_ = true;
      done += static_cast<std::size_t>(got);
    }
    position_ += done;
    if (size_known_ && (position_ > size_ || (finished_ && position_ < size_))) {
      error = "the image holds other than the zip's directory says";
      return -1;
    }
    return static_cast<std::ptrdiff_t>(done);
  }

  std::string file_sha256(std::string& error) override { return file_.finish_hash(error); }

 private:
  static la_ssize_t pull(archive* handle, void* self, const void** data) {
    auto* image = static_cast<ZipImage*>(self);
    const char* bytes = nullptr;
    const std::ptrdiff_t got = image->file_.next(bytes, input_piece, image->read_error_);
    if (got < 0) {
      archive_set_error(handle, EIO, "%s", image->read_error_.c_str());
      return -1;
    }
    *data = bytes;
    return got;
  }

  bool fail(std::string& error) {
    const char* message = archive_error_string(zip_.handle);
    error = message ? message : "the zip archive is damaged";
    return false;
  }

  SourceFile file_;
  ArchiveHandle zip_;
  std::string read_error_;
  std::uint64_t position_ = 0;
  bool finished_ = false;
};

bool ends_with(std::string name, const std::string& ending) {
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name.size() >= ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0;
}

// The size of the file as a whole and of what it puts onto the drive.
bool learn_size(const std::string& path, int fd, ImageFormat format, std::uint64_t& file_size, ImageSize& size) {
  if (!file_size_of(fd, file_size, size.error)) return false;
  switch (format) {
    case ImageFormat::plain:
      size.bytes = file_size;
      return true;
    case ImageFormat::xz:
      return xz_size(fd, file_size, size.bytes, size.error);
    case ImageFormat::zstd:
      return zstd_size(fd, file_size, size.bytes, size.known, size.error);
    case ImageFormat::zip:
      return zip_size(path, size.bytes, size.known, size.error);
    case ImageFormat::gzip:
    case ImageFormat::bzip2:
      size.known = false;
      return true;
  }
  return false;
}

template <typename Image>
std::unique_ptr<ImageSource> started(std::unique_ptr<Image> image, std::string& error) {
  if (!image->valid()) {
    error = system_message(ENOMEM);
    return nullptr;
  }
  if (!image->start(error)) return nullptr;
  return image;
}

}  // namespace

ImageFormat image_format(const std::string& path) {
  if (ends_with(path, ".xz")) return ImageFormat::xz;
  if (ends_with(path, ".gz")) return ImageFormat::gzip;
  if (ends_with(path, ".bz2")) return ImageFormat::bzip2;
  if (ends_with(path, ".zst")) return ImageFormat::zstd;
  if (ends_with(path, ".zip")) return ImageFormat::zip;
  return ImageFormat::plain;
}

bool is_xz_image(const std::string& path) { return image_format(path) == ImageFormat::xz; }

ImageSize image_size(const std::string& path) {
  ImageSize result;
  const FileDescriptor file(open_image(path, result.error));
  if (file.get() < 0) return result;
  std::uint64_t file_size = 0;
  learn_size(path, file.get(), image_format(path), file_size, result);
  return result;
}

std::unique_ptr<ImageSource> ImageSource::open(const std::string& path, std::string& error, bool hash_file) {
  const int fd = open_image(path, error);
  if (fd < 0) return nullptr;
  const ImageFormat format = image_format(path);
  std::uint64_t file_size = 0;
  ImageSize size;
  if (!learn_size(path, fd, format, file_size, size)) {
    ::close(fd);
    error = size.error;
    return nullptr;
  }
  switch (format) {
    case ImageFormat::plain: {
      auto image = std::make_unique<PlainImage>(fd, size.bytes, hash_file);
      if (!image->valid()) {
        error = system_message(ENOMEM);
        return nullptr;
      }
      return image;
    }
    case ImageFormat::xz:
      return started(std::make_unique<XzImage>(fd, file_size, size.bytes, size.known, hash_file), error);
    case ImageFormat::gzip:
      return started(std::make_unique<GzipImage>(fd, file_size, size.bytes, size.known, hash_file), error);
    case ImageFormat::bzip2:
      return started(std::make_unique<Bzip2Image>(fd, file_size, size.bytes, size.known, hash_file), error);
    case ImageFormat::zstd:
      return started(std::make_unique<ZstdImage>(fd, file_size, size.bytes, size.known, hash_file), error);
    case ImageFormat::zip: {
      auto image = std::make_unique<ZipImage>(fd, file_size, size.bytes, size.known, hash_file);
      if (!image->start(error)) return nullptr;
      return image;
    }
  }
  ::close(fd);
  return nullptr;
}

}  // namespace kelvari
