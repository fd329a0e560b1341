// The toolkit's own file chooser dialog (the fallback of Gtk::FileDialog without a portal) leaks
// a little memory every time it opens: GTK 4.18 drops the lists it builds while relating
// mnemonic labels to their widgets, and the file information its worker threads query. The
// sanitizer build cannot tell these apart from the program's own leaks (the toolkit is built
// without frame pointers, so the allocation stacks end inside GLib), so a test process that
// opens the chooser skips the leak check at its exit. AddressSanitizer's checks of every access,
// use after free included, stay on; the leak check stays on in every other test process.
#pragma once

namespace kelvari::test {

// Called by a test before it opens the file chooser.
void skip_leak_check_for_toolkit_file_chooser();

}  // namespace kelvari::test
