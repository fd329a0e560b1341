// Work that must not be cut off halfway – a format, an image write, a mount with its fstab
// entry – holds a JobHold on its worker for as long as it runs. Ending the process would end
// the worker with it and leave a drive half erased, half written or mounted without its entry,
// so the main window is not closed while any hold is alive.
#pragma once

#include <memory>

namespace kelvari {

// Copies share one hold; the job counts as running until the last copy is gone. Take it on the
// interface thread when the job starts and capture it in the work, so that it ends with the
// worker itself, whatever becomes of the window that started it.
using JobHold = std::shared_ptr<const void>;
JobHold hold_job();

// Any thread: whether some job holds a JobHold now.
bool job_running();

}  // namespace kelvari
