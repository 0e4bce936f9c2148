#!/usr/bin/env bash
# Rotates the log of a daemon this test starts with the real logrotate, using
# the stanza the manual page shows, in a PID namespace of its own that is a
# session of its own: the daemon reopens its log on SIGUSR1, and with its pid
# file missing, or holding 0 or -1, logrotate reports the failure and nothing
# is signalled.
#   logrotate.sh SIGUSR1_EXECUTABLE
# Skips, saying why, where logrotate or the namespace cannot be had
# (case.sh).
set -euo pipefail
if [[ $1 != --inside ]]; then
	# shellcheck source=tests/case.sh
	source "$(dirname "$0")/case.sh"
	case_name logrotate.reopen
	command -v logrotate >/dev/null || PATH=$PATH:/usr/sbin
	command -v logrotate >/dev/null || skip "logrotate is not installed"
	sandbox=(bash "$(dirname "$0")/sandbox")
	if ! why=$("${sandbox[@]}" true 2>&1); then
		# Said as the suite's own cases say it, so that the summary counts them together.
		if [[ $why =~ ^unshare:\ unshare\ failed:\ (.*)$ ]]; then
			refused="new namespaces"
			((EUID == 0)) || refused="a user namespace"
			why="the kernel refuses $refused here (unshare: ${BASH_REMATCH[1]})"
		fi
		skip "no PID namespace of the tests' own: $why"
	fi
	status=0
	"${sandbox[@]}" bash "$0" --inside "$1" || status=$?
	case_end $status
fi
[[ $$ == 1 && $(cut -d' ' -f6 /proc/1/stat) == 1 ]] || { echo "not a sandbox of its own" >&2; exit 1; }
fail() { echo "FAIL: $*" >&2; exit 1; }
# logrotate refuses a configuration others may write: the caller's umask
# (002 at many logins) must not make one.
umask 022
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/bin"
cp "$2" "$dir/bin/sigusr1"
export PATH=$dir/bin:$PATH
log=$dir/app.log pidfile=$dir/app.pid

# The daemon: a line to its log every 20 ms, the log reopened on SIGUSR1.
# It writes its pid file only once it handles the signal.
# shellcheck disable=SC2016 # expanded by the daemon's shell
bash -c 'trap "exec >>\"\$1\"; echo reopened" USR1; exec >>"$1"; echo $$ >"$2"
	n=0; while :; do echo "line $((n++))"; sleep 0.02; done' daemon "$log" "$pidfile" &
daemon=$!
until [[ -s $pidfile ]]; do sleep 0.02; done

cat >"$dir/logrotate.conf" <<CONF
$log {
    rotate 9
    sharedscripts
    postrotate
        pid=\$(cat $pidfile) && [ "\$pid" -gt 0 ] && sigusr1 "\$pid" >/dev/null
    endscript
}
CONF
# Until the daemon has written to the file it has open, or five seconds.
written() {
	local i
	for ((i = 0; i < 250; i++)); do
		grep -q "$1" "$2" 2>/dev/null && return 0
		sleep 0.02
	done
	return 1
}

sleep 0.1
out=$(logrotate -f -s "$dir/state" "$dir/logrotate.conf" 2>&1) || fail "logrotate failed: $out"
[[ -z $out ]] || fail "logrotate said on success: $out"
written reopened "$log" || fail "the daemon did not reopen its log"
grep -q '^line' "$dir/app.log.1" || fail "the rotated log holds no line"
! grep -q reopened "$dir/app.log.1" || fail "the rotated log got lines after the rotation"
for fd in "/proc/$daemon"/fd/*; do
	[[ $(readlink "$fd") != "$dir/app.log.1" ]] || fail "the daemon still holds the rotated log open"
done
# The new log is the daemon's since it reopened: every line in it is new.
written '^line' "$log" || fail "no line went to the new log"
size=$(stat -c %s "$dir/app.log.1")
sleep 0.2
[[ $(stat -c %s "$dir/app.log.1") == "$size" ]] || fail "the rotated log still grows"
echo "rotated: the daemon reopened its log, and new lines go to the new one"

# The pid file gone, or holding a number that reaches a group: logrotate
# reports the failed script, and the daemon gets nothing (it keeps writing to
# the file it has, now rotated).
for held in none 0 -1; do
	if [[ $held == none ]]; then rm "$pidfile"; else echo "$held" >"$pidfile"; fi
	# A log to rotate: the daemon writes to the one rotated last time.
	[[ -e $log ]] || : >"$log"
	if out=$(logrotate -f -s "$dir/state" "$dir/logrotate.conf" 2>&1); then
		fail "logrotate succeeded with the pid file holding $held: $out"
	fi
	grep -q 'postrotate' <<<"$out" || fail "logrotate did not report the failed script: $out"
	sleep 0.2
	[[ $(cat "$dir"/app.log* | grep -c reopened) == 1 ]] || fail "the daemon got a signal from a pid file of $held"
	[[ -d /proc/$daemon ]] || fail "the daemon ended"
	echo "pid file of $held: logrotate reported it, and nothing was signalled:"
	echo "$out"
done
