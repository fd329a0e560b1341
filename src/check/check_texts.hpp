// What the check and repair windows, their confirmation and the row's buttons say, made in the
// language in force when they are shown.
#pragma once

#include <string>

#include "check/check.hpp"

namespace kelvari {

// "Prüfen" / "Check", "Reparieren" / "Repair".
std::string check_action_text(CheckMode mode);
// The button's tooltip for the row as check_offer saw it: why it cannot be clicked, or what it
// does.
std::string check_action_tooltip(CheckMode mode, const std::string& fstype, bool mounted);

std::string check_window_title(CheckMode mode, const std::string& device);
// While the checker runs.
std::string check_running_text(CheckMode mode, const std::string& device);

// The repair's confirmation.
struct RepairQuestion {
  std::string heading, detail, confirm;  // confirm: the verb of the button that goes on
};
RepairQuestion repair_question(const std::string& device, const std::string& fstype);

// What one exit status meaning says, by its tool's own description.
std::string exit_meaning_text(ExitMeaning meaning);

// The result: a heading that says clean / errors found / errors repaired / could not be
// repaired, or why nothing was checked; and the detail: each run's command and its exit status
// with what it means, and the tool's last lines.
std::string check_result_heading(const CheckResult& result);
std::string check_result_detail(const CheckResult& result);

}  // namespace kelvari
