// Writing a kernel's list of block devices in a test, one device a line:
//   Dev("sda1", "8:1").of("sda").size(2048)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "inventory/block_sysfs.hpp"

namespace kelvari::test {

// Each setter writes one field and returns the same object, so calls chain in any order and a
// repeated one overwrites the earlier value. A chain started on a temporary yields a reference
// that dies with the full expression, so copy the entry out rather than keep the reference.
struct Dev : BlockEntry {
  Dev(const std::string& device_name, const std::string& device_number) {
    name = device_name;
    number = device_number;
  }
  Dev& of(const std::string& whole_disk) { return set(disk, whole_disk); }
  Dev& size(std::uint64_t sector_count) { return set(sectors, sector_count); }
  Dev& on(const std::vector<std::string>& below) { return set(slaves, below); }
  Dev& held_by(const std::vector<std::string>& above) { return set(holders, above); }
  Dev& file(const std::string& backing) { return set(backing_file, backing); }
  Dev& mapper(const std::string& mapped_name) { return set(mapper_name, mapped_name); }
  Dev& hide() { return set(hidden, true); }
  Dev& medium(const std::string& disk_sequence) { return set(sequence, disk_sequence); }

 private:
  // Field and value types are deduced separately, so the value only has to be assignable to the
  // field.
  template <typename T, typename V>
  Dev& set(T& field, const V& value) {
    field = value;
    return *this;
  }
};

}  // namespace kelvari::test
