#!/usr/bin/env bash
# The one list of the skips CI allows (tests/skips.def) is the build doc's
# table of them, and each is a skip some case gives: the test programs by
# its name, the scripts by its reason. Then the rule itself, case.sh's, on
# reasons in the list and out of it.
#   skips.sh SOURCE_DIR
set -euo pipefail
cd "$1"
export LC_ALL=C
# The rule's own runs below are no cases of this run's.
unset SIGUSR1_TEST_RECORDS SIGUSR1_TEST_RECORDS_DEFAULT
list=$(sed -n 's/^SKIP(\([a-z_]*\), \([a-z-]*\), "\(.*\)")$/\1\t\2\t\3/p' tests/skips.def)
[[ -n $list ]] || { echo "tests/skips.def lists no skip" >&2; exit 1; }
table=$(awk '/^Under CI/ { on = 1 } on && /^\| / && !/^\| (skip|---)/' doc/building.md)
mapfile -t listed < <(awk -F' \\| ' '{ sub(/^\| /, "", $1); print $1 }' <<<"$table")
status=0
[[ ${#listed[@]} == $(wc -l <<<"$list") ]] ||
	{ echo "the build doc's table has ${#listed[@]} rows, tests/skips.def $(wc -l <<<"$list")" >&2; status=1; }
# The release kit's scripts give reasons of their own; without the kit (a
# source release with release/ removed) its rows have no test to give them.
scripts=(tests/*.sh)
[[ ! -d release/tests ]] || scripts+=(release/tests/*.sh)
while IFS=$'\t' read -r name where why; do
	grep -qxF -- "$why" < <(printf '%s\n' "${listed[@]}") || { echo "not in the build doc's table: $why" >&2; status=1; }
	if grep -qw -- "$name" tests/*.cpp tests/harness.hpp || grep -qF -- "skip \"$why" "${scripts[@]}" ||
		[[ ! -d release/tests && $where == source-release ]]; then
		continue
	fi
	echo "no case gives this skip: $why" >&2
	status=1
done <<<"$list"
# The rule: under CI a skip fails unless the list allows it there.
rule() {
	(cd "$2" && CI=true bash -c 'source "$1/tests/case.sh"; case_source=$2; skip "$3"' bash "$OLDPWD" . "$1" >/dev/null 2>&1) ||
		echo $?
}
nogit=$(mktemp -d)
trap 'rm -rf "$nogit"' EXIT
for c in "zsh is not installed|.|1" "the clones are made from a git checkout, and x is none|$nogit|77" \
	"the clones are made from a git checkout, and x is none|.|1"; do
	IFS='|' read -r why dir want <<<"$c"
	got=$(rule "$why" "$dir")
	[[ $got == "$want" ]] || { echo "under CI, skipping for \"$why\" in $dir: status ${got:-0}, not $want" >&2; status=1; }
done
exit $status
