#!/usr/bin/env python3
"""Reads a running program's windows through the accessibility bus (AT-SPI), as a screen reader
does. Needs the bus of the session it runs in (tools/with-display with KELVARI_ATSPI=1).

  atspi_reader.py walk PID [SECONDS]
      Walks the whole tree of the application with process id PID (every top-level window,
      every child; name, role, states, actions, label relations, text) again and again, as a
      screen reader reading during long work, until SIGTERM or SECONDS have passed. Prints
      "ready" once it has found the application, then one line of counts at the end. Each call
      goes to the program afresh: nothing is answered from the client's cache.

  atspi_reader.py names PID
      Prints once, for every window of the application, each control (buttons, toggle and
      check buttons, menu items, combo boxes, text entries, and the labels of dialogs) as one
      JSON object per line: window, role, name, label (the text of its labelling widgets, or
      its own text), states.

  atspi_reader.py act PID WINDOW NAME ACTION
      Performs, as a screen reader does when the user activates a control, the action named
      ACTION ("click", ...) of the Action interface on the first object in tree order that a
      screen reader calls NAME (its name, or else its labels' text), in the window of the
      application named WINDOW. Prints one JSON
      object: found (false when there is no such object), and for the object found its window,
      role, name, actions (the names of the actions it offers), states and done (whether it
      offers the action and the program answered that it was done).

  atspi_reader.py find PID WINDOW NAME SECONDS
      Reads the window named WINDOW again and again, for up to SECONDS, until an object that a
      screen reader calls NAME shows (its states include "showing"). Prints one JSON object:
      found, and for the object found its role and states.

Exit status: 0 when done, 2 when the application did not show up on the bus in time, 3 when
the bus itself is not there.
"""

import json
import signal
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

warnings.simplefilter("ignore", DeprecationWarning)
stopping = False


def on_term(_signum, _frame):
    global stopping
    stopping = True


def uncached(app):
    # libatspi keeps what it was told about an application's objects; a screen reader that
    # follows changes asks again, which is what reaches the program.
    try:
        app.set_cache_mask(Atspi.Cache.NONE)
    except (GLib.Error, AttributeError, TypeError):
        pass
    return app


def find_application(pid, timeout):
    deadline = time.monotonic() + timeout
    while True:
        desktop = Atspi.get_desktop(0)
        try:
            count = desktop.get_child_count()
        except GLib.Error:
            count = 0
        for i in range(count):
            try:
                app = desktop.get_child_at_index(i)
                if app is not None and app.get_process_id() == pid:
                    return uncached(app)
            except GLib.Error:
                continue
        if time.monotonic() > deadline or stopping:
            return None
        time.sleep(0.05)


def children(accessible):
    try:
        count = accessible.get_child_count()
    except GLib.Error:
        return
    for i in range(count):
        if stopping:
            return
        try:
            child = accessible.get_child_at_index(i)
        except GLib.Error:
            continue
        if child is not None:
            yield child


def state_names(accessible):
    try:
        states = accessible.get_state_set().get_states()
    except GLib.Error:
        return []
    return [Atspi.StateType(s).value_nick for s in states]


def action_names(accessible):
    names = []
    try:
        if accessible.get_action_iface() is None:
            return names
        for i in range(Atspi.Action.get_n_actions(accessible)):
            names.append(Atspi.Action.get_action_name(accessible, i))
    except GLib.Error:
        pass
    return names


def label_text(accessible):
    """The text of the widgets that label it, or else its own text."""
    texts = []
    try:
        for relation in accessible.get_relation_set():
            if relation.get_relation_type() != Atspi.RelationType.LABELLED_BY:
                continue
            for i in range(relation.get_n_targets()):
                target = relation.get_target(i)
                if target is not None:
                    texts.append(own_text(target) or target.get_name() or "")
    except GLib.Error:
        pass
    if texts:
        return " ".join(t for t in texts if t)
    return own_text(accessible)


def own_text(accessible):
    try:
        if accessible.get_text_iface() is not None:
            return Atspi.Text.get_text(accessible, 0, Atspi.Text.get_character_count(accessible))
    except GLib.Error:
        pass
    return ""


def read_one(accessible):
    """What a screen reader asks about an object it reaches."""
    try:
        accessible.get_name()
        accessible.get_role()
        accessible.get_role_name()
        accessible.get_description()
        accessible.get_index_in_parent()
        accessible.get_parent()
    except GLib.Error:
        pass
    state_names(accessible)
    action_names(accessible)
    label_text(accessible)


def walk(pid, seconds):
    app = find_application(pid, 30)
    if app is None:
        print("no application with process id %d on the accessibility bus" % pid, file=sys.stderr)
        return 2
    print("ready", flush=True)
    deadline = time.monotonic() + seconds if seconds > 0 else None
    walks = objects = 0
    while not stopping and (deadline is None or time.monotonic() < deadline):
        print("walk %d" % (walks + 1), flush=True)
        app.clear_cache()
        pending = [app]
        while pending and not stopping:
            accessible = pending.pop()
            read_one(accessible)
            objects += 1
            pending.extend(children(accessible))
            # A screen reader follows the windows coming and going while it reads one: the
            # application's list of top-level windows is asked for again and again.
            if objects % 4 == 0:
                for window in children(app):
                    try:
                        window.get_name()
                    except GLib.Error:
                        pass
        walks += 1
    print("walks %d objects %d" % (walks, objects), flush=True)
    return 0


