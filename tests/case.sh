# shellcheck shell=bash
# What a script that is one case of the suite sources: it skips saying why,
# or under CI (CI=true), which must run it, fails instead; and it leaves its
# record for the summary as the test programs do (harness.hpp), where
# SIGUSR1_TEST_RECORDS, or ctest's SIGUSR1_TEST_RECORDS_DEFAULT, names a
# folder.
#   source case.sh; case_name NAME; ... skip WHY; ... case_end STATUS
# A script whose skips depend on its source tree sets case_source to it.
#
# Run as a program, it runs a test's command and sees that the test leaves
# its record whatever the command does: the command's own, where it leaves
# any (a test program, a script that sources this), with the status it
# really ended with; else one of its own from that status: 0 passed, 77
# skipped for the reason of the last line "skipped: WHY" it wrote (under CI
# as skip would), anything else failed. Every test ctest runs but the
# programs' cases runs so (sigusr1_add_test, tests/summary.cmake).
#   bash case.sh NAME COMMAND [ARG]...

case_test=
case_name() { case_test=$1; }

# s as a JSON string.
case_json() {
	local s=$1 out='"' c i
	for ((i = 0; i < ${#s}; i++)); do
		c=${s:i:1}
		case $c in
		'"' | \\) out+="\\$c" ;;
		[[:cntrl:]]) out+=$(printf '\\u%04x' "'$c") ;;
		*) out+=$c ;;
		esac
	done
	printf '%s"' "$out"
}

# The records' folder, or nothing where none is named. A variable set but
# empty is refused, as the test programs refuse it: it is not unset.
case_folder() {
	local v
	for v in SIGUSR1_TEST_RECORDS SIGUSR1_TEST_RECORDS_DEFAULT; do
		[[ -n ${!v+set} ]] || continue
		[[ -n ${!v} ]] || { echo "$v is set but empty: name a folder, or unset it" >&2; return 2; }
		printf '%s\n' "${!v}"
		return 0
	done
}

# Writes BASE.json and BASE.status: the result, a skip's reason, and the
# status the case ends with.
case_write() {
	local base=$1 result=$2 why=$3 status=$4
	{
		printf '{"test": %s, "cases": [{"name": %s, "result": "%s"' "$(case_json "$case_test")" \
			"$(case_json "$case_test")" "$result"
		[[ $result != skipped ]] || printf ', "reason": %s' "$(case_json "$why")"
		printf '}]}\n'
	} >"$base.json" && echo "$status" >"$base.status"
}

# Writes the record, where there is a folder for it.
case_record() {
	local dir base
	dir=$(case_folder) || return
	[[ -n $dir ]] || return 0
	mkdir -p "$dir" && base=$(mktemp "$dir/${case_test##*/}-XXXXXX") || return 1
	case_write "$base" "$@" && rm "$base"
}

# Whether CI allows a skip for this reason here (skips.def): where, a tab and
# the reason on each line of what case_allowed reads.
case_skips=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/skips.def
case_source=.
case_allowed() {
	local where why
	while IFS=$'\t' read -r where why; do
		[[ $1 == "$why"* ]] || continue
		case $where in
		without-root) ((EUID != 0)) && return 0 ;;
		source-release) ! git -C "$case_source" rev-parse --git-dir >/dev/null 2>&1 && return 0 ;;
		esac
	done < <(sed -n 's/^SKIP([a-z_]*, \([a-z-]*\), "\(.*\)")$/\1\t\2/p' "$case_skips")
	return 1
}

# Whether a skip for this reason stands: under CI one case_allowed does not
# allow is a failure, and says so.
case_may_skip() {
	[[ ${CI:-} == true ]] && ! case_allowed "$1" || return 0
	echo "under CI this case must run, but ${1:-it gave no reason}" >&2
	return 1
}

skip() {
	if ! case_may_skip "$*"; then
		case_record failed "" 1
		exit 1
	fi
	echo "skipped: $*"
	case_record skipped "$*" 77
	exit 77
}

# Ends the case with status, 0 a pass and anything else a failure.
case_end() {
	local result=passed
	(($1 == 0)) || result=failed
	case_record "$result" "" "$1"
	exit "$1"
}

# Moves the records the command left in BASE.d beside the others, each
# with the status it ended with; fails where it left none.
case_adopt() {
	local base=$1 status=$2 json found=1
	for json in "$base.d"/*.json; do
		[[ -e $json ]] || continue
		json=${json##*/}
		echo "$status" >"$base.d/${json%.json}.status" && mv "$base.d/$json" "$base-$json" &&
			mv "$base.d/${json%.json}.status" "$base-${json%.json}.status" || exit 1
		found=0
	done
	return $found
}

# bash case.sh NAME COMMAND [ARG]...: the command's records are made in a
# folder of its own, BASE.d. Till it has ended, BASE.json names the test
# alone: what a test ended on its timeout leaves, a failure to the summary.
case_run() {
	local dir base out status result=passed why=''
	case_name "$1"
	shift
	dir=$(case_folder) || exit
	out=$(mktemp) || exit 1
	trap 'rm -f "$out"' EXIT
	if [[ -n $dir ]]; then
		mkdir -p "$dir" && base=$(mktemp "$dir/${case_test##*/}-XXXXXX") && mkdir "$base.d" &&
			printf '{"test": %s}\n' "$(case_json "$case_test")" >"$base.json" || exit 1
		# Named as ctest names it, which a ctest the command runs names anew
		# for its own tests.
		unset SIGUSR1_TEST_RECORDS
		export SIGUSR1_TEST_RECORDS_DEFAULT=$base.d
	fi
	export SIGUSR1_TEST_NAME=$case_test
	"$@" | tee "$out"
	status=${PIPESTATUS[0]}
	if [[ -n $dir ]] && case_adopt "$base" "$status"; then
		rm -rf "$base.json" "$base.d" "$base"
		exit "$status"
	fi
	if ((status == 77)); then
		why=$(sed -n 's/^skipped: //p' "$out" | tail -n 1)
		result=skipped
		case_may_skip "$why" || result=failed status=1
	elif ((status != 0)); then
		result=failed
	fi
	if [[ -n $dir ]]; then
		case_write "$base" "$result" "$why" "$status" && rm -rf "$base.d" "$base" || exit 1
	fi
	exit "$status"
}
if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
	(($# >= 2)) || { echo "usage: case.sh NAME COMMAND [ARG]..." >&2; exit 2; }
	case_run "$@"
fi
