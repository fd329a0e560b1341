// The SMART queries behind the rows of one drive list: each distinct disk is asked once per
// rebuild, however many of its partitions have rows. The queries run on the probe pool, off the
// interface thread; each answer is handed to the list on the interface thread as it comes.
// Answers of the last half minute are given at once instead, so a rebuild soon after the last
// one (a language switch, an action's rebuild) asks no drive again. A rebuild starts a new
// round: whatever the last round still had to answer is not shown any more (it is kept for the
// next rebuild, unless the disk has been asked again since).
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "inventory/block_sysfs.hpp"
#include "inventory/probe_cache.hpp"
#include "inventory/probe_pool.hpp"
#include "inventory/probes.hpp"

namespace kelvari {

class DriveProbes {
 public:
  using HealthAnswer = std::function<void(const std::string& device, Health health)>;

  explicit DriveProbes(HealthAnswer on_health, unsigned workers = ProbePool::default_workers(),
                       std::chrono::steady_clock::duration kept = std::chrono::seconds(30));

  // A new round for the devices of a new list (as the list names them); block_devices is the
  // kernel's list of the same rebuild, which names each device's disk and its medium. Answers
  // still known are given before this returns.
  void start(const std::vector<std::string>& devices, const std::vector<BlockEntry>& block_devices);
  // The same round for a list whose rows partly stayed (after a hot-plug event): the queries
  // under way go on for the disks still listed with the same medium, and only what is new is
  // asked. An answer reaches the rows that the disk has in the list when it comes.
  void update(const std::vector<std::string>& devices, const std::vector<BlockEntry>& block_devices);

  // A hot-plug event named the device (its name below /dev): nothing known about it counts any
  // more, nor about its disk as block_devices names it. Reads nothing: sysfs can keep a reader
  // waiting while a device is busy, and this runs on the interface thread.
  void forget(const std::string& name, const std::vector<BlockEntry>& block_devices = {});

  // Called on the interface thread once the round has no answer left to give.
  void on_round_done(std::function<void()> done) { on_done_ = std::move(done); }
  // The answers of this round still to come.
  std::size_t pending() const { return pool_.pending(); }
  unsigned workers() const { return pool_.workers(); }

 private:
  void answered();

  HealthAnswer on_health_;
  std::function<void()> on_done_;
  // The round's disks: the devices each has in the list and the medium it was asked for.
  std::map<std::string, std::vector<std::string>> rows_of_disk_;
  std::map<std::string, std::string> medium_of_disk_;
  std::set<std::pair<std::string, std::string>> asked_;  // (disk, medium) asked in this round
  std::map<std::string, std::chrono::steady_clock::time_point> last_asked_;  // by disk, any round
  ProbeCache<Health> health_;
  ProbePool pool_;
};

}  // namespace kelvari
