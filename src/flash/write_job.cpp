#include "flash/write_job.hpp"

#include "flash/image_source.hpp"
#include "flash/write_target.hpp"

namespace kelvari {

WriteResult run_write_job(const std::string& image, const std::string& target, const WriteOptions& options,
                          const std::function<void(const WriteProgress&)>& on_progress) {
  // An image that cannot be read (a truncated download) leaves the drive as it was.
  const ImageSize size = image_size(image);
  if (!size.ok()) return WriteResult{WriteResult::Failure::image, 0, size.error};
  release_drive(target);
  return write_image(image, target, options, on_progress);
}

}  // namespace kelvari
