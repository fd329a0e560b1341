// What the format tells its user, in the language in force: why a label or a format is refused,
// the label that will be written instead of the typed one, the step under way, what a format
// made, and why a format failed. Built on the interface thread from the plain results of the
// checks and of the pipeline, which themselves hold no text of the interface.
#pragma once

#include <string>

#include "filesystems/filesystems.hpp"
#include "format/format_pipeline.hpp"
#include "format/labels.hpp"

namespace kelvari {

struct AlertText {
  std::string heading;
  std::string detail;
};

// Why the label cannot be stored, naming the filesystem's rule; empty for a label that can.
std::string label_problem_text(const Filesystem& filesystem, const LabelCheck& check);
// "Will be written as: FOTOS MAERZ".
std::string label_written_text(const std::string& written);

// A format refused before anything ran.
AlertText refusal_text(const FormatChoices& choices, const Refusal& refusal);

// The progress window's title and its line for the step under way ("Overwriting with random
// data…"; the bar shows the percentage).
std::string format_progress_title(const std::string& device);
std::string format_step_text(const Filesystem& filesystem, const FormatProgress& progress);

// A format not started because the device is no longer the drive the user chose; the drive list
// is read again.
AlertText drive_changed_format_text(const std::string& device);

// A format that ended well: the device, the filesystem and the label it now has.
AlertText format_success_text(const FormatChoices& choices, const FormatOutcome& outcome);

// A format that stopped: the device, the step that failed and the last lines of the tool's
// message; for a failed installation also the package and what its status means, and that
// nothing was erased.
AlertText format_failure_text(const FormatChoices& choices, const FormatOutcome& outcome);

}  // namespace kelvari
