// The steps of an image write as they run on the writing job's thread: free the drive (unmount
// it and its partitions, wipe its signatures), then copy the image onto it, flush it and, unless
// turned off, read it back and compare.
#pragma once

#include <functional>
#include <string>

#include "flash/image_writer.hpp"

namespace kelvari {

WriteResult run_write_job(const std::string& image, const std::string& target, const WriteOptions& options,
                          const std::function<void(const WriteProgress&)>& on_progress = {});

}  // namespace kelvari
