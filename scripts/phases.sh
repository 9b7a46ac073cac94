# shellcheck shell=bash
# Sourced by the scripts that run several phases:
#   phase NAME COMMAND [ARGUMENTS...]
# runs the command, notes its time and outcome in the file named by
# CV_PHASE_TIMES (when set) and returns its status; phase_report prints the notes.
phase() {
  local name=$1
  shift
  local start=$SECONDS
  local status=0
  echo "== $name"
  "$@" || status=$?
  if [ -n "${CV_PHASE_TIMES:-}" ]; then
    local outcome=""
    [ "$status" -eq 0 ] || outcome="  FAILED ($status)"
    printf '%-52s %5d s%s\n' "$name" $((SECONDS - start)) "$outcome" >>"$CV_PHASE_TIMES"
  fi
  return "$status"
}

phase_report() {
  [ -n "${CV_PHASE_TIMES:-}" ] && [ -f "$CV_PHASE_TIMES" ] || return 0
  echo "== phase times"
  cat "$CV_PHASE_TIMES"
}
