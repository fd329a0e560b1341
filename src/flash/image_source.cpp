// The image reader's common part: the table of formats, the plain image, the stream that every
// decompressor of one (xz, gzip, bzip2, zstd) reads through, and opening an image by its row.
#include "flash/image_source.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/strings.hpp"
#include "flash/block_io.hpp"
#include "flash/image_codecs.hpp"
#include "flash/source_file.hpp"

namespace kelvari {

namespace {

// Returns -1 with error set on failure. The caller gets a bare descriptor and has to close it or
// hand it on: image_size wraps it, ImageSource::open passes it to the format's decoder.
int open_image(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) error = system_message(errno);
  return fd;
}

// The end of the file: its size for a regular file, and also for a block device.
bool file_size_of(int fd, std::uint64_t& size, std::string& error) {
  // Seeking to the end gives a length for a block device too, where the size from fstat is 0. The
  // second seek matters as much: ImageFile promises its reader a descriptor at the start of the
  // file.
  const off_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
    error = system_message(errno);
    return false;
  }
  size = static_cast<std::uint64_t>(end);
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
    // Asks for no more than is left of the size measured at opening, so a file that grows
    // meanwhile is still read only up to that size. The subtraction is unsigned and relies on the
    // position never passing size_.
    const std::size_t wanted = static_cast<std::size_t>(
        std::min<std::uint64_t>({capacity, file_.chunk_size(), size_ - file_.position()}));
    if (wanted == 0) return 0;
    // Fewer bytes than wanted are the rest of a chunk read ahead, or the last ones before the
    // file's end, which the next call then finds.
    const std::ptrdiff_t got = file_.next(data, wanted, error);
    if (got < 0) return -1;
    // Bytes were still due here, so an end of file means the file has shrunk since it was
    // measured; the regular end returned 0 above.
    if (got == 0) {
      error = "the image ends before its size (it changed while it was read)";
      return -1;
    }
    return got;
  }

  void read_ahead_for_hash() override { file_.read_ahead_for_hash(); }

  // read_view may return less than asked in the middle of the image, while read promises a full
  // buffer until the end, hence the loop. An error after some pieces were copied still returns -1,
  // and their count is lost.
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
  bool waited_for_hash() const override { return file_.waited_for_hash(); }

 private:
  SourceFile file_;
};

// The row of the compression the name ends in, or nullptr.
const ImageFormatRow* compression_of(const std::string& name) {
  // Only the name decides, never the content. The plain row is skipped, so "void.img" gives
  // nullptr and "void.img.xz" the xz row.
  for (const ImageFormatRow& row : image_formats()) {
    if (!row.compressed) continue;
    for (const std::string& ending : row.endings)
      if (ends_with_ignoring_case(name, "." + ending)) return &row;
  }
  return nullptr;
}

const ImageFormatRow& row_of(const std::string& path) {
  const ImageFormatRow* row = compression_of(path);
  return row ? *row : image_formats().front();
}

}  // namespace

namespace plain {

bool read_size(const ImageFile& file, ImageSize& size) {
  size.bytes = file.size;
  return true;
}

// The descriptor belongs to the image from here on, so the failing path does not close it.
std::unique_ptr<ImageSource> open(const ImageFile& file, const ImageSize& size, bool hash, std::string& error) {
  auto image = std::make_unique<PlainImage>(file.fd, size.bytes, hash);
  if (!image->valid()) {
    error = system_message(ENOMEM);
    return nullptr;
  }
  return image;
}

}  // namespace plain

// An unknown size is no failure: it returns true and leaves error empty, and known = false
// switches off both size checks in StreamImage::read.
bool size_not_recorded(const ImageFile&, ImageSize& size) {
  size.known = false;
  size.bytes = 0;
  return true;
}

// Built on the first call and kept until the program ends, so pointers and references to its rows
// stay valid. The plain row must stay first: row_of, image_format_name and image_name_suffixes
// take it with front().
const std::vector<ImageFormatRow>& image_formats() {
  static const std::vector<ImageFormatRow> table = {
      {ImageFormat::plain, "", {"iso", "img", "raw"}, false, false, plain::read_size, plain::open},
      {ImageFormat::xz, "xz", {"xz"}, true, false, xz::read_size, xz::open},
      {ImageFormat::gzip, "gzip", {"gz"}, true, false, size_not_recorded, gzip::open},
      {ImageFormat::bzip2, "bzip2", {"bz2"}, true, false, size_not_recorded, bzip2::open},
      {ImageFormat::zstd, "zstd", {"zst"}, true, false, zstd::read_size, zstd::open},
      {ImageFormat::zip, "zip", {"zip"}, true, true, zip::read_size, zip::open},
  };
  return table;
}

