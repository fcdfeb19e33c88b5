#!/usr/bin/env python3
"""Puts Sidecar's entry into the menus of the common file managers, for the
current user, or takes it out again.

    python3 scripts/file_manager_actions.py install [--bin FOLDER]
    python3 scripts/file_manager_actions.py remove [--bin FOLDER]

install registers libSidecar.so for the user (sidecar_host --install user)
and writes a KDE service menu, a Nautilus script and a Thunar custom action
that run the entry through sidecar_host, each passing the selected files as
arguments of their own. KDE and Thunar show the action for exactly one Word
document; Nautilus shows its scripts for any selection, and the host
(sidecar_host --action) refuses anything else without a word. remove takes
them out and unregisters the library, which takes out every value the
registration wrote; then the files and folders that install made in the
home go too (the registry's hives and their locks, Thunar's uca.xml, the
menus' folders), each only while nothing of the person's is in it, so the
home ends as it was. install notes what it made in a file beside the host.
FOLDER is the program folder (default: build/default/bin of this project).
"""

import argparse
import os
import stat
import subprocess
import sys
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
# The action templates: beside the script where an install put it, else in
# the project's sources.
TEMPLATES = (os.path.join(HERE, "actions") if os.path.isdir(os.path.join(HERE, "actions"))
             else os.path.join(ROOT, "shellext", "actions"))

ENTRY_TEXT = "Convert to SWF with Tamsel Pendrell"
KDE_FILE = "leafwright-sidecar.desktop"
THUNAR_ID = "leafwright-sidecar-convert"
# A path the handler accepts; it is only read, never opened.
PROBE_DOCUMENT = "/nonexistent/Document.doc"
TIMEOUT = 60


def data_home():
    return os.environ.get("XDG_DATA_HOME") or os.path.join(os.path.expanduser("~"), ".local", "share")


def config_home():
    return os.environ.get("XDG_CONFIG_HOME") or os.path.join(os.path.expanduser("~"), ".config")


def kde_path():
    return os.path.join(data_home(), "kio", "servicemenus", KDE_FILE)


def nautilus_path():
    return os.path.join(data_home(), "nautilus", "scripts", ENTRY_TEXT)


def thunar_path():
    return os.path.join(config_home(), "Thunar", "uca.xml")


def registry_folder():
    """Where the registry keeps its hive files (as the programs find it)."""
    folder = os.environ.get("LW_REGISTRY_DIR")
    if folder:
        return folder
    data = os.environ.get("XDG_DATA_HOME") or ""
    if not data.startswith("/"):
        data = os.path.join(os.environ.get("HOME") or "/tmp", ".local", "share")
    return os.path.join(data, "leafwright", "registry")


def home_paths():
    """Every path install may make in the home: the registry's folder, hives
    and locks, and the entries' files with the folders above them."""
    registry = registry_folder()
    paths = [os.path.join(registry, name) for name in ("user.reg", "user.lock", "machine.reg", "machine.lock")]
    paths.append(thunar_path())
    for path in (kde_path(), nautilus_path(), thunar_path(), os.path.join(registry, "user.reg")):
        folder = os.path.dirname(path)
        while folder and folder != os.path.dirname(folder):
            paths.append(folder)
            folder = os.path.dirname(folder)
    return sorted(set(paths))


def made_record(bin_folder):
    return os.path.join(bin_folder, "file-manager-entries-made")


def read_made(bin_folder):
    try:
        with open(made_record(bin_folder), encoding="utf-8") as f:
            return [line for line in f.read().split("\n") if line]
    except FileNotFoundError:
        return []


def hive_has_values(path):
    """Whether a hive file sets any value (a line that starts with @ or ")."""
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return any(line[:1] in ("@", '"') for line in f)
    except OSError:
        return True


def uca_has_actions(path):
    try:
        return load_uca(path).getroot().find("action") is not None
    except (OSError, ET.ParseError):
        return True


def remove_made(paths):
    """Takes out what install made, deepest first, each only while it holds
    nothing of the person's: a hive without values, a uca.xml without
    actions, an empty folder."""
    for path in sorted(paths, key=lambda p: p.count(os.sep), reverse=True):
        try:
            if os.path.isdir(path) and not os.path.islink(path):
                os.rmdir(path)
            elif path.endswith(".reg"):
                if not hive_has_values(path):
                    os.remove(path)
            elif path == thunar_path():
                if not uca_has_actions(path):
                    os.remove(path)
            elif path.endswith(".lock"):
                os.remove(path)
        except OSError:
            pass


def run_host(host, *args):
    return subprocess.run([host, *args], capture_output=True, text=True, timeout=TIMEOUT, check=False)


def entry_id(host):
    """The command ID the host gives the entry."""
    result = run_host(host, "--menu", "--", PROBE_DOCUMENT)
    if result.returncode == 0:
        for line in result.stdout.splitlines():
            fields = line.split("\t")
            if len(fields) >= 2 and fields[1] == ENTRY_TEXT:
                return fields[0]
    return None