CONTROL_ROLES = {
    Atspi.Role.PUSH_BUTTON,
    Atspi.Role.TOGGLE_BUTTON,
    Atspi.Role.CHECK_BOX,
    Atspi.Role.RADIO_BUTTON,
    Atspi.Role.MENU_ITEM,
    Atspi.Role.CHECK_MENU_ITEM,
    Atspi.Role.RADIO_MENU_ITEM,
    Atspi.Role.COMBO_BOX,
    Atspi.Role.ENTRY,
    Atspi.Role.PASSWORD_TEXT,
    Atspi.Role.SPIN_BUTTON,
    Atspi.Role.PAGE_TAB,
    Atspi.Role.LINK,
    Atspi.Role.SWITCH,
}
DIALOG_ROLES = {Atspi.Role.DIALOG, Atspi.Role.ALERT, Atspi.Role.FILE_CHOOSER}


def role_name(role):
    return role.value_nick.replace("-", " ")


def names(pid):
    app = find_application(pid, 30)
    if app is None:
        print("no application with process id %d on the accessibility bus" % pid, file=sys.stderr)
        return 2
    for window in children(app):
        try:
            window_name = window.get_name() or ""
            window_role = window.get_role()
        except GLib.Error:
            continue
        in_dialog = window_role in DIALOG_ROLES
        pending = list(reversed(list(children(window))))
        while pending:
            accessible = pending.pop()
            try:
                role = accessible.get_role()
                name = accessible.get_name() or ""
            except GLib.Error:
                continue
            if role in CONTROL_ROLES or (in_dialog and role == Atspi.Role.LABEL):
                line = {
                    "window": window_name,
                    "window_role": role_name(window_role),
                    "role": role_name(role),
                    "name": name,
                    "label": label_text(accessible),
                    "states": state_names(accessible),
                }
                print(json.dumps(line, ensure_ascii=False), flush=True)
            pending.extend(reversed(list(children(accessible))))
    return 0


def act(pid, window_name, name, action):
    app = find_application(pid, 30)
    if app is None:
        print("no application with process id %d on the accessibility bus" % pid, file=sys.stderr)
        return 2
    for window in children(app):
        try:
            if (window.get_name() or "") != window_name:
                continue
            window_role = window.get_role()
        except GLib.Error:
            continue
        pending = list(reversed(list(children(window))))
        while pending:
            accessible = pending.pop()
            try:
                found = spoken(accessible) == name
                role = accessible.get_role()
            except GLib.Error:
                continue
            if not found:
                pending.extend(reversed(list(children(accessible))))
                continue
            offered = action_names(accessible)
            done = False
            if action in offered:
                try:
                    done = bool(Atspi.Action.do_action(accessible, offered.index(action)))
                except GLib.Error as error:
                    print("%s: %s" % (action, error.message), file=sys.stderr)
            line = {
                "found": True,
                "window": window_name,
                "window_role": role_name(window_role),
                "role": role_name(role),
                "name": name,
                "actions": offered,
                "states": state_names(accessible),
                "done": done,
            }
            print(json.dumps(line, ensure_ascii=False), flush=True)
            return 0
    print(json.dumps({"found": False, "window": window_name, "name": name}, ensure_ascii=False), flush=True)
    return 0


def spoken(accessible):
    """What a screen reader says for it: its name, or for a control without one the text of its
    labels (the toolkit's menu items name themselves only by their label). Asked of containers
    too, so the labels are looked for only where they count: each question is a round trip."""
    name = accessible.get_name()
    if name or accessible.get_role() not in CONTROL_ROLES:
        return name or ""
    return label_text(accessible) or ""


def find(pid, window_name, name, seconds):
    """Walks the window again and again until a control it calls name shows, or the time is up;
    one JSON line: found, and its role and states."""
    app = find_application(pid, 30)
    if app is None:
        print("no application with process id %d on the accessibility bus" % pid, file=sys.stderr)
        return 2
    deadline = time.monotonic() + seconds
    while True:
        for window in children(app):
            try:
                if (window.get_name() or "") != window_name:
                    continue
            except GLib.Error:
                continue
            pending = list(reversed(list(children(window))))
            while pending:
                accessible = pending.pop()
                try:
                    found = spoken(accessible) == name
                    states = state_names(accessible) if found else []
                except GLib.Error:
                    continue
                if found and "showing" in states:
                    line = {"found": True, "window": window_name, "name": name,
                            "role": role_name(accessible.get_role()), "states": states}
                    print(json.dumps(line, ensure_ascii=False), flush=True)
                    return 0
                pending.extend(reversed(list(children(accessible))))
        if time.monotonic() >= deadline:
            break
        time.sleep(0.1)
    print(json.dumps({"found": False, "window": window_name, "name": name}, ensure_ascii=False), flush=True)
    return 0


def main(argv):
    if (len(argv) < 3 or argv[1] not in ("walk", "names", "act", "find") or (argv[1] == "act" and len(argv) != 6)
            or (argv[1] == "find" and len(argv) != 6)):
        print(__doc__, file=sys.stderr)
        return 64
    signal.signal(signal.SIGTERM, on_term)
    signal.signal(signal.SIGINT, on_term)
    pid = int(argv[2])
    try:
        Atspi.get_desktop(0).get_child_count()
    except GLib.Error as error:
        print("no accessibility bus: %s" % error.message, file=sys.stderr)
        return 3
    if argv[1] == "walk":
        return walk(pid, float(argv[3]) if len(argv) > 3 else 0)
    if argv[1] == "act":
        return act(pid, argv[3], argv[4], argv[5])
    if argv[1] == "find":
        return find(pid, argv[3], argv[4], float(argv[5]))
    return names(pid)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
