#!/usr/bin/env bash
# The installed suite's runner (run.in), laid out as an install lays it out
# with stand-ins for the programs it runs, which leave records as the
# programs do (harness.hpp): each case has them pass, fail, skip with a
# reason, die without a word, or end badly after their cases passed, and the
# runner must end with the count and the status that says so; it must hand the stand-ins the
# executable the caller names, or its own prefix's, and the completions of
# its prefix, a folder given as absolute staying so.
#   runner.sh RUN_IN CMAKE
set -euo pipefail
run_in=$1 cmake=$2
source_dir=$(dirname "$run_in")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C
unset SIGUSR1_TEST_RECORDS SIGUSR1_TEST_RECORDS_DEFAULT CI
export CMAKE=$cmake
prefix=$work/prefix
dir=$prefix/libexec/installed-tests/sigusr1
mkdir -p "$dir"
cat >"$work/configure.cmake" <<'CMAKE'
set(up ../../..)
set(CMAKE_INSTALL_BINDIR bin)
set(SIGUSR1_BASH_COMPLETION_DIR share/bash-completion/completions)
set(SIGUSR1_ZSH_COMPLETION_DIR /usr/share/zsh/vendor-completions)
set(SIGUSR1_FISH_COMPLETION_DIR share/fish/vendor_completions.d)
configure_file(${IN} ${OUT} @ONLY)
CMAKE
"$cmake" -DIN="$run_in" -DOUT="$dir/run" -P "$work/configure.cmake"
chmod +x "$dir/run"
# The suite's stand-in does as STANDIN says and writes what it was told to
# test into $work/told; its record's cases are its argument's lines, a
# result and a name each.
cat >"$dir/record" <<'SH'
#!/bin/sh
# record STATUS [RESULT NAME [REASON]]... : a record as the test programs leave it
base=$(mktemp "${SIGUSR1_TEST_RECORDS:?}/standin-XXXXXX") || exit 1
status=$1
shift
{
	printf '{"cases": ['
	sep=
	while [ $# -ge 2 ]; do
		printf '%s{"name": "%s", "result": "%s"' "$sep" "$2" "$1"
		if [ "$1" = skipped ]; then printf ', "reason": "%s"' "$3"; shift; fi
		printf '}'
		sep=,
		shift 2
	done
	printf ']}\n'
} >"$base.json"
[ "$status" = none ] || echo "$status" >"$base.status"
rm "$base"
SH
cat >"$dir/sigusr1_test" <<SH
#!/bin/sh
printf '%s\n' "\$SIGUSR1_UNDER_TEST" "\$SIGUSR1_BASH_COMPLETION" "\$SIGUSR1_ZSH_COMPLETION" \
	"\$SIGUSR1_FISH_COMPLETION" "\$SIGUSR1_TEST_DRIVERS" >"$work/told"
r="sh $dir/record"
case \$STANDIN in
pass) \$r 0 passed A.a passed A.b passed A.c ;;
fail) \$r 1 passed A.a failed A.b failed A.c; exit 1 ;;
skip) \$r 0 skipped A.a 'a \\"reason\\" \\\\ &lt;' passed A.b passed A.c ;;
die) : >"\$(mktemp "\$SIGUSR1_TEST_RECORDS/standin-XXXXXX").json"; exit 134 ;;
badly) \$r 3 passed A.a passed A.b; exit 3 ;;
notrun) \$r 0 passed A.a notrun A.b ;;
garbled) printf '{"cases": [{"name": ' >"\$(mktemp "\$SIGUSR1_TEST_RECORDS/standin-XXXXXX").json" ;;
esac
SH
# shellcheck disable=SC2016 # expanded by the stand-ins
printf '#!/bin/sh\nsh "$(dirname "$0")/record" 0 passed B.a passed B.b\n' >"$dir/completion_test"
cp "$source_dir/case.sh" "$dir/case.sh"
# shellcheck disable=SC2016 # expanded by the stand-ins
printf 'source "$(dirname "$0")/case.sh"; case_name logrotate.reopen; skip logrotate is not installed\n' >"$dir/logrotate.sh"
cp "$source_dir/summary.cmake" "$dir/summary.cmake"
chmod +x "$dir/sigusr1_test" "$dir/completion_test"
failed=0
# mode | status | the count | the reasons, one a line, "/" between them
cases=(
	"pass|0|6 cases: 5 passed, 0 failed, 1 skipped|1 skipped: logrotate is not installed"
	"fail|1|6 cases: 3 passed, 2 failed, 1 skipped|1 skipped: logrotate is not installed"
	"skip|0|6 cases: 4 passed, 0 failed, 2 skipped|1 skipped: a \"reason\" \\ &lt;/1 skipped: logrotate is not installed"
	"die|1|4 cases: 2 passed, 1 failed, 1 skipped|1 skipped: logrotate is not installed"
	"badly|1|6 cases: 4 passed, 1 failed, 1 skipped|1 skipped: logrotate is not installed"
	"notrun|0|5 cases: 3 passed, 0 failed, 1 skipped, 1 not run|1 skipped: logrotate is not installed"
	"garbled|1|4 cases: 2 passed, 1 failed, 1 skipped|1 skipped: logrotate is not installed"
)
for c in "${cases[@]}"; do
	IFS='|' read -r mode want_status want_count want_reasons <<<"$c"
	status=0
	out=$(STANDIN=$mode env -u SIGUSR1_UNDER_TEST "$dir/run" 2>&1) || status=$?
	count=$(grep -E '^[0-9]+ cases: ' <<<"$out" || :)
	reasons=$(grep -E '^  [0-9]+ skipped: ' <<<"$out" | sed 's/^  //' | sort | paste -sd/ || :)
	if [[ $status == "$want_status" && $count == "$want_count" && $reasons == "$want_reasons" ]]; then
		echo "$mode: status $status, $count"
	else
		echo "$mode: status $status, [$count], [$reasons]; not $want_status, [$want_count], [$want_reasons]:"$'\n'"$out" >&2
		failed=1
	fi
