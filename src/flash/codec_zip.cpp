// The zip codec of the image reader: a zip is an image when it holds exactly one file (folders
// aside). Its size comes from the central directory (libarchive's seeking reader); its bytes
// from libarchive's streaming reader, fed through SourceFile, so that the checksum of the zip as
// downloaded comes from the same reads.
#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>

#include "flash/image_codecs.hpp"

namespace kelvari::zip {

namespace {

// Owns one libarchive reader and frees it on every return path, of which read_size has several.
struct ArchiveHandle {
  archive* handle = archive_read_new();
  ~ArchiveHandle() { archive_read_free(handle); }
};

class ZipImage : public ImageSource {
 public:
  ZipImage(const ImageFile& file, const ImageSize& size, bool hash) : file_(file.fd, hash) {
    size_ = size.bytes;
    size_known_ = size.known;
    compressed_ = true;
    file_size_ = file.size;
  }

  bool start(std::string& error) {
    if (!file_.valid()) {
      error = system_message(ENOMEM);
      return false;
    }
    archive_read_support_format_zip_streamable(zip_.handle);
    // The address of this object goes to libarchive as the callback's data, so the object must not
    // move afterwards; open builds it on the heap. pull can run within this very call, which is
    // why file_ is checked first.
    if (archive_read_open(zip_.handle, this, nullptr, &ZipImage::pull, nullptr) != ARCHIVE_OK) return fail(error);
    archive_entry* entry = nullptr;
    for (;;) {
      const int ret = archive_read_next_header(zip_.handle, &entry);
      // A warning still leaves a usable entry. The end of the archive lands in fail too, since no
      // regular file was met by then.
      if (ret != ARCHIVE_OK && ret != ARCHIVE_WARN) return fail(error);
      if (archive_entry_filetype(entry) == AE_IFREG) return true;
    }
  }

  std::uint64_t file_position() const override {
    // Filter -1 is the one nearest the source, so this counts bytes of the zip, not of the image;
    // a negative result becomes 0 before the unsigned cast.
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
    // A known size has to be met exactly: with 1000 in the directory, byte 1001 fails at once, and
    // an end after 900 fails too. The end shows only when libarchive returns 0, so a read that
    // fills the buffer leaves the test for shortness to the next one.
    if (size_known_ && (position_ > size_ || (finished_ && position_ < size_))) {
      error = "the image holds other than the zip's directory says";
      return -1;
    }
    return static_cast<std::ptrdiff_t>(done);
  }

  std::string file_sha256(std::string& error) override { return file_.finish_hash(error); }
  bool waited_for_hash() const override { return file_.waited_for_hash(); }

 private:
  static la_ssize_t pull(archive* handle, void* self, const void** data) {
    auto* image = static_cast<ZipImage*>(self);
    const char* bytes = nullptr;
    const std::ptrdiff_t got = image->file_.next(bytes, input_piece, image->read_error_);
    if (got < 0) {
      // Handing the message to libarchive lets fail bring it back as the archive's error text.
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

  // Declared before zip_ and so destroyed after it: the archive reads through this file.
  SourceFile file_;
  ArchiveHandle zip_;
  std::string read_error_;
  std::uint64_t position_ = 0;
  bool finished_ = false;
};

}  // namespace

// The one file the zip holds, from its central directory. A zip of several files is not an image.
bool read_size(const ImageFile& file, ImageSize& size) {
  // Opened by path, apart from file.fd, so the offset that the streaming reader starts from is not
  // moved.
  ArchiveHandle zip;
  archive_read_support_format_zip_seekable(zip.handle);
  if (archive_read_open_filename(zip.handle, file.path.c_str(), 64 * 1024) != ARCHIVE_OK) {
    size.error = archive_error_string(zip.handle) ? archive_error_string(zip.handle) : "cannot open the zip archive";
    return false;
  }
  int files = 0;
  archive_entry* entry = nullptr;
  int ret = ARCHIVE_OK;
  while ((ret = archive_read_next_header(zip.handle, &entry)) == ARCHIVE_OK || ret == ARCHIVE_WARN) {
    if (archive_entry_filetype(entry) != AE_IFREG) continue;
    ++files;
    // Each regular file overwrites the size, which counts only when the total is one. An entry
    // without a recorded size gives known as false, and ZipImage::read then compares nothing.
    size.known = archive_entry_size_is_set(entry);
    size.bytes = size.known ? static_cast<std::uint64_t>(archive_entry_size(entry)) : 0;
  }
  if (ret != ARCHIVE_EOF) {
    size.error = archive_error_string(zip.handle) ? archive_error_string(zip.handle) : "the zip archive is damaged";
    return false;
  }
  if (files != 1) {
    size.error = "the zip archive holds " + std::to_string(files) + " files, not one image";
    return false;
  }
  return true;
}

std::unique_ptr<ImageSource> open(const ImageFile& file, const ImageSize& size, bool hash, std::string& error) {
  auto image = std::make_unique<ZipImage>(file, size, hash);
  if (!image->start(error)) return nullptr;
  return image;
}

}  // namespace kelvari::zip
