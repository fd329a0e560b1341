// The gzip codec of the image reader: zlib's inflate over every member of a multi-member file
// (pigz, concatenated downloads) in turn. gzip records no usable size (its trailer holds the
// size modulo 4 GiB, of the last member only), so the table reads none.
#include <zlib.h>

#include <algorithm>
#include <cstdint>

#include "flash/image_codecs.hpp"

namespace kelvari::gzip {

namespace {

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

}  // namespace

std::unique_ptr<ImageSource> open(const ImageFile& file, const ImageSize& size, bool hash, std::string& error) {
  return started(std::make_unique<GzipImage>(file, size, hash), error);
}

}  // namespace kelvari::gzip
