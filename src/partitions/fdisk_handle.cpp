/*
 * Turns what libfdisk reports through its callback into stored lines, and its error codes into
 * text. The constructor registers answer(), the library calls it during later operations, and
 * take_messages() hands over what has piled up. A device must be assigned before a layout is read
 * from the context.
 */
#include "partitions/fdisk_handle.hpp"

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "core/strings.hpp"

namespace kelvari {

// The library keeps this object's address for the callback, so the object must stay where it is.
// If no context could be made, both ways of assigning a device return -ENOMEM.
FdiskContext::FdiskContext() : context_(fdisk_new_context()) {
  if (context_) fdisk_set_ask(context_.get(), &FdiskContext::answer, this);
}

int FdiskContext::answer(fdisk_context*, fdisk_ask* ask, void* data) {
  auto* self = static_cast<FdiskContext*>(data);
  const auto say_lines = [&](const std::string& text) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
      if (!line.empty()) self->say(line);
  };
  const char* query = fdisk_ask_get_query(ask);
  switch (fdisk_ask_get_type(ask)) {
    case FDISK_ASKTYPE_INFO:
    case FDISK_ASKTYPE_WARNX:
      if (const char* message = fdisk_ask_print_get_mesg(ask)) say_lines(message);
      return 0;
    case FDISK_ASKTYPE_WARN: {
      const char* message = fdisk_ask_print_get_mesg(ask);
      say_lines(std::string(message ? message : "") + ": " + system_message(fdisk_ask_print_get_errno(ask)));
      return 0;
    }
    case FDISK_ASKTYPE_YESNO:
      fdisk_ask_yesno_set_result(ask, 0);
      say_lines(std::string(query ? query : "") + " (answered no)");
      return 0;
    // The negative result makes the asking step fail rather than go on with a made-up value.
    default:
      say_lines(std::string(query ? query : "a question") + " (not answered)");
      return -EINVAL;
  }
}

int FdiskContext::open_read_only(const std::string& node) {
  if (!context_) return -ENOMEM;
  return fdisk_assign_device(context_.get(), node.c_str(), 1);
}

int FdiskContext::use_for_writing(int fd, const std::string& node) {
  if (!context_) return -ENOMEM;
  return fdisk_assign_device_by_fd(context_.get(), fd, node.c_str(), 0);
}

std::vector<std::string> FdiskContext::take_messages() {
  std::vector<std::string> taken;
  taken.swap(messages_);
  return taken;
}

// Either sign is accepted, so -5 and 5 give the same text.
std::string fdisk_error_text(int rc) { return system_message(rc < 0 ? -rc : rc); }

}  // namespace kelvari
