#!/bin/sh
# Builds the native libass reference program: build_libass_oracle.sh OUTPUT.
# Needs a host C compiler and Debian's libass-dev; exits 1 without them.
set -e
out=${1:?output path}
command -v cc >/dev/null 2>&1 || { echo "libass oracle: no host C compiler" >&2; exit 1; }
pkg-config --exists libass 2>/dev/null || { echo "libass oracle: libass-dev is not installed" >&2; exit 1; }
cc -O2 -std=c99 -D_POSIX_C_SOURCE=200809L -o "$out" "$(dirname "$0")/libass_oracle.c" \
  $(pkg-config --cflags --libs libass)