ImageFormat image_format(const std::string& path) { return row_of(path).format; }

const std::string& image_format_name(ImageFormat format) {
  for (const ImageFormatRow& row : image_formats())
    if (row.format == format) return row.name;
  return image_formats().front().name;
}

// Takes off the last ending only: "void.img.xz" has 11 characters, less 2 for "xz" and 1 for the
// dot leaves the 8 of "void.img". A bare ".xz" gives an empty name.
std::string decompressed_name(const std::string& name) {
  const ImageFormatRow* row = compression_of(name);
  if (!row) return {};
  for (const std::string& ending : row->endings)
    if (name.size() > ending.size() + 1 && ends_with_ignoring_case(name, "." + ending))
      return name.substr(0, name.size() - ending.size() - 1);
  return {};
}

// With three image endings and five compressions this gives 3 * (1 + 5) names and then "zip", 19
// in all, without leading dots.
std::vector<std::string> image_name_suffixes() {
  std::vector<std::string> suffixes;
  const ImageFormatRow& plain_row = image_formats().front();
  for (const std::string& image : plain_row.endings) {
    suffixes.push_back(image);
    for (const ImageFormatRow& row : image_formats())
      if (row.compressed)
        for (const std::string& ending : row.endings) suffixes.push_back(image + "." + ending);
  }
  for (const ImageFormatRow& row : image_formats())
    if (row.alone_names_an_image) suffixes.insert(suffixes.end(), row.endings.begin(), row.endings.end());
  return suffixes;
}

ImageSize image_size(const std::string& path) {
  ImageSize result;
  const FileDescriptor file(open_image(path, result.error));
  if (file.get() < 0) return result;
  std::uint64_t file_size = 0;
  if (!file_size_of(file.get(), file_size, result.error)) return result;
  // The returned bool can be dropped because a failure also sets result.error, which ok() tests.
  row_of(path).read_size(ImageFile{path, file.get(), file_size}, result);
  return result;
}

// Closes the descriptor itself only while learning the size fails. Once row.open is called the
// decoder owns it, even if it returns nullptr, and closing it here would close it twice.
std::unique_ptr<ImageSource> ImageSource::open(const std::string& path, std::string& error, bool hash_file) {
  const int fd = open_image(path, error);
  if (fd < 0) return nullptr;
  const ImageFormatRow& row = row_of(path);
  ImageSize size;
  std::uint64_t file_size = 0;
  if (!file_size_of(fd, file_size, size.error) || !row.read_size(ImageFile{path, fd, file_size}, size)) {
    ::close(fd);
    error = size.error;
    return nullptr;
  }
  return row.open(ImageFile{path, fd, file_size}, size, hash_file, error);
}

StreamImage::StreamImage(const ImageFile& file, const ImageSize& size, bool hash) : file_(file.fd, hash) {
  size_ = size.bytes;
  size_known_ = size.known;
  compressed_ = true;
  file_size_ = file.size;
}

std::ptrdiff_t StreamImage::read(char* buffer, std::size_t capacity, std::string& error) {
  auto* out = reinterpret_cast<std::uint8_t*>(buffer);
  std::size_t out_left = capacity;
  while (out_left > 0 && !finished_) {
    if (in_left_ == 0 && !ended_) {
      const char* data = nullptr;
      const std::ptrdiff_t got = file_.next(data, input_piece, error);
      if (got < 0) return -1;
      // Decoding goes on after the file's end with no input, since a decoder may still hold output
      // to give.
      ended_ = got == 0;
      in_ = reinterpret_cast<const std::uint8_t*>(data);
      in_left_ = static_cast<std::size_t>(got);
    }
    // Both counts are needed to tell a stall from progress: a call that used up the last input
    // without output gets another round, and only one that starts with nothing and yields nothing
    // counts as cut short.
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
  // A stream that ends just as the buffer fills is caught one call later. With 100 bytes announced
  // and 96 decoded into a buffer of 96, this call returns 96; the next skips the loop, gets 0 and
  // fails here.
  if (size_known_ && finished_ && got < capacity && position_ < size_) {
    error = "the image holds less than its header says";
    return -1;
  }
  return static_cast<std::ptrdiff_t>(got);
}

}  // namespace kelvari
