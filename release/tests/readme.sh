#!/usr/bin/env bash
# Runs the commands the docs mark as such (the lines of their fenced `sh`
# blocks) as written, in fresh clones of the last commit, and checks that
# every sigusr1 file or image their examples name carries this version:
#   readme.sh SOURCE_DIR VERSION
# The commands run once, one after another in one clone, doc after doc (the
# README first), as a newcomer would take them. A command that runs tests
# must run some and pass them all.
set -euo pipefail
source=$1 version=$2
commit=$(git -C "$source" rev-parse HEAD)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "$*" >&2; exit 1; }

mapfile -t docs < <(cd "$source" && { echo README.md; git ls-files '*.md' | grep -vx README.md; })
commands=()
for doc in "${docs[@]}"; do
	mapfile -t -O "${#commands[@]}" commands < <(awk '/^```/ { sh = !sh && $0 == "```sh"; next } sh' "$source/$doc")
	others=$(grep -oE 'sigusr1[-_:][0-9]+\.[0-9]+\.[0-9]+' "$source/$doc" | grep -vE "[-_:]$version\$" || true)
	[[ -z $others ]] || fail "$doc names another version than $version: $others"
done
((${#commands[@]} >= 3)) || fail "the docs mark only ${#commands[@]} commands to run"

clone() {
	git clone --quiet --no-hardlinks "$source" "$1"
	git -C "$1" checkout --quiet "$commit"
}

run() {
	local tree=$1 command=$2 out
	echo "== $command"
	out=$(cd "$tree" && bash -c "$command" 2>&1) || fail "$out"$'\n'"failed: $command"
	if [[ $command == *ctest* || $command == *--workflow* ]]; then
		grep -q 'No tests were found' <<<"$out" && fail "$out"$'\n'"ran no tests: $command"
		grep -qE '^100% tests passed, 0 tests failed out of [1-9]' <<<"$out" ||
			fail "$out"$'\n'"did not pass tests: $command"
		# The summary of each run of ctest.
		awk '/^[0-9]+ cases: /{p=1} /^$/{p=0} p' <<<"$out"
		return
	fi
	tail -n 1 <<<"$out"
}

clone "$tmp/newcomer"
for command in "${commands[@]}"; do
	run "$tmp/newcomer" "$command"
done
