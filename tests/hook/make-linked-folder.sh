#!/bin/sh
# Makes "C:\talonix-linked-log" in the Wine prefix a link to another folder,
# for the logger's test of a log folder that is a link. Wine cannot make a
# link itself; it reports a Unix symbolic link as a reparse point, as
# Windows reports a junction or a symbolic link.
set -e
prefix=${WINEPREFIX:-$HOME/.cache/talonix-wine}
mkdir -p "$prefix/drive_c/talonix-link-target"
ln -sfn "$prefix/drive_c/talonix-link-target" "$prefix/drive_c/talonix-linked-log"
