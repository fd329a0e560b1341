/*
 * Gathers what a job's steps did into a bounded record and turns it into readable text. OutputTail
 * splits a program's output into lines and keeps the newest; program_step copies them with the
 * run's result into a Step, and StepLog holds the steps in order. A step without a program goes
 * through begin and then finish, which share one start time.
 */
#include "core/step_log.hpp"

#include <cstring>
#include <ctime>
#include <iomanip>
#include <sstream>

#include "core/build_info.hpp"

namespace kelvari {

namespace {

std::string local_time(std::chrono::system_clock::time_point at, const char* format) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::tm parts{};
  localtime_r(&seconds, &parts);
  char text[64];
  // strftime returns 0 when the result does not fit in the buffer, whose content is then
  // unspecified, so the text becomes empty.
  return std::strftime(text, sizeof text, format, &parts) ? text : "";
}

// Two decimals below ten seconds, one from there on: 3.456 reads "3.46 s", 12.34 reads "12.3 s".
std::string seconds_text(std::chrono::steady_clock::duration took) {
  const double seconds = std::chrono::duration<double>(took).count();
  std::ostringstream text;
  text << std::fixed << std::setprecision(seconds < 10 ? 2 : 1) << seconds << " s";
  return text.str();
}

}  // namespace

void OutputTail::end_line() {
  lines_.push_back(std::move(pending_));
  pending_.clear();
  if (lines_.size() > keep_) {
    lines_.pop_front();
    ++left_out_;
  }
}

// The flag and the pending line outlast the call, so a line may arrive split over several pieces.
// "10%\r20%\r\n" leaves only "20%": the 2 clears "10%", and the line feed drops the flag before
// the second carriage return can clear anything.
void OutputTail::add(std::string_view data) {
  for (const char c : data) {
    if (c == '\n') {
      overwrite_ = false;
      end_line();
    } else if (c == '\r') {
      overwrite_ = true;
    } else {
      // A carriage return without a line feed starts the line again (shred's and dd's
      // progress lines); a line feed right after it only ends the line.
      if (overwrite_) pending_.clear();
      overwrite_ = false;
      // A program that never ends its line keeps no more than a screenful of it.
      if (pending_.size() < 64 * 1024) pending_ += c;
    }
  }
}

std::vector<std::string> OutputTail::lines() const {
  std::vector<std::string> all(lines_.begin(), lines_.end());
  if (!pending_.empty()) all.push_back(pending_);
  return all;
}

// The reference holds only until the next step is added, as the vector may then move its elements.
Step& StepLog::add(Step step) {
  steps_.push_back(std::move(step));
  return steps_.back();
}

Step& StepLog::begin(Text title) {
  Step step;
  step.title = std::move(title);
  step.started = std::chrono::system_clock::now();
  // The steady clock measures the duration, so a change of the system time cannot distort it;
  // started is for showing.
  began_ = std::chrono::steady_clock::now();
  return add(std::move(step));
}

// Closes the last step with the start time of the latest begin, so no other step may be added in
// between. An empty meaning leaves one set earlier in place.
void StepLog::finish(bool ok, Text meaning) {
  if (steps_.empty()) return;
  Step& step = steps_.back();
  step.took = std::chrono::steady_clock::now() - began_;
  step.ok = ok;
  if (meaning) step.meaning = std::move(meaning);
}

void StepLog::append(const StepLog& other) { steps_.insert(steps_.end(), other.steps_.begin(), other.steps_.end()); }

Step program_step(const Argv& argv, const RunResult& result, std::chrono::system_clock::time_point started,
                  std::chrono::steady_clock::duration took, const OutputTail& output) {
  Step step;
  step.command = argv;
  step.started = started;
  step.took = took;
  // Left unset for a program that could not be started, which is how text() knows to print
  // start_error instead.
  if (result.started()) step.status = result.status;
  step.start_error = result.start_error;
  step.ok = result.ok();
  step.output = output.lines();
  step.lines_left_out = output.left_out();
  return step;
}

std::string step_log_header(std::chrono::system_clock::time_point ended) {
  return std::string("Kelvari ") + version + " — " + local_time(ended, "%Y-%m-%d %H:%M:%S %z");
}

std::string StepLog::text() const {
  std::string text;
  int number = 0;
  for (const Step& step : steps_) {
    if (!text.empty()) text += '\n';
    const std::string title = step.title ? step.title() : step.ran_program() ? step.command.front() : std::string();
    text += std::to_string(++number) + ". " + title + " — " + (step.ok ? tr("erledigt", "done") : tr("fehlgeschlagen", "failed")) + '\n';
    if (step.ran_program()) text += "   $ " + shown_command(step.command) + '\n';
    std::string facts = tr("   Beginn ", "   started ") + local_time(step.started, "%H:%M:%S") + tr(", Dauer ", ", took ") +
                        seconds_text(step.took);
    if (step.status) facts += tr(", Rückgabewert ", ", exit status ") + std::to_string(*step.status);
    else if (step.ran_program())
      facts += tr(", konnte nicht gestartet werden: ", ", could not be started: ") + std::strerror(step.start_error);
    text += facts + '\n';
    if (step.meaning)
      if (const std::string meaning = step.meaning(); !meaning.empty()) {
        // A meaning of several lines (the fstab lines that went) stays inside its step's block.
        std::string indented = "   ";
        for (const char c : meaning) indented += c == '\n' ? std::string("\n   ") : std::string(1, c);
        text += indented + '\n';
      }
    if (step.lines_left_out > 0)
      text += tr("   … " + std::to_string(step.lines_left_out) + " Zeilen davor ausgelassen\n",
                 "   … " + std::to_string(step.lines_left_out) + " earlier lines left out\n");
    for (const std::string& line : step.output) text += "   | " + line + '\n';
  }
  return text;
}

}  // namespace kelvari
