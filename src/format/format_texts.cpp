#include "format/format_texts.hpp"

#include <glib.h>

#include <cstdio>
#include <memory>

#include "core/sizes.hpp"

#include "core/texts.hpp"
#include "inventory/identity.hpp"

namespace kelvari {

namespace {

std::string code_point_text(char32_t code_point) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code_point));
  return text;
}

// "* ? . , ; : / \ | + = < > [ ] \""
std::string spaced(std::string_view characters) {
  std::string text;
  for (const char c : characters) {
    if (!text.empty()) text += ' ';
    text += c;
  }
  return text;
}

std::string step_name(FormatStep step) {
  switch (step) {
    case FormatStep::check:
      return _("checking");
    case FormatStep::install_tools:
      return _("installing the tools");
    case FormatStep::secure_erase:
      return _("overwriting with random data");
    case FormatStep::partition_table:
      return _("writing the new partition table");
    case FormatStep::create_filesystem:
      break;
  }
  return _("creating the filesystem");
}

}  // namespace

std::string label_problem_text(const Filesystem& filesystem, const LabelCheck& check) {
  const std::string name(filesystem.name);
  const LabelRule& rule = filesystem.label;
  const std::string max = std::to_string(rule.max);
  switch (check.problem) {
    case LabelCheck::Problem::none:
      return {};
    case LabelCheck::Problem::character:
      if (g_unichar_iscntrl(check.code_point))
        return fill(_("The label contains a control character ({1}); a label holds only printable characters."), {code_point_text(check.code_point)});
      if (rule.spelled_in_ascii) {
        const std::string refused = spaced(rule.refused);
        return fill(_("{1} labels cannot hold \"{2}\". {1} labels hold ASCII letters, digits, spaces and punctuation except {3}; umlauts are written out (Ä as AE)."), {name, check.character, refused});
      }
      return fill(_("{1} labels cannot hold \"{2}\"."), {name, check.character});
    case LabelCheck::Problem::leading_space:
      return fill(_("{1} labels cannot begin with a space."), {name});
    case LabelCheck::Problem::too_long: {
      const std::string length = std::to_string(check.length);
      if (rule.unit == LabelUnit::utf16_units)
        return fill(_("{1} labels hold at most {2} characters; this one has {3} (an emoji counts twice)."), {name, max, length});
      return fill(_("{1} labels hold at most {2} bytes; this one has {3} (ä, ö, ü and ß take two bytes each)."), {name, max, length});
    }
    case LabelCheck::Problem::means_no_label: {
      const std::string reserved(rule.means_no_label);
      return fill(_("\"{1}\" is how {2} marks a volume without a label; leave the field empty for that."), {reserved, name});
    }
  }
  return {};
}

std::string label_written_text(const std::string& written) {
  return _("Will be written as: ") + written;
}

AlertText refusal_text(const FormatChoices& choices, const Refusal& refusal) {
  const std::string& device = choices.device;
  const Filesystem* filesystem = find_filesystem(choices.type);
  switch (refusal.reason) {
    case Refusal::Reason::none:
      return {};
    case Refusal::Reason::unknown_type:
      return {_("Unknown filesystem"), choices.type};
    case Refusal::Reason::not_a_block_device:
      return {_("Not a drive"),
              fill(_("{1} is no block device (any more). Nothing was changed."), {device})};
    case Refusal::Reason::label:
      return {_("The label cannot be used"),
              label_problem_text(*filesystem, refusal.label)};
    case Refusal::Reason::too_small: {
      const std::string name(filesystem->name);
      const std::string has = size_text(refusal.device_bytes);
      const std::string needs = size_text(refusal.needed_bytes);
      return {_("Device too small"),
              choices.new_table
                  ? fill(_("{1} holds {2}; {3} with a new partition table needs at least {4}."), {device, has, name, needs})
                  : fill(_("{1} holds {2}; {3} needs at least {4}."), {device, has, name, needs})};
    }
    case Refusal::Reason::table_on_a_partition:
      return {_("No partition table on a partition"),
              fill(_("{1} is a partition; a new partition table belongs on a whole disk."), {device})};
  }
  return {};
}

std::string format_progress_title(const std::string& device) {
  return _("Formatting ") + device;
}

std::string format_step_text(const Filesystem& filesystem, const FormatProgress& progress) {
  switch (progress.step) {
    case FormatStep::check:
      return _("Checking…");
    case FormatStep::install_tools:
      return install_progress_text(
          progress.waiting_for_database ? InstallProgress::waiting_for_database : InstallProgress::installing,
          filesystem.package);
    case FormatStep::secure_erase:
      // The bar shows how far.
      return _("Overwriting with random data…");
    case FormatStep::partition_table:
      return _("Writing a new partition table…");
    case FormatStep::create_filesystem:
      break;
  }
  const std::string name(filesystem.name);
  return fill(_("Creating the filesystem ({1})…"), {name});
}

AlertText drive_changed_format_text(const std::string& device) {
  return {_("Warning"), drive_changed_text(device) + " " +
                                        _("Nothing was formatted; the list has been read again.")};
}

AlertText format_success_text(const FormatChoices& choices, const FormatOutcome& outcome) {
  const Filesystem* filesystem = find_filesystem(choices.type);
  const std::string name = filesystem ? std::string(filesystem->name) : choices.type;
  const std::string& device = choices.device;
  const std::string& label = outcome.label;
  std::string detail =
      choices.new_table
          ? (label.empty() ? fill(_("{1} has a new GPT partition table; its partition {2} is formatted as {3}, without a label."), {device, outcome.target, name})
                           : fill(_("{1} has a new GPT partition table; its partition {2} is formatted as {3} with the label \"{4}\"."), {device, outcome.target, name, label}))
          : (label.empty() ? fill(_("{1} is now formatted as {2}, without a label."), {device, name})
                           : fill(_("{1} is now formatted as {2} with the label \"{3}\"."), {device, name, label}));
  if (choices.secure_erase)
    detail += _(" It was overwritten with random data first.");
  return {_("Format complete"), detail};
}

AlertText format_failure_text(const FormatChoices& choices, const FormatOutcome& outcome) {
  if (outcome.refusal) return refusal_text(choices, outcome.refusal);
  const std::string heading = _("Format failed");
  const std::string& device = choices.device;
  if (outcome.step == FormatStep::check)
    return {heading, fill(_("{1}: the format could not be started. Nothing was erased."), {device})};
  const std::string step = step_name(outcome.step);
  if (outcome.step == FormatStep::install_tools)
    return {heading, fill(_("{1}: {2} failed. Nothing was erased."), {device, step}) +
                         "\n\n" + install_failure_text(outcome.install)};
  if (outcome.tool.empty())
    return {heading, fill(_("{1}: {2} failed: the partition {3} did not appear."), {device, step, outcome.target})};
  const std::string status = std::to_string(outcome.status);
  std::string detail =
      outcome.status < 0
          ? fill(_("{1}: {2} failed ({3} could not be started)."), {device, step, outcome.tool})
          : fill(_("{1}: {2} failed ({3}, exit status {4})."), {device, step, outcome.tool, status});
  if (!outcome.message.empty()) detail += "\n\n" + outcome.message;
  return {heading, detail};
}

}  // namespace kelvari
