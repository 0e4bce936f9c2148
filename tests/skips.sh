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
# The reasons in the build doc's table, one a line.
listed() { awk '/^Under CI/ { on = 1 } on && /^\| / && !/^\| (skip|---)/' "$1" | awk -F' \\| ' '{ sub(/^\| /, "", $1); print $1 }'; }
# Whether the table in doc lists what the list does, row for row.
same() { [[ $(listed "$1") == "$(cut -f3 <<<"$list")" ]]; }
status=0
same doc/building.md || { echo "the build doc's table is not tests/skips.def:"$'\n'"$(listed doc/building.md)" >&2; status=1; }
# The comparison itself, on a table with one reason changed by a letter.
changed=$(mktemp)
trap 'rm -f "$changed"' EXIT
sed '/^Under CI/,$ s/^| needs /| need /' doc/building.md >"$changed"
! same "$changed" || { echo "a reason changed in the doc's table went unseen" >&2; status=1; }
# The release kit's scripts give reasons of their own; without the kit (a
# source release with release/ removed) its rows have no test to give them.
scripts=(tests/*.sh)
[[ ! -d release/tests ]] || scripts+=(release/tests/*.sh)
while IFS=$'\t' read -r name where why; do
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
nogit=$(mktemp -d) checkout=$(mktemp -d)
trap 'rm -rf "$nogit" "$checkout" "$changed"' EXIT
cases=("zsh is not installed|$nogit|1" "the clones are made from a git checkout, and x is none|$nogit|77")
if git init -q "$checkout" 2>/dev/null; then
	cases+=("zsh is not installed|$checkout|1" "the clones are made from a git checkout, and x is none|$checkout|1")
fi
for c in "${cases[@]}"; do
	IFS='|' read -r why dir want <<<"$c"
	got=$(rule "$why" "$dir")
	[[ $got == "$want" ]] || { echo "under CI, skipping for \"$why\" in $dir: status ${got:-0}, not $want" >&2; status=1; }
done
exit $status
