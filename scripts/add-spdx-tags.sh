#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Puts the licence tag at the top of every tracked source file that lacks it: GPL-2.0 for the kernel driver
# in vexa62/, MIT for everything else, in the comment style of the file's language (after a #! line).
#
#   scripts/add-spdx-tags.sh           tag the files that lack their tag (running it again changes nothing)
#   scripts/add-spdx-tags.sh --check   list the files that lack their tag; exit status 1 when there are any
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
case "${1:-}" in
--check) check=1 ;;
"") ;;
*)
  echo "usage: $0 [--check]" >&2
  exit 2
  ;;
esac

licence_of() { # PATH
  case "$1" in
  vexa62/*) echo GPL-2.0 ;;
  *) echo MIT ;;
  esac
}

comment_of() { # PATH: the tag line in the file's comment style; nothing for files that carry no tag
  local id
  id="SPDX-License-Identifier: $(licence_of "$1")"
  case "$1" in
  vexa62/*.h) echo "/* $id */" ;; # the kernel's style for headers
  *.cpp | *.h | *.c) echo "// $id" ;;
  *.sh | *.py | *.cmake | */CMakeLists.txt | CMakeLists.txt | */Kbuild | */Makefile) echo "# $id" ;;
  *.sql) echo "-- $id" ;;
  esac
}

# The tag counts when it is among the first lines (a #! line and an editor's mode line may come first).
has_tag() { # PATH TAG
  head -n 3 "$1" | grep -qF -- "$2"
}

add_tag() { # PATH TAG
  local tmp
  tmp=$(mktemp "$1.XXXXXX")
  if head -n 1 "$1" | grep -q '^#!'; then
    { head -n 1 "$1"; echo "$2"; tail -n +2 "$1"; } >"$tmp"
  else
    { echo "$2"; cat "$1"; } >"$tmp"
  fi
  chmod --reference="$1" "$tmp"
  mv "$tmp" "$1"
}

missing=0
while IFS= read -r -d '' path; do
  [ -f "$path" ] || continue
  tag=$(comment_of "$path")
  [ -n "$tag" ] || continue
  has_tag "$path" "$tag" && continue
  if [ "$check" = 1 ]; then
    echo "missing licence tag ($tag): $path"
    missing=$((missing + 1))
  else
    add_tag "$path" "$tag"
    echo "tagged $path"
  fi
done < <(git ls-files -z)

if [ "$check" = 1 ] && [ "$missing" -gt 0 ]; then
  echo "$missing files lack their licence tag: run scripts/add-spdx-tags.sh" >&2
  exit 1
fi
exit 0