# Quoting of the host's command for each format. The files are never part
# of it: each file manager adds them as arguments of their own.

def desktop_exec(words):
    """An Exec value of a desktop entry: each word in double quotes, then
    the escapes of string values."""
    quoted = []
    for word in words:
        inner = "".join("\\" + c if c in '"`$\\' else c for c in word)
        quoted.append('"' + inner.replace("%", "%%") + '"')
    value = " ".join(quoted)
    return value.replace("\\", "\\\\").replace("\n", "\\n").replace("\t", "\\t").replace("\r", "\\r")


def sh_quote(word):
    return "'" + word.replace("'", "'\\''") + "'"


def thunar_command(words):
    """A Thunar command: words in single quotes (split into arguments, never
    run by a shell), '%' written as '%%'."""
    return " ".join(sh_quote(word).replace("%", "%%") for word in words)


def write_file(path, text, executable):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    part = path + ".part"
    with open(part, "w", encoding="utf-8") as out:
        out.write(text)
    mode = 0o755 if executable else 0o644
    os.chmod(part, mode)
    os.replace(part, path)


def read_template(name):
    with open(os.path.join(TEMPLATES, name), encoding="utf-8") as f:
        return f.read()


def load_uca(path):
    if os.path.exists(path):
        return ET.parse(path)
    return ET.ElementTree(ET.Element("actions"))


def drop_our_actions(tree):
    root = tree.getroot()
    removed = False
    for action in list(root.findall("action")):
        if (action.findtext("unique-id") or "") == THUNAR_ID:
            root.remove(action)
            removed = True
    return removed


def save_uca(tree, path):
    ET.indent(tree, space="\t")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    part = path + ".part"
    tree.write(part, encoding="UTF-8", xml_declaration=True)
    os.replace(part, path)


def install(bin_folder):
    host = os.path.join(bin_folder, "sidecar_host")
    library = os.path.join(bin_folder, "libSidecar.so")
    for path in (host, library):
        if not os.path.isfile(path):
            sys.exit(f"file_manager_actions: {path} is missing (build the project first)")
    before = [path for path in home_paths() if not os.path.lexists(path)]
    result = run_host(host, "--install", "user", library)
    if result.returncode != 0:
        sys.exit("file_manager_actions: registering the library failed: " + result.stderr.strip())
    command_id = entry_id(host)
    if command_id is None:
        sys.exit("file_manager_actions: the handler does not add its entry")
    words = [host, "--action", command_id, "--"]

    desktop = read_template(KDE_FILE).replace("@EXEC@", desktop_exec(words))
    write_file(kde_path(), desktop, executable=True)

    script = read_template("nautilus-script").replace("@EXEC@", " ".join(sh_quote(w) for w in words))
    write_file(nautilus_path(), script, executable=True)

    action = ET.fromstring(read_template("thunar-action.xml"))
    action.find("command").text = thunar_command(words) + " %F"
    tree = load_uca(thunar_path())
    drop_our_actions(tree)
    tree.getroot().append(action)
    save_uca(tree, thunar_path())

    # What is there now and was not before (added to what an earlier install
    # made), for remove.
    made = sorted(set(read_made(bin_folder)) | {path for path in before if os.path.lexists(path)})
    with open(made_record(bin_folder) + ".part", "w", encoding="utf-8") as out:
        out.write("".join(path + "\n" for path in made))
    os.replace(made_record(bin_folder) + ".part", made_record(bin_folder))

    for path in (kde_path(), nautilus_path(), thunar_path()):
        print(path)


def remove(bin_folder):
    for path in (kde_path(), nautilus_path()):
        if os.path.lexists(path):
            os.remove(path)
    if os.path.exists(thunar_path()):
        tree = load_uca(thunar_path())
        if drop_our_actions(tree):
            save_uca(tree, thunar_path())
    host = os.path.join(bin_folder, "sidecar_host")
    library = os.path.join(bin_folder, "libSidecar.so")
    if os.path.isfile(host) and os.path.isfile(library):
        result = run_host(host, "--uninstall", "user", library)
        if result.returncode != 0:
            sys.exit("file_manager_actions: unregistering the library failed: " + result.stderr.strip())
    # Only paths install itself may make are taken out, whatever the record
    # lists.
    remove_made(set(read_made(bin_folder)) & set(home_paths()))
    if os.path.lexists(made_record(bin_folder)):
        os.remove(made_record(bin_folder))


def main():
    parser = argparse.ArgumentParser(description="Sidecar's entry in the file managers' menus, for this user.")
    parser.add_argument("action", choices=["install", "remove"])
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "default", "bin"),
                        help="the program folder (default: build/default/bin)")
    args = parser.parse_args()
    bin_folder = os.path.abspath(args.bin)
    if args.action == "install":
        install(bin_folder)
    else:
        remove(bin_folder)


if __name__ == "__main__":
    main()
