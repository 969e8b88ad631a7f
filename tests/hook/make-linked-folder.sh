#!/bin/sh
# Makes "C:\talonix-linked-log" a link to another folder in the Wine prefix
# and in each of its test slots' prefixes (scripts/test), for the logger's
# test of a log folder that is a link. Wine cannot make a link itself; it
# reports a Unix symbolic link as a reparse point, as Windows reports a
# junction or a symbolic link.
set -e
prefix=${WINEPREFIX:-$HOME/.cache/talonix-wine}
for p in "$prefix" "$prefix"-slot*; do
  [ -d "$p/drive_c" ] || continue
  mkdir -p "$p/drive_c/talonix-link-target"
  ln -sfn "$p/drive_c/talonix-link-target" "$p/drive_c/talonix-linked-log"
done