done
# What the stand-in was told to test: the prefix's own executable, or the
# caller's.
real=$(cd "$prefix" && pwd)
for under in "" /elsewhere/sigusr1; do
	named=${under:-the prefix\'s own}
	named_as=(-u SIGUSR1_UNDER_TEST)
	[[ -z $under ]] || named_as=("SIGUSR1_UNDER_TEST=$under")
	out=$(STANDIN=pass env "${named_as[@]}" "$dir/run" 2>&1) || :
	want="${under:-$real/bin/sigusr1}
$real/share/bash-completion/completions/sigusr1
/usr/share/zsh/vendor-completions/_sigusr1
$real/share/fish/vendor_completions.d/sigusr1.fish
$real/libexec/installed-tests/sigusr1/drivers"
	if [[ $(<"$work/told") == "$want" && $out == "testing ${under:-$real/bin/sigusr1}"* ]]; then
		echo "told to test $named: as it should"
	else
		echo "told to test:"$'\n'"$(<"$work/told")"$'\n'"not:"$'\n'"$want"$'\n'"$out" >&2
		failed=1
	fi
done
# Named but empty, it names nothing: refused, and nothing run.
rm -f "$work/told"
status=0
out=$(STANDIN=pass SIGUSR1_UNDER_TEST='' "$dir/run" 2>&1) || status=$?
want="SIGUSR1_UNDER_TEST is set but empty: name the executable to test, or unset it to test $real/bin/sigusr1"
if [[ $status == 2 && $out == "$want" && ! -e $work/told ]]; then
	echo "told to test an empty name: refused"
else
	echo "told to test an empty name: status $status, ran the suite: $([[ -e $work/told ]] && echo yes || echo no), said:"$'\n'"$out" >&2
	failed=1
fi
exit $failed
