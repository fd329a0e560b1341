// A disk image read as the bytes that end up on the drive: a plain image (.iso, .img, .raw) as
// it is, an xz-compressed one (.img.xz, as Void ships its ARM images) decompressed by liblzma
// while it is read. Its size is known before the first byte is read (for xz from the index at
// the end of the file, as `xz -l` reads it), so a write can be measured and checked against the
// drive before anything is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kelvari {

// Whether the image is decompressed on the way: its name ends in ".xz" (in any case).
bool is_xz_image(const std::string& path);

struct ImageSize {
  std::uint64_t bytes = 0;
  // Empty when the size is known; otherwise why not (the system's or the decompressor's message).
  std::string error;
  bool ok() const { return error.empty(); }
};

// How many bytes the image puts onto the drive.
ImageSize image_size(const std::string& path);

class ImageSource {
 public:
  // Opens the image and learns its size; nullptr with `error` set when it cannot.
  static std::unique_ptr<ImageSource> open(const std::string& path, std::string& error);
  virtual ~ImageSource() = default;
  ImageSource(const ImageSource&) = delete;
  ImageSource& operator=(const ImageSource&) = delete;

  // The bytes that go onto the drive.
  std::uint64_t size() const { return size_; }

  // Fills `buffer` with the next bytes and returns their count: fewer than `capacity` only at
  // the end, and 0 only once size() bytes were read. Returns -1 and sets `error` when the image
  // cannot be read or decompressed, or when it ends before or goes on after the size it
  // announced.
  virtual std::ptrdiff_t read(char* buffer, std::size_t capacity, std::string& error) = 0;

 protected:
  ImageSource() = default;
  std::uint64_t size_ = 0;
};

}  // namespace kelvari
