// A disk image read as the bytes that end up on the drive: a plain image (.iso, .img, .raw) as
// it is, a compressed one decompressed while it is read: .xz (as Void ships its ARM images,
// with liblzma's multi-threaded decoder), .gz, .bz2, .zst, and a .zip that holds one image.
// Where the format records the decompressed size (the xz index, which `xz -l` reads; the
// content size of each zstd frame; a zip's central directory) it is known before the first byte
// is read, so a write can be measured and checked against the drive before anything is written.
// gzip's trailer holds the size modulo 4 GiB, and of the last member only, and bzip2 records
// none: for those the size is unknown until the end.
//
// The file's own bytes (before decompression) can be hashed while they are read, for a checksum
// file that names the file as it was downloaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kelvari {

enum class ImageFormat { plain, xz, gzip, bzip2, zstd, zip };

// By the name's ending, in any case: .xz, .gz, .bz2, .zst, .zip; anything else is plain.
ImageFormat image_format(const std::string& path);
bool is_xz_image(const std::string& path);

struct ImageSize {
  std::uint64_t bytes = 0;
  // Empty when the size could be learned or is unknown by the format; otherwise why not (the
  // system's or the decompressor's message).
  std::string error;
  // False for a format that does not record its size (gzip, bzip2, a zstd frame without it):
  // bytes is then 0, and whether the image fits shows only during the write.
  bool known = true;
  bool ok() const { return error.empty(); }
};

// How many bytes the image puts onto the drive.
ImageSize image_size(const std::string& path);

class ImageSource {
 public:
  // Opens the image and learns its size; nullptr with `error` set when it cannot. With
  // hash_file, the file's bytes are hashed as they are read (see file_sha256).
  static std::unique_ptr<ImageSource> open(const std::string& path, std::string& error, bool hash_file = false);
  virtual ~ImageSource() = default;
  ImageSource(const ImageSource&) = delete;
  ImageSource& operator=(const ImageSource&) = delete;

  // The bytes that go onto the drive, when size_known().
  std::uint64_t size() const { return size_; }
  bool size_known() const { return size_known_; }
  bool compressed() const { return compressed_; }
  // The file's own size, and how much of it was used so far: the progress of a write whose
  // decompressed size is unknown.
  std::uint64_t file_size() const { return file_size_; }
  virtual std::uint64_t file_position() const = 0;

  // Fills `buffer` with the next bytes and returns their count: fewer than `capacity` only at
  // the end, and 0 only at the end (once size() bytes were read, where it is known). Returns -1
  // and sets `error` when the image cannot be read or decompressed, or when it ends before or
  // goes on after the size it announced.
  virtual std::ptrdiff_t read(char* buffer, std::size_t capacity, std::string& error) = 0;

  // The same, but the bytes may be left in a buffer of the source's own (aligned for direct
  // I/O), which `data` then points to until the next call; otherwise `data` is `buffer`. A
  // plain image is then written from the chunk it was read into, without a copy.
  virtual std::ptrdiff_t read_view(char* buffer, std::size_t capacity, const char*& data, std::string& error) {
    data = buffer;
    return read(buffer, capacity, error);
  }

  // After the last byte: reads the rest of the file and returns the SHA-256 of the whole file in
  // lower-case hex; empty with error set when the file was not opened for it or cannot be read.
  virtual std::string file_sha256(std::string& error) = 0;

 protected:
  ImageSource() = default;
  std::uint64_t size_ = 0;
  bool size_known_ = true;
  bool compressed_ = false;
  std::uint64_t file_size_ = 0;
};

}  // namespace kelvari
