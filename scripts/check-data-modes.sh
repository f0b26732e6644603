#!/usr/bin/env bash
# Checks that every user may read the shipped data below a folder (a build's or an install's
# share/zorivane2): files 0644 (0755 for programs), folders 0755, nothing writable by others.
# Names each one that is not. Exits 77 (skipped) while the shipped data is not built.
set -euo pipefail
folder=${1:?usage: check-data-modes.sh SHARE_FOLDER}

if [ ! -f "$folder/grammar.gdic" ]; then
  echo "the shipped data is not built in $folder: skipped"
  exit 77
fi

wrong=$(find "$folder" \( \( -type d ! -perm 0755 \) -o \( -type f ! -perm 0644 ! -perm 0755 \) \) -printf '%m %p\n')
if [ -n "$wrong" ]; then
  echo "FAIL: shipped files or folders not readable by every user, or writable by others (mode, path):"
  echo "$wrong"
  exit 1
fi
echo "every one of $(find "$folder" | wc -l) shipped files and folders is readable by every user"
