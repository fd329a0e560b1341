// The xz codec of the image reader: the decompressed size from the index at the end of the file
// (as `xz -l` reads it), and liblzma's multi-threaded decoder, which decodes the blocks of an
// image compressed with `xz -T` in parallel. Its failures read as xz's own words.
#include <lzma.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <vector>

#include "flash/block_io.hpp"
#include "flash/image_codecs.hpp"

namespace kelvari::xz {

namespace {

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

class XzImage : public StreamImage {
 public:
  using StreamImage::StreamImage;
  ~XzImage() override { lzma_end(&stream_); }

  // The multi-threaded decoder falls back to one thread for a single-block file.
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

}  // namespace

// The decompressed size from the index of every stream in the file, which liblzma's file-info
// decoder finds by seeking from the end.
bool read_size(const ImageFile& file, ImageSize& size) {
  const int fd = file.fd;
  lzma_stream stream = LZMA_STREAM_INIT;
  lzma_index* index = nullptr;
  lzma_ret ret = lzma_file_info_decoder(&stream, &index, UINT64_MAX, file.size);
  std::vector<std::uint8_t> input(64 * 1024);
  bool ended = false;
  while (ret == LZMA_OK) {
    if (stream.avail_in == 0 && !ended) {
      const std::ptrdiff_t got = read_up_to(fd, reinterpret_cast<char*>(input.data()), input.size());
      if (got < 0) {
        size.error = system_message(errno);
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
        size.error = system_message(errno);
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
    size.error = lzma_message(ret);
    return false;
  }
  size.bytes = lzma_index_uncompressed_size(index);
  lzma_index_end(index, nullptr);
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    size.error = system_message(errno);
    return false;
  }
  return true;
}

std::unique_ptr<ImageSource> open(const ImageFile& file, const ImageSize& size, bool hash, std::string& error) {
  return started(std::make_unique<XzImage>(file, size, hash), error);
}

}  // namespace kelvari::xz
