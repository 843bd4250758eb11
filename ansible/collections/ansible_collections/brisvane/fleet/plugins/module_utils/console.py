# What the push and status modules share: running the brisvane console and reading
# its words. The command is always run from an argument list, never through a shell.

import os
import re

STATUS_LINE = re.compile(r"^console: \S+ is not busy; installed version (\S+)$", re.MULTILINE)
NO_VERSION_LINE = re.compile(r"^console: \S+ is not busy and reports no usable installed version", re.MULTILINE)

EXIT_SITE_BUSY = 4
EXIT_DECLINED = 6


def package_version(folder):
    """The version of the package in folder: version.txt at its top, or in data-a."""
    for path in (os.path.join(folder, "version.txt"), os.path.join(folder, "data-a", "version.txt")):
        if os.path.isfile(path):
            with open(path, encoding="utf-8", errors="replace") as handle:
                return handle.read().strip()
    return None


def last_words(out, err):
    """The console's last error line, else its last line: why a push ended as it did."""
    for text in (err, out):
        lines = [line for line in text.splitlines() if line.strip()]
        if lines:
            return lines[-1]
    return ""


def ask_status(module, brisvane, site, timeout):
    """(rc, installed version or None, busy, out, err) of `brisvane console status`."""
    rc, out, err = module.run_command([brisvane, "console", "status", "--site", site, "--timeout", str(timeout)])
    match = STATUS_LINE.search(out)
    return rc, (match.group(1) if match else None), rc == EXIT_SITE_BUSY, out, err
