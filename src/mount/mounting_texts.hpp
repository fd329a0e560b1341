// What Apply says, made in the language in force when shown: the button, the steps of its
// record, and its result: an alert for each row refused before it was mounted, and one result
// for what was mounted or failed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/texts.hpp"
#include "inventory/fresh_probe.hpp"
#include "mount/mounting.hpp"

namespace kelvari {

// "Ausgewählte Laufwerke mounten & fstab ergänzen" / "Mount selected drives & update fstab".
std::string apply_button_text();

// The step that reads the device again, and what it holds now against the type and UUID the list
// showed.
Text reread_step(const std::string& device);
Text reread_meaning(const std::string& listed_type, const std::string& listed_uuid, const std::optional<DeviceTags>& now);

struct ShownText {
  std::string heading, detail;
};

struct ApplyReport {
  // A row refused before it was mounted (no UUID, a target that holds something, a device that
  // changed), or nothing ticked at all: an alert each.
  std::vector<ShownText> refusals;
  // When a row was mounted or failed: success only when every row tried is mounted and entered.
  std::optional<ShownText> summary;
  bool failed = false;
};
ApplyReport apply_report(const std::vector<MountRequest>& requests, const ApplyResult& result);

}  // namespace kelvari
