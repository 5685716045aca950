"""The program's window as a screen reader sees it over AT-SPI: finding the program,
walking the showing nodes, and the names of the controls a user can act on."""

import time

import pyatspi

# Roles of the nodes a user acts on: each needs a name of its own on its screen.
CONTROL_ROLES = {
    pyatspi.ROLE_PUSH_BUTTON,
    pyatspi.ROLE_TOGGLE_BUTTON,
    pyatspi.ROLE_CHECK_BOX,
    pyatspi.ROLE_RADIO_BUTTON,
    pyatspi.ROLE_COMBO_BOX,
    pyatspi.ROLE_ENTRY,
    pyatspi.ROLE_PASSWORD_TEXT,
    pyatspi.ROLE_LINK,
    pyatspi.ROLE_PAGE_TAB,
    pyatspi.ROLE_MENU_ITEM,
    pyatspi.ROLE_SPIN_BUTTON,
    pyatspi.ROLE_SLIDER,
}


def find_application(pid, timeout):
    """The program's root node on the accessibility bus, once it has a window."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            desktop = pyatspi.Registry.getDesktop(0)
            for app in desktop:
                if app is not None and app.get_process_id() == pid and app.childCount > 0:
                    return app
        except Exception:
            pass
        time.sleep(0.2)
    raise RuntimeError("the program did not appear on the accessibility bus")


def is_showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def showing_nodes(root):
    """Every showing node below root (root included), depth first."""
    out = []
    stack = [root]
    while stack:
        node = stack.pop()
        if node is None or not is_showing(node):
            continue
        out.append(node)
        try:
            children = [node.getChildAtIndex(i) for i in range(node.childCount)]
        except Exception:
            children = []
        stack.extend(reversed(children))
    return out


def read_everything(node, depth=0):
    """Reads what a screen reader reads of every node (names, roles, states, texts, values,
    actions), shown or not; returns how many nodes it read. Nodes that vanish meanwhile are
    skipped: only the program's survival matters here."""
    if node is None or depth > 60:
        return 0
    count = 1
    try:
        node.name
        node.description
        node.getRole()
        node.getState()
        node.getIndexInParent()
        node.getAttributes()
        try:
            text = node.queryText()
            text.getText(0, -1)
        except NotImplementedError:
            pass
        try:
            node.queryValue().currentValue
        except NotImplementedError:
            pass
        try:
            action = node.queryAction()
            for i in range(action.nActions):
                action.getName(i)
        except NotImplementedError:
            pass
        children = [node.getChildAtIndex(i) for i in range(node.childCount)]
    except Exception:
        return count
    for child in children:
        count += read_everything(child, depth + 1)
    return count


def is_control(node):
    role = node.getRole()
    if role == pyatspi.ROLE_TEXT:
        return node.getState().contains(pyatspi.STATE_EDITABLE)
    return role in CONTROL_ROLES


def control_names(window):
    """(role name, name) of every showing control below window."""
    names = []
    for node in showing_nodes(window):
        try:
            if is_control(node):
                names.append((node.getRoleName(), node.name or ""))
        except Exception:
            continue
    return names


def naming_faults(window):
    """Showing controls without a name, and names used by more than one showing control."""
    faults = []
    seen = {}
    for role, name in control_names(window):
        if not name.strip():
            faults.append("a %s without a name" % role)
        else:
            seen[name] = seen.get(name, 0) + 1
    faults += ["%d controls named %r" % (n, name) for name, n in sorted(seen.items()) if n > 1]
    return faults
