// A disk image read as the bytes that end up on the drive: a plain image (.iso, .img, .raw) as
// it is, a compressed one decompressed while it is read: .xz (as Void ships its ARM images,
// with liblzma's multi-threaded decoder), .gz, .bz2, .zst, and a .zip that holds one image.
// Where the format records the decompressed size (the xz index, which `xz -l` reads; the
// content size of each zstd frame; a zip's central directory) it is known before the first byte
// is read, so a write can be measured and checked against the drive before anything is written.
// gzip's trailer holds the size modulo 4 GiB, and of the last member only, and bzip2 records
// none: for those the size is unknown until the end.
//
// Every format is one row of one table (image_formats()): the name's endings that pick it, how
// its size is learned and its decoder (one codec file each, codec_*.cpp). The reader, the
// checksum lookup (the decompressed image's name) and the file chooser (which names are images)
// all derive from it, so a new format is one row and its codec file.
//
// The file's own bytes (before decompression) can be hashed while they are read, for a checksum
// file that names the file as it was downloaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelvari {

enum class ImageFormat { plain, xz, gzip, bzip2, zstd, zip };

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

  // Whether the last read had to wait for the file's hash (see SourceFile::waited_for_hash).
  virtual bool waited_for_hash() const = 0;

  // Where the file's bytes are hashed as they are read: reads and hands the first of them to
  // the hasher now, before the first read (see SourceFile::read_ahead_for_hash). A plain image's
  // write waits for its hash; a compressed one's for its decompressor, so only a plain image
  // does anything here.
  virtual void read_ahead_for_hash() {}

 protected:
  ImageSource() = default;
  std::uint64_t size_ = 0;
  bool size_known_ = true;
  bool compressed_ = false;
  std::uint64_t file_size_ = 0;
};

// An image file opened for reading, as a codec is handed it.
struct ImageFile {
  const std::string& path;
  int fd;              // at the start of the file
  std::uint64_t size;  // of the file itself
};

// One row of the table of formats.
struct ImageFormatRow {
  ImageFormat format;
  std::string name;  // the compression's name ("xz", "zstd"), as the record of a write gives it; empty for plain
  // The name's endings, lower case and without the dot. A compression's ending follows the
  // image's own ("void.img.xz"); the plain row's are the images' own endings, which the file
  // chooser offers (any name that ends in no compression's ending is read as a plain image).
  std::vector<std::string> endings;
  bool compressed = false;
  // The compression's ending alone names an image too: a zip named for what it holds
  // ("void-live.zip").
  bool alone_names_an_image = false;
  // Learns how many bytes the image puts onto the drive into size (known = false where the
  // format records none); false with size.error set when the file is damaged.
  bool (*read_size)(const ImageFile& file, ImageSize& size) = nullptr;
  // The decoder, which takes over file.fd (also when it fails); nullptr with error set.
  std::unique_ptr<ImageSource> (*open)(const ImageFile& file, const ImageSize& size, bool hash,
                                       std::string& error) = nullptr;
};

// Every format the writer reads, the plain image first.
const std::vector<ImageFormatRow>& image_formats();

// The compression's name, as its row gives it; empty for a plain image.
const std::string& image_format_name(ImageFormat format);

// By the name's ending, in any case ("VOID.IMG.XZ"); a name that ends in no compression's
// ending is a plain image.
ImageFormat image_format(const std::string& path);

// The name without its compression's ending ("void.img" for "void.img.xz"): what a checksum
// file calls the decompressed image. Empty for a name without one.
std::string decompressed_name(const std::string& name);

// The endings of every name the writer takes for an image, for a file chooser: each plain
// image's ending alone and followed by each compression's ("iso", "iso.xz", …), and the
// compressions whose ending alone names one ("zip").
std::vector<std::string> image_name_suffixes();

// How many bytes the image puts onto the drive.
ImageSize image_size(const std::string& path);

}  // namespace kelvari
