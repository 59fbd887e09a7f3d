# Sourced by the scripts that run apt-get (setup.sh, and through
# private-apt.sh web-libxmp.sh and windows-deps.sh).
#   apt_waiting COMMAND...   runs COMMAND (an apt-get line, with sudo or env
#                            before it), again while it fails for a lock
#
# apt-get waits for dpkg's own lock when told to (DPkg::Lock::Timeout), but
# apt 2.6 gives up at once when another program holds the lock of the
# package lists (apt-get update) or of the downloaded archives (an
# install's downloads): "Could not get lock". Those are tried again every
# few seconds, for as long as an install waits for dpkg's lock.
apt_wait_seconds=600

apt_waiting() {
  local deadline=$((SECONDS + apt_wait_seconds)) said="" err status
  err=$(mktemp)
  while :; do
    status=0
    # Messages in English, to tell a lock from other failures.
    LC_ALL=C LANGUAGE= "$@" 2>"$err" || status=$?
    if [ "$status" -ne 0 ] && grep -q "Could not get lock" "$err" &&
      [ "$SECONDS" -lt "$deadline" ]; then
      if [ -z "$said" ]; then
        echo "Waiting for another program that is using the package manager..." >&2
        said=1
      fi
      sleep 5
      continue
    fi
    cat "$err" >&2
    rm -f "$err"
    return "$status"
  done
}
