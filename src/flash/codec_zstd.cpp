// The zstd codec of the image reader: the size as the sum of the content sizes the frames
// declare (found by walking the frame and block headers, without decompressing), and libzstd's
// streaming decoder over every frame of the file.
#include <unistd.h>
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <cerrno>
#include <cstring>

#include "flash/image_codecs.hpp"

namespace kelvari::zstd {

namespace {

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

}  // namespace

// One frame that does not declare its size (zstd writing from a pipe) makes the size unknown.
bool read_size(const ImageFile& file, ImageSize& size) {
  const std::uint64_t compressed = file.size;
  std::uint64_t at = 0, total = 0;
  std::uint8_t header[ZSTD_FRAMEHEADERSIZE_MAX];
  std::size_t got = 0;
  const auto cut_short = [&](std::uint64_t where) {
    size.error = "Unexpected end of input at byte " + std::to_string(where);
    return false;
  };
  while (at < compressed) {
    if (!read_at(file.fd, at, header, sizeof header, got, size.error)) return false;
    if (got < 8) return cut_short(at + got);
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
      size.error = std::string(ZSTD_getErrorName(ret)) + " at byte " + std::to_string(at);
      return false;
    }
    if (ret != 0) return cut_short(at + got);
    if (frame.frameContentSize == ZSTD_CONTENTSIZE_UNKNOWN) {
      size.known = false;
      size.bytes = 0;
      return true;
    }
    total += frame.frameContentSize;
    at += frame.headerSize;
    for (bool last = false; !last;) {
      std::uint8_t block[3];
      if (!read_at(file.fd, at, block, 3, got, size.error)) return false;
      if (got < 3) return cut_short(at + got);
      const std::uint32_t bits = block[0] | block[1] << 8 | block[2] << 16;
      last = bits & 1;
      const std::uint32_t type = (bits >> 1) & 3, length = bits >> 3;
      // An RLE block stores its one byte, whatever its decoded length.
      at += 3 + (type == 1 ? 1 : length);
    }
    if (frame.checksumFlag) at += 4;
  }
  if (at != compressed) return cut_short(compressed);
  size.bytes = total;
  size.known = true;
  return true;
}

std::unique_ptr<ImageSource> open(const ImageFile& file, const ImageSize& size, bool hash, std::string& error) {
  return started(std::make_unique<ZstdImage>(file, size, hash), error);
}

}  // namespace kelvari::zstd
