# Sourced by every script after it sets `usage` (its --help text, first line
# "Usage: scripts/NAME ..."). Gives --help with the exit codes, refuses an
# option the script does not know with exit 2, and ends the script with 1
# when a step fails:
#   0 done; 1 a step or check failed; 2 a bad command line; 3 an internal error.
script=$(basename "$0")
readonly exit_codes="Exit codes: 0 done; 1 a step or check failed; 2 a bad command line; 3 an internal error."

show_help() { printf '%s\n\n%s\n' "$usage" "$exit_codes"; }
bad_usage() {
  echo "$script: $*" >&2
  echo "$script: scripts/$script --help shows the options" >&2
  exit 2
}
# --help anywhere; any other option not in "$known_options" (words) refused.
check_options() {
  local a
  for a in "$@"; do
    case "$a" in
      -h | --help) show_help; exit 0 ;;
      -*) [[ " ${known_options:-} " == *" $a "* ]] || bad_usage "unknown option $a" ;;
    esac
  done
}
set -E
trap 'exit 1' ERR
