#!/usr/bin/env python3
"""GTK 4 answers an AT-SPI client's request for the application's window at an index past the
windows shown with the newest window it keeps, shown or not; for a hidden window that answer
carries a NULL object path, and the program crashes.

The AT-SPI root's GetChildAtIndex (/org/a11y/atspi/accessible/root) walks the toolkit's list of
top-level windows (oldest first), counting the visible ones; when the index is not reached it
answers with the last window of the list, whatever it is. A hidden window has no object on the
bus (its accessible context is unrealized), so the answer carries a NULL path:

    GLib-CRITICAL: g_variant_is_object_path: assertion 'string != NULL' failed

A screen reader reaches such an index whenever a window goes between its asking for the number
of windows (ChildCount) and its asking for each of them.

Seen with GTK 4.18.6 (Debian trixie libgtk-4-1 4.18.6+ds-2), GLib 2.84.4, at-spi2-core 2.56.2.

    G_DEBUG=fatal-criticals tools/with-display --atspi python3 docs/toolkit/atspi-index-past-windows.py

It shows a window and a second one, hides the second (as a program does with a dialog it keeps
for later), and asks from a child process for the window at index 1 while one window is shown.
With the fault the program traps on the critical (exit status 133 under a shell).
Destroying the second window instead of only hiding it (second.destroy()) takes it out of the
list; the answer is then the first window, and nothing goes wrong.
"""

import os
import subprocess
import sys

import gi

gi.require_version("Gtk", "4.0")
from gi.repository import GLib, Gtk  # noqa: E402

CLIENT = r"""
import sys, gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi
pid = int(sys.argv[1])
desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(i)
    if app is not None and app.get_process_id() == pid:
        app.set_cache_mask(Atspi.Cache.NONE)
        shown = app.get_child_count()
        app.get_child_at_index(shown)
        print("index %d answered" % shown)
"""


def activate(app):
    first = Gtk.ApplicationWindow(application=app, title="first")
    first.present()
    second = Gtk.Window(title="second", transient_for=first)
    second.present()

    def read_windows():
        second.set_visible(False)
        client = subprocess.Popen([sys.executable, "-c", CLIENT, str(os.getpid())])

        def client_done():
            if client.poll() is None:
                return True
            app.quit()
            return False

        GLib.timeout_add(20, client_done)
        return False

    GLib.timeout_add(500, read_windows)


app = Gtk.Application(application_id="org.example.AtspiIndexPastWindows")
app.connect("activate", activate)
app.run([])
