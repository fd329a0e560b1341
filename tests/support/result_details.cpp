/*
 * Drives a result window through its buttons and compares what comes out with the step log behind
 * it. Copy and Save finish asynchronously, so both readers turn the main loop until the clipboard
 * answers or the file exists. The full check walks the log against the report first and then
 * requires both readers to return that same report.
 */
#include "support/result_details.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "core/process.hpp"
#include "core/texts.hpp"
#include "support/environment.hpp"
#include "support/gui.hpp"
#include "support/toolkit_leaks.hpp"

namespace kelvari::test {

std::string copied_report(ResultWindow& result) {
  click(result.copy_button());
  std::optional<std::string> copied;
  result.get_clipboard()->read_text_async([&](const Glib::RefPtr<Gio::AsyncResult>& done) {
    try {
      copied = result.get_clipboard()->read_text_finish(done);
    } catch (const Glib::Error&) {
      // An error still sets a value, so the wait below ends at once instead of running into its
      // limit.
      copied = "";
    }
  });
  if (!run_until([&] { return copied.has_value(); })) return {};
  return *copied;
}

// Saves into a fresh directory, so the file's existence proves that this click wrote it. Each wait
// that fails records a test failure and returns an empty string.
std::string saved_report(ResultWindow& result) {
  const std::string saved = make_scratch_dir("saved") + "/details.txt";
  check_leaks_before_file_chooser();
  click(result.save_button());
  if (!run_until([] { return file_chooser() != nullptr; })) {
    ADD_FAILURE() << "no file chooser";
    return {};
  }
  choose_in_file_chooser(saved);
  if (!run_until([&] { return file_exists(saved); })) {
    ADD_FAILURE() << "nothing saved";
    return {};
  }
  return read_file(saved);
}

// Steps that ran no program are skipped; a program run twice is listed twice.
std::vector<std::string> programs_run(const StepLog& log) {
  std::vector<std::string> programs;
  for (const Step& step : log.steps())
    if (step.ran_program()) programs.push_back(step.command.front());
  return programs;
}

void expect_details_report_every_command(ResultWindow& result) {
  const std::string report = result.report();
  result.details().set_expanded(true);
  // The steps stand in the report in their order: the same command twice (a query before and
  // after an installation) is looked for after the one before.
  std::size_t from = 0;
  for (const Step& step : result.log().steps()) {
    if (!step.ran_program()) continue;
    const std::string command = "   $ " + shown_command(step.command) + "\n";
    const auto at = report.find(command, from);
    EXPECT_NE(at, std::string::npos) << command << "in:\n" << report;
    // Fatal, since the status is dereferenced next: it leaves this function, and Copy and Save are
    // then not tried.
    ASSERT_TRUE(step.status.has_value()) << command;
    const std::string status = tr("Rückgabewert ", "exit status ") + std::to_string(*step.status);
    EXPECT_NE(report.find(command + tr("   Beginn ", "   started "), from), std::string::npos) << report;
    // The status stands on the line after its command.
    if (at != std::string::npos) {
      // Cuts out the single line after the command, which must hold both the start time and the
      // status, so another step's status cannot satisfy the check.
      const auto line_end = report.find('\n', at + command.size());
      EXPECT_NE(report.substr(at + command.size(), line_end - at - command.size()).find(status), std::string::npos)
          << status << " for " << command << "in:\n" << report;
      // Moves past this command, so an identical later step has to match its own entry.
      from = at + command.size();
    }
    for (const std::string& line : step.output)
      EXPECT_NE(report.find("   | " + line + "\n"), std::string::npos) << line << "\nin:\n" << report;
  }
  EXPECT_EQ(copied_report(result), report);
  EXPECT_EQ(saved_report(result), report);
}

}  // namespace kelvari::test
