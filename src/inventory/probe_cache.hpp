// What the probes found out about a device, kept for a short time across rebuilds of the drive
// list: a language switch or the rebuild after an action, coming soon after the last one, shows
// a drive's kind and health at once instead of asking the drive again. An answer counts only for
// the same medium: the key is the device path and the answer is stored with the disk's identity
// (the kernel's disk sequence number, new for every medium and every loop attach), so a stick
// replaced by another on the same node is asked again.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace kelvari {

template <typename Value>
class ProbeCache {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ProbeCache(Clock::duration lifetime = std::chrono::seconds(30)) : lifetime_(lifetime) {}

  // The answer stored for the device with this identity, while it is younger than the lifetime.
  std::optional<Value> find(const std::string& device, const std::string& identity,
                            Clock::time_point now = Clock::now()) const {
    const auto found = entries_.find(device);
    if (found == entries_.end() || found->second.identity != identity) return std::nullopt;
    if (now - found->second.stored >= lifetime_) return std::nullopt;
    return found->second.value;
  }

  // asked: when the answer was asked for. An answer asked for before the one stored (a slow
  // answer overtaken by a quicker later one) does not replace it.
  void store(const std::string& device, const std::string& identity, Value value,
             Clock::time_point asked = Clock::now()) {
    const auto found = entries_.find(device);
    if (found != entries_.end() && found->second.identity == identity && found->second.stored > asked) return;
    entries_.insert_or_assign(device, Entry{identity, std::move(value), asked});
  }

  // Forgets the device (a hot-plug event named it) and every answer that has expired.
  void forget(const std::string& device, Clock::time_point now = Clock::now()) {
    entries_.erase(device);
    std::erase_if(entries_, [&](const auto& entry) { return now - entry.second.stored >= lifetime_; });
  }

 private:
  struct Entry {
    std::string identity;
    Value value;
    Clock::time_point stored;
  };
  Clock::duration lifetime_;
  std::map<std::string, Entry> entries_;
};

}  // namespace kelvari
