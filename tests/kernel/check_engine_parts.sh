#!/usr/bin/env bash
# check_engine_parts.sh CXX SOURCE_DIR SET [FLAG...]: every part of the engine
# (kernel/engine/*.h) compiles on its own, included twice, in option set SET
# (an OS_ALLOC value) with and without the test points, with the kernel's
# warnings: each part includes what it uses, under an include guard. Velkor.cpp includes them all
# into one unit, where a part that leaned on an earlier one would still build.
# A part alone defines functions that nothing calls, so the unused-function
# warnings are off. FLAGs: the target's (CPU, port header).
set -u
cxx=$1 top=$2 set=$3
shift 3
status=0 checked=0
for probes in "" -DOS_TEST_PROBES; do
  for part in "$top"/kernel/engine/*.h; do
    name=engine/$(basename "$part")
    out=$(printf '#include "%s"\n#include "%s"\n' "$name" "$name" |
          "$cxx" -std=c++17 -fsyntax-only -Wall -Wextra -Werror -Wno-unused-function \
            -DOS_ALLOC=$set $probes -I"$top/kernel" "$@" -x c++ - 2>&1)
    checked=$((checked + 1))
    if [ -n "$out" ]; then
      echo "$name, OS_ALLOC=$set ${probes:-without test points}: does not compile alone"
      grep -m 3 -E "error|warning" <<<"$out"
      status=1
    fi
  done
done
echo "$checked compilations of the engine's parts alone in OS_ALLOC=$set"
exit $status
