// Reading a job's result window as its user does: what Copy puts on the clipboard, what Save…
// writes into a file, and whether the Details name every program the job ran with its exit
// status and its output.
#pragma once

#include <string>
#include <vector>

#include "ui/result_window.hpp"

namespace kelvari::test {

// Clicks Copy and reads the clipboard back; empty when it could not be read.
std::string copied_report(ResultWindow& result);
// Clicks Save…, saves into a file of the test's own through the file chooser and reads it back.
std::string saved_report(ResultWindow& result);

// The programs of the record's steps that ran one, in order (argv[0]).
std::vector<std::string> programs_run(const StepLog& log);

// Every step of the record that ran a program appears in the window's report with its command,
// its exit status and every line of its output that the record kept; and Copy and Save give
// that report.
void expect_details_report_every_command(ResultWindow& result);

}  // namespace kelvari::test
