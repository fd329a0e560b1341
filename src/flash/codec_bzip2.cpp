// The bzip2 codec of the image reader: libbz2 over every stream of a multi-stream file (pbzip2,
// lbzip2) in turn, its failures in bzip2's own words. bzip2 records no size, so the table reads
// none.
#include <bzlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "flash/image_codecs.hpp"

namespace kelvari::bzip2 {

namespace {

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

// Holds at most one libbz2 decoder at a time: decode ends it with its stream and starts another if
// more input follows. started_ tells the destructor whether one is left to free.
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
    // Input that runs out right after a whole stream is the end of the image. An empty file gets
    // here without between_streams_ set, so it ends as truncated below.
    if (in_left_ == 0 && ended_ && between_streams_) {
      finished_ = true;
      return true;
    }
    if (in_left_ == 0 && !ended_) return true;
    if (!started_ && !start(error)) return false;
    stream_.next_in = const_cast<char*>(reinterpret_cast<const char*>(in_));
    // libbz2 counts in unsigned int, so a larger buffer is offered in part, and the rest waits for
    // a later call.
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
      // libbz2 has no reset, so the decoder is freed here; a later call starts a new one only once
      // more input is there.
      BZ2_bzDecompressEnd(&stream_);
      started_ = false;
      between_streams_ = true;
      return true;
    }
    if (ret != BZ_OK) {
      error = bzip2_message(ret);
      return false;
    }
    // When input runs short libbz2 still returns BZ_OK, so truncation is told by a lack of
    // progress: no input left, none to come and no byte written. Output that is still draining is
    // no error.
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

}  // namespace

std::unique_ptr<ImageSource> open(const ImageFile& file, const ImageSize& size, bool hash, std::string& error) {
  return started(std::make_unique<Bzip2Image>(file, size, hash), error);
}

}  // namespace kelvari::bzip2
