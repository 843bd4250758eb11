#!/bin/sh
# Installs version 1 of the example product (Talven Host 1.0.0.0001) on a machine
# root, as the product's own installer would: its files go to
# "C:\Program Files\Talven", and the registry names that folder and the version.
#
#   examples/product-v1/install.sh [BRISVANE]
#
# The machine root is BRISVANE_ROOT; BRISVANE is the command to use (default: the
# one on PATH).
set -eu
brisvane=${1:-brisvane}
here=$(cd "$(dirname "$0")" && pwd)
folder='C:\Program Files\Talven'
target=$("$brisvane" path "$folder")
mkdir -p "$target"
cp -R "$here/files/." "$target/"
"$brisvane" reg add 'HKLM\software\Microsoft\Windows\currentVersion\Uninstall\TALVENHOST' /v InstalledPath /d "$folder" /f >/dev/null
"$brisvane" reg add 'HKLM\software\vrenko' /v version /d '1.0.0.0001' /f >/dev/null
echo "installed Talven Host 1.0.0.0001 in $folder"
