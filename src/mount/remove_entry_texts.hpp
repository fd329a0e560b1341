// What Remove Entry says, made in the language in force when shown: the row's button, the
// confirmation that names the lines, and the result.
#pragma once

#include <string>
#include <vector>

#include "mount/remove_entry.hpp"

namespace kelvari {

std::string remove_entry_button_text();  // "Eintrag entfernen" / "Remove Entry"

struct EntryQuestion {
  std::string heading, detail, confirm;  // confirm: the verb of the button that goes on
};
EntryQuestion remove_entry_question(const std::string& device, const std::vector<std::string>& lines);

std::string remove_entry_heading(const RemoveEntryResult& result);
std::string remove_entry_detail(const std::string& device, const RemoveEntryResult& result);

}  // namespace kelvari
