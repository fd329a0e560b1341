// Inside the image reader: what its codecs share, and each codec's two entries that the table of
// formats (image_source.cpp) names, its size reader and its decoder. A codec lives in a file of
// its own (codec_xz.cpp, codec_gzip.cpp, codec_bzip2.cpp, codec_zstd.cpp, codec_zip.cpp); only
// the reader includes this header.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/strings.hpp"
#include "flash/image_source.hpp"
#include "flash/source_file.hpp"

namespace kelvari {

// Compressed input is handed to the decoders in pieces of this size.
constexpr std::size_t input_piece = 1 << 20;

// A stream of compressed input decoded into the caller's buffer. The subclass decodes from
// in_ into the output; this class refills the input, counts, and holds the stream to the size
// its format announced.
class StreamImage : public ImageSource {
 public:
  StreamImage(const ImageFile& file, const ImageSize& size, bool hash);
  bool valid() const { return file_.valid(); }

  std::uint64_t file_position() const override { return file_.position() - in_left_; }
  std::ptrdiff_t read(char* buffer, std::size_t capacity, std::string& error) override;
  std::string file_sha256(std::string& error) override { return file_.finish_hash(error); }
  bool waited_for_hash() const override { return file_.waited_for_hash(); }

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

// The decoder once its library has started it (Image::start(error)), or nullptr with error set.
template <typename Image>
std::unique_ptr<ImageSource> started(std::unique_ptr<Image> image, std::string& error) {
  if (!image->valid()) {
    error = system_message(ENOMEM);
    return nullptr;
  }
  if (!image->start(error)) return nullptr;
  return image;
}

// The size reader of a format that records none (gzip, bzip2).
bool size_not_recorded(const ImageFile& file, ImageSize& size);

namespace plain {
bool read_size(const ImageFile& file, ImageSize& size);
std::unique_ptr<ImageSource> open(const ImageFile& file, const ImageSize& size, bool hash, std::string& error);
}  // namespace plain

namespace xz {
bool read_size(const ImageFile& file, ImageSize& size);
std::unique_ptr<ImageSource> open(const ImageFile& file, const ImageSize& size, bool hash, std::string& error);
}  // namespace xz

namespace gzip {
std::unique_ptr<ImageSource> open(const ImageFile& file, const ImageSize& size, bool hash, std::string& error);
}  // namespace gzip

namespace bzip2 {
std::unique_ptr<ImageSource> open(const ImageFile& file, const ImageSize& size, bool hash, std::string& error);
}  // namespace bzip2

namespace zstd {
bool read_size(const ImageFile& file, ImageSize& size);
std::unique_ptr<ImageSource> open(const ImageFile& file, const ImageSize& size, bool hash, std::string& error);
}  // namespace zstd

namespace zip {
bool read_size(const ImageFile& file, ImageSize& size);
std::unique_ptr<ImageSource> open(const ImageFile& file, const ImageSize& size, bool hash, std::string& error);
}  // namespace zip

}  // namespace kelvari
