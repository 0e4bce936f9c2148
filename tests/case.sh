# shellcheck shell=bash
# What a script that is one case of the suite sources: it skips saying why,
# or under CI (CI=true), which must run it, fails instead; and it leaves its
# record for the summary as the test programs do (harness.hpp), where
# SIGUSR1_TEST_RECORDS, or ctest's SIGUSR1_TEST_RECORDS_DEFAULT, names a
# folder.
#   source case.sh; case_name NAME; ... skip WHY; ... case_end STATUS
# A script whose skips depend on its source tree sets case_source to it.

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

# Writes the record: the result, a skip's reason, and the status it ends with.
case_record() {
	local result=$1 why=$2 status=$3 dir=${SIGUSR1_TEST_RECORDS:-${SIGUSR1_TEST_RECORDS_DEFAULT:-}} base
	[[ -n $dir ]] || return 0
	mkdir -p "$dir" && base=$(mktemp "$dir/${case_test##*/}-XXXXXX") || return 1
	{
		printf '{"test": %s, "cases": [{"name": %s, "result": "%s"' "$(case_json "$case_test")" \
			"$(case_json "$case_test")" "$result"
		[[ $result != skipped ]] || printf ', "reason": %s' "$(case_json "$why")"
		printf '}]}\n'
	} >"$base.json" && echo "$status" >"$base.status" && rm "$base"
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

skip() {
	if [[ ${CI:-} == true ]] && ! case_allowed "$*"; then
		echo "under CI this case must run, but $*" >&2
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
