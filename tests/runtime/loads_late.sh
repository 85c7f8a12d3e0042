#!/usr/bin/env bash
# loads_late.sh LIBRARY...
# Checks that each shared library can be opened late, by dlopen, in a
# program that did not link it: none may carry the STATIC_TLS flag, which
# marks thread-local variables of the initial-exec model. Such a library
# needs space in the static TLS block, which a program that has already
# started may have no room left in ("cannot allocate memory in static TLS
# block").
set -euo pipefail
for lib in "$@"; do
  if ! flags=$(readelf --dynamic "$lib"); then
    echo "$lib: not readable as a shared library" >&2
    exit 1
  fi
  if grep -q STATIC_TLS <<<"$flags"; then
    echo "$lib uses initial-exec thread-local storage (STATIC_TLS): it may fail to load by dlopen" >&2
    exit 1
  fi
done
echo "$# libraries can be loaded by dlopen"
