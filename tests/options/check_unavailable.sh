#!/usr/bin/env bash
# check_unavailable.sh CC CXX SOURCE_DIR: a call of a service that an option
# set leaves out fails when it is compiled, with a message that names what to
# use instead, in C and in C++; the same call compiles in the sets that have
# the service.
set -u
cc=$1 cxx=$2 top=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
status=0
# set  service  the call  the message's advice (empty: the call compiles)
while read -r set service call advice; do
  for lang in c cpp; do
    compiler=$cc std=-std=c11
    [ $lang = cpp ] && compiler=$cxx std=-std=c++17
    src=$dir/call.$lang
    printf '#include "Velkor.h"\nvoid call(void) { %s; }\n' "$call" >"$src"
    out=$("$compiler" $std -Wall -Wextra -Werror -DOS_ALLOC=$set -I"$top/kernel" -c "$src" -o "$dir/call.o" 2>&1)
    rc=$?
    what="OS_ALLOC=$set $lang: $call"
    if [ "$advice" = - ]; then
      [ $rc = 0 ] || { echo "$what does not compile:"; echo "$out" | grep -m 3 error; status=1; }
    elif [ $rc = 0 ]; then
      echo "$what compiles: it should fail at compile time, not at link time"; status=1
    elif ! grep -q "error: .*$service.* is unavailable: .*$advice" <<<"$out"; then
      echo "$what fails without the message naming $advice:"; echo "$out" | grep -m 3 error; status=1
    else
      echo "$what refused: $(grep -m 1 -o 'unavailable: .*' <<<"$out")"
    fi
  done
done <<'CASES'
0 TSKcreate TSKcreate("t",1,1024,0,1) osThreadCreate
1 TSKcreate TSKcreate("t",1,1024,0,1) -
2 TSKcreate TSKcreate("t",1,1024,0,1) -
CASES
exit $status
