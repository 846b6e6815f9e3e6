#!/usr/bin/env bash
# check_symbols.sh NM LIBRARY SET: the kernel library of one option set has
# the globals of its features and none of the others'.
set -u
nm=$1 lib=$2 set=$3
symbols=$("$nm" -C "$lib" | awk 'NF >= 3 && $2 ~ /[BDRTbdrt]/ { print $3 }' | sort -u)
has() { grep -qx "$1" <<<"$symbols"; }

case $set in
  static) present="G_AdamEve G_AdamEve_s_ TSKidle_s_ G_OSstarted g_TimSrvList g_TimSrvChkBusy"
          absent="g_TaskList g_SemaList g_MutexList g_MboxList SEM__open MBX__open TSKgetID TSKcreate OS_alloc g_StrvList g_StrvHoldCnt g_TaskPool g__OSmutex" ;;
  heap)   present="OS_alloc TSKcreate TSKgetID SEM__open MBX__open g_TaskList g__OSmutex"
          absent="g_TimSrvList g_TimSrvChkBusy g_StrvList g_StrvRunCnt g_StrvTick g_TaskPool g_StackPool g_SemaPool G_AdamEve G_OSstarted" ;;
  pools)  present="g_TaskPool g_StackPool g_SemaPool g_MboxPool g_MboxBufPool g_StrvList g_StrvHoldCnt g_StrvRunCnt g_StrvTick TSKcreate SEM__open"
          absent="OS_alloc g_TimSrvList g_TimSrvChkBusy G_AdamEve G_OSstarted" ;;
  *) echo "unknown option set $set"; exit 2 ;;
esac

status=0
for s in $present; do has "$s" || { echo "$set: missing $s"; status=1; }; done
for s in $absent; do ! has "$s" || { echo "$set: unexpected $s"; status=1; }; done
# Engine steps of features the set leaves out.
steps=$("$nm" -C "$lib" | grep -c -E 'stepStarve|stepTimerService|roundRobinCheck|starveSwitchIn' || true)
case $set in
  heap) [ "$steps" = 0 ] || { echo "heap: starvation, round-robin or timer code present"; status=1; } ;;
esac
[ $status = 0 ] && echo "$set: option set symbols as expected"
exit $status
