/*
 * Sends lines to syslog; call_once sets the name and options before the first, whichever thread
 * comes.
 */
#include "core/system_log.hpp"

#include <syslog.h>

#include <mutex>

namespace kelvari {

void system_log(bool ok, const std::string& line) {
  static std::once_flag opened;
  std::call_once(opened, [] { openlog("kelvari", LOG_PID, LOG_USER); });
  syslog(ok ? LOG_NOTICE : LOG_ERR, "%s", line.c_str());
}

}  // namespace kelvari
