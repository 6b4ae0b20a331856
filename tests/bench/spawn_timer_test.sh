#!/bin/sh
# bench/spawn_timer against programs whose cost and behaviour are known: how often each command
# runs and in what turn, that its medians are in microseconds and its page faults counted, and
# that a run it cannot judge ends the timing.
# Usage: spawn_timer_test.sh PATH_TO_SPAWN_TIMER
set -u
timer=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Each command appends its letter to one log, so the log shows the runs and their order: one
# warm-up round, then turns until each has had its count.
"$timer" -w 1 3 sh -c 'printf a >>"$0"' "$work/log" ::: 1 sh -c 'printf b >>"$0"' "$work/log" \
  >"$work/out" || fail "two commands: exit status $?"
[ "$(cat "$work/log")" = "ababaa" ] || fail "runs in turn: got '$(cat "$work/log")', want ababaa"
[ "$(wc -l <"$work/out")" -eq 2 ] || fail "one line per command: got $(cat "$work/out")"

# A run that sleeps 50 ms has a median of at least that, in microseconds, far above a run of
# true; a run that exits 1 is still timed. Their output goes nowhere.
"$timer" -w 0 3 sleep 0.05 ::: 3 true ::: 3 sh -c 'echo noise; echo noise >&2; exit 1' \
  >"$work/out" 2>"$work/err" || fail "sleep and true: exit status $?"
{
  read -r slept slept_faults
  read -r quick quick_faults
  read -r failed _
} <"$work/out"
awk -v s="$slept" -v q="$quick" 'BEGIN { exit !(s >= 50000 && s < 2000000 && q < s / 2) }' ||
  fail "medians: sleep 0.05 read $slept us, true $quick us"
awk -v f="$failed" 'BEGIN { exit !(f > 0) }' || fail "a run exiting 1 is timed: $failed"
[ ! -s "$work/err" ] && ! grep -q noise "$work/out" || fail "the programs' output was not thrown away"
awk -v a="$slept_faults" -v b="$quick_faults" 'BEGIN { exit !(a > 0 && b > 0) }' ||
  fail "page faults counted: $slept_faults, $quick_faults"

# Standard input is /dev/null, not the timer's own: a line read there would kill the run.
echo line >"$work/line"
"$timer" -w 0 1 sh -c 'read -r line && kill -KILL $$; exit 0' >/dev/null 2>&1 <"$work/line" ||
  fail "standard input is not /dev/null"

# What the timer cannot judge ends it with status 1; a wrong command line with 64.
for case in "1 sh -c 'kill -KILL \$\$'" "1 /nonexistent/program" "1 true ::: 1 sh -c 'kill -TERM \$\$'"; do
  eval "\"\$timer\" -w 0 $case" >/dev/null 2>&1
  status=$?
  [ "$status" -eq 1 ] || fail "$case: exit status $status, want 1"
done
for case in "" "0 true" "x true" "1" "1 true :::" "1 true ::: 2" "-w" "-w x 1 true"; do
  eval "\"\$timer\" $case" >/dev/null 2>&1
  status=$?
  [ "$status" -eq 64 ] || fail "usage '$case': exit status $status, want 64"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "spawn_timer: all checks passed"
