#!/bin/sh
# Runs a test program under umockdev-wrapper, which puts the umockdev preload
# library ahead of everything else. A sanitizer build's runtime then no longer
# comes first in the library list, which AddressSanitizer refuses by default;
# the order is harmless here.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
export ASAN_OPTIONS
exec umockdev-wrapper "$@"
