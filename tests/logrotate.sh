#!/usr/bin/env bash
# Rotates the two logs of a daemon this test starts with the real logrotate,
# using the README's stanza as written but for its log folder and pid file,
# in a PID namespace of its own that is a session of its own: the daemon
# reopens its logs on SIGUSR1, which the stanza has sent once for both, and
# with its pid file missing, or holding 0 or -1, logrotate reports the
# failure and nothing is signalled.
#   logrotate.sh SIGUSR1_EXECUTABLE README
# Fails where the README holds no such stanza. Skips, saying why, where
# logrotate or the namespace cannot be had (case.sh).
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
inside=false
if [[ ${1:-} == --inside ]]; then
	inside=true
	shift
fi
(($# == 2)) || { echo "usage: logrotate.sh SIGUSR1_EXECUTABLE README" >&2; exit 2; }
executable=$1 readme=$2

# The stanza: the README's one fenced block that begins with this line, up
# to the fence that closes it.
first='/var/log/app/*.log {'
[[ -r $readme ]] || fail "cannot read $readme, whose logrotate stanza this case rotates with"
stanza=$(awk -v first="$first" '
	/^```/ { if (open) { open = 0; taking = 0 } else { open = 1; head = 1 }; next }
	open && head { head = 0; taking = $0 == first }
	taking' "$readme")
blocks=$(grep -cxF -- "$first" <<<"$stanza" || :)
((blocks != 0)) || fail "$readme has no fenced block that begins with the line \"$first\": the logrotate stanza this case rotates with is gone"
((blocks == 1)) || fail "$readme has $blocks fenced blocks that begin with the line \"$first\", not one stanza to rotate with"
[[ $stanza == *' /run/app.pid'* ]] || fail "the stanza in $readme reads no /run/app.pid:"$'\n'"$stanza"

if ! $inside; then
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
	"${sandbox[@]}" bash "$0" --inside "$executable" "$readme" || status=$?
	case_end $status
fi
[[ $$ == 1 && $(cut -d' ' -f6 /proc/1/stat) == 1 ]] || { echo "not a sandbox of its own" >&2; exit 1; }
# logrotate refuses a configuration others may write: the caller's umask
# (002 at many logins) must not make one.
umask 022
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
logs=$dir/log pidfile=$dir/app.pid
mkdir "$dir/bin" "$dir/tool" "$logs"
cp "$executable" "$dir/tool/sigusr1"
# What the stanza runs as sigusr1: the tool, each run counted in $dir/runs.
: >"$dir/runs"
cat >"$dir/bin/sigusr1" <<SH
#!/bin/sh
echo run >>"$dir/runs"
exec "$dir/tool/sigusr1" "\$@"
SH
chmod +x "$dir/bin/sigusr1"
export PATH=$dir/bin:$PATH
runs() { wc -l <"$dir/runs"; }

# The daemon: a line to each of its logs every 20 ms, both reopened on
# SIGUSR1. It writes its pid file only once it handles the signal.
# shellcheck disable=SC2016 # expanded by the daemon's shell
bash -c 'trap "exec >>\"\$1/app.log\" 2>>\"\$1/error.log\"; echo reopened; echo reopened >&2" USR1
	exec >>"$1/app.log" 2>>"$1/error.log"; echo $$ >"$2"
	n=0; while :; do echo "line $n"; echo "line $n" >&2; n=$((n + 1)); sleep 0.02; done' daemon "$logs" "$pidfile" &
daemon=$!
until [[ -s $pidfile ]]; do sleep 0.02; done

# The README's stanza, its log folder and pid file made this case's.
conf=${stanza//"/var/log/app/"/"$logs/"}
conf=${conf//"/run/app.pid"/"$pidfile"}
printf '%s\n' "$conf" >"$dir/logrotate.conf"
# Until the daemon has written to the file it has open, or five seconds.
written() {
	local i
	for ((i = 0; i < 250; i++)); do
		grep -q "$1" "$2" 2>/dev/null && return 0
		sleep 0.02
	done
	return 1
}

# logrotate runs in a session of its own: a stanza that sends to its process
# group reaches logrotate's, and this script lives to tell.
rotate() { setsid logrotate -f -s "$dir/state" "$dir/logrotate.conf" 2>&1; }
sleep 0.1
out=$(rotate) || fail "logrotate failed: $out"
[[ -z $out ]] || fail "logrotate said on success: $out"
(($(runs) == 1)) || fail "the stanza ran sigusr1 $(runs) times for the daemon's two logs, not once for both"
for name in app error; do
	log=$logs/$name.log
	written reopened "$log" || fail "the daemon did not reopen $name.log"
	grep -q '^line' "$log.1" || fail "the rotated $name.log holds no line"
	! grep -q reopened "$log.1" || fail "the rotated $name.log got lines after the rotation"
	for fd in "/proc/$daemon"/fd/*; do
		[[ $(readlink "$fd") != "$log.1" ]] || fail "the daemon still holds the rotated $name.log open"
	done
	# The new log is the daemon's since it reopened: every line in it is new.
	written '^line' "$log" || fail "no line went to the new $name.log"
	size=$(stat -c %s "$log.1")
	sleep 0.2
	[[ $(stat -c %s "$log.1") == "$size" ]] || fail "the rotated $name.log still grows"
done
echo "rotated: sigusr1 run once, the daemon reopened both logs, and new lines go to the new ones"

# The pid file gone, or holding a number that reaches a group: logrotate
# reports the failed script, and the daemon gets nothing (it keeps writing to
# the file it has, now rotated).
for held in none 0 -1; do
	if [[ $held == none ]]; then rm "$pidfile"; else echo "$held" >"$pidfile"; fi
	# Logs to rotate: the daemon writes to the ones rotated last time.
	for name in app error; do
		[[ -e $logs/$name.log ]] || : >"$logs/$name.log"
	done
	status=0
	out=$(rotate) || status=$?
	(($(runs) == 1)) || fail "the stanza ran sigusr1 with a pid file of $held: $out"
	((status != 0)) || fail "logrotate succeeded with the pid file holding $held: $out"
	grep -q 'postrotate' <<<"$out" || fail "logrotate did not report the failed script: $out"
	sleep 0.2
	[[ $(cat "$logs"/app.log* | grep -c reopened) == 1 ]] || fail "the daemon got a signal from a pid file of $held"
	[[ -d /proc/$daemon ]] || fail "the daemon ended"
	echo "pid file of $held: logrotate reported it, and nothing was signalled:"
	echo "$out"
done
