#!/usr/bin/env python3
"""GTK 4 answers an AT-SPI client's request for the application's top-level windows with a null
object path for a window that is visible but not mapped, and crashes.

GTK publishes a window's accessible object only while the window is mapped (it unrealizes the
window's accessible context on unmap), but its AT-SPI root lists every *visible* top-level
window by that object's path (GetChildren, GetChildAtIndex of /org/a11y/atspi/accessible/root).
A window whose visible flag is still set while it is unmapped is answered with a NULL path:

    GLib-CRITICAL: g_variant_is_object_path: assertion 'string != NULL' failed
    GLib-CRITICAL: g_variant_new_object_path: assertion 'g_variant_is_object_path (object_path)' failed
    Segmentation fault (in g_variant_builder_add_value, from GTK's reply)

Seen with GTK 4.18.6 (Debian trixie libgtk-4-1 4.18.6+ds-2), GLib 2.84.4, at-spi2-core 2.56.2.

Run it with an accessibility bus in the session, for example from Kelvari's checkout:

    tools/with-display --atspi python3 docs/toolkit/atspi-unmapped-toplevel.py

It opens a window, unrealizes a second, visible one (the simplest way to leave a window visible
and unmapped), and then reads the application's top-level windows from a child process through
libatspi, as a screen reader does. With the fault the program ends with SIGSEGV (exit status
139 under a shell) instead of printing "the client read 2 windows".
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
        names = [app.get_child_at_index(j).get_name() for j in range(app.get_child_count())]
        print("the client read %d windows" % len(names))
"""


def activate(app):
    first = Gtk.ApplicationWindow(application=app, title="first")
    first.present()
    second = Gtk.Window(title="second", transient_for=first)
    second.present()

    def read_windows():
        second.unrealize()
        assert second.get_visible() and not second.get_mapped()
        client = subprocess.Popen([sys.executable, "-c", CLIENT, str(os.getpid())])

        def client_done():
            if client.poll() is None:
                return True
            app.quit()
            return False

        GLib.timeout_add(20, client_done)
        return False

    GLib.timeout_add(500, read_windows)


app = Gtk.Application(application_id="org.example.AtspiUnmappedToplevel")
app.connect("activate", activate)
app.run([])
