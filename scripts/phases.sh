# shellcheck shell=bash
# Sourced by the scripts that run several phases:
#   phase NAME COMMAND [ARGUMENTS...]
# runs the command, notes its time, when it started (seconds after
# CV_PHASE_EPOCH) and its outcome in the file named by CV_PHASE_TIMES (when
# set) and returns its status; phase_report prints the notes, the whole run's
# wall time and the processor time of its processes.
#   phase_beside NAME COMMAND [ARGUMENTS...]
# runs a phase in the background, its output kept aside; phase_join waits for
# every phase started so, prints their output and fails when one of them
# failed; phase_stop_beside stops those still running (for an EXIT trap).
: "${CV_PHASE_EPOCH:=$EPOCHSECONDS}"
export CV_PHASE_EPOCH
phases_beside=()
phases_output=""

phase() {
  local name=$1
  shift
  local start=$EPOCHSECONDS
  local status=0
  echo "== $name"
  "$@" || status=$?
  if [ -n "${CV_PHASE_TIMES:-}" ]; then
    local outcome=""
    [ "$status" -eq 0 ] || outcome="  FAILED ($status)"
    printf '%-62s %5d s  (from %4d s)%s\n' "$name" $((EPOCHSECONDS - start)) $((start - CV_PHASE_EPOCH)) \
      "$outcome" >>"$CV_PHASE_TIMES"
  fi
  return "$status"
}

# The job gets a process group of its own (set -m), so that it can be stopped whole.
phase_beside() {
  [ -n "$phases_output" ] || phases_output="$(mktemp -d /tmp/cv-phases-XXXXXX)"
  local output
  output="$phases_output/${#phases_beside[@]}"
  set -m
  phase "$@" </dev/null >"$output" 2>&1 &
  set +m
  phases_beside+=("$!:$output")
}

phase_join() {
  local result=0 job
  for job in "${phases_beside[@]}"; do
    wait "${job%%:*}" || result=1
    cat "${job#*:}"
  done
  phases_beside=()
  [ -z "$phases_output" ] || rm -rf "$phases_output"
  phases_output=""
  return "$result"
}

phase_stop_beside() {
  local job
  for job in "${phases_beside[@]}"; do
    kill -- "-${job%%:*}" 2>/dev/null || true
    wait "${job%%:*}" 2>/dev/null || true
  done
  [ -z "$phases_output" ] || rm -rf "$phases_output"
}

# Called by the outermost script once every phase has ended.
phase_report() {
  [ -n "${CV_PHASE_TIMES:-}" ] && [ -f "$CV_PHASE_TIMES" ] || return 0
  echo "== phase times (in the order they ended; phases run side by side where they mostly wait)"
  cat "$CV_PHASE_TIMES"
  printf '%-62s %5d s\n' "whole run (wall time)" $((EPOCHSECONDS - CV_PHASE_EPOCH))
  # Not in a subshell: times reports the calling shell's children, all of them waited for by now.
  echo "processor time, user and system: of the shell, then of every process it waited for"
  times
}
