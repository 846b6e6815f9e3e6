#!/usr/bin/env bash
# check_overrides.sh CXX SOURCE_DIR SET: every single option override of
# option set SET (an OS_ALLOC value) either builds the kernel warning-free or
# is refused by the option header with an #error that names the option;
# nothing fails elsewhere.
set -u
cxx=$1 top=$2 set=$3
options="OS_NAMED_OBJECTS OS_SET_PRIORITY OS_INHERITANCE OS_TIME_SLICE OS_ANTI_STARVE OS_TIMER_SERVICES"
status=0 built=0 refused=0
for opt in $options; do
  for value in 0 1; do
    out=
    for src in "$top"/kernel/Velkor*.cpp; do
      out+=$("$cxx" -std=c++17 -fsyntax-only -Wall -Wextra -Werror -DOS_ALLOC=$set -D$opt=$value \
               -I"$top/kernel" "$src" 2>&1)
      # Every source includes the option header: a refusal shows in the first one.
      grep -q "Velkor_cfg.h.*#error" <<<"$out" && break
    done
    if [ -z "$out" ]; then
      built=$((built + 1))
    elif grep -q "Velkor_cfg.h.*#error.*$opt" <<<"$out"; then
      refused=$((refused + 1))
    else
      echo "OS_ALLOC=$set $opt=$value neither builds nor is refused by the option header:"
      grep -m 3 error <<<"$out"
      status=1
    fi
  done
done
echo "OS_ALLOC=$set: $built overrides build, $refused are refused by the option header"
exit $status
