#!/usr/bin/env bash
# Runs the README's commands as written, in fresh clones of the last commit:
#   readme.sh SOURCE_DIR
# The commands run one after another in one clone, in the README's order, as
# a newcomer would take them; each build recipe (a line that begins with
# `cmake --preset`) runs again in a clone of its own, since it must work on
# its own too. A command that runs tests must run some and pass them all.
# Left out: the synopsis, and what needs a daemon to poke, a registry, a
# cluster or a binary built by hand (the image has a check of its own).
set -euo pipefail
source=$1
commit=$(git -C "$source" rev-parse HEAD)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "$*" >&2; exit 1; }

# Indented lines are commands; a fenced block shows a file (a unit, a stanza).
mapfile -t commands < <(awk '/^```/ { fenced = !fenced; next } !fenced && sub(/^    /, "")' "$source/README.md" |
	grep -vE '^(sigusr1 <pid>|skopeo |podman |kubectl |packaging/image|bench/run )')
((${#commands[@]} >= 8)) || fail "the README has only ${#commands[@]} commands to run"

clone() {
	git clone --quiet --no-hardlinks "$source" "$1"
	git -C "$1" checkout --quiet "$commit"
}

# In a tree, one command; sha256sum runs in the folder that holds the sums.
run() {
	local tree=$1 command=$2 dir=$1 out
	[[ $command != sha256sum* ]] || dir=$tree/build-static
	echo "== $command"
	out=$(cd "$dir" && bash -c "$command" 2>&1) || fail "$out"$'\n'"failed: $command"
	if [[ $command == *ctest* ]]; then
		grep -q 'No tests were found' <<<"$out" && fail "$out"$'\n'"ran no tests: $command"
		grep -qE '^100% tests passed, 0 tests failed out of [1-9]' <<<"$out" ||
			fail "$out"$'\n'"did not pass tests: $command"
	fi
	tail -n 1 <<<"$out"
}

clone "$tmp/newcomer"
for command in "${commands[@]}"; do
	run "$tmp/newcomer" "$command"
done
n=0
for command in "${commands[@]}"; do
	[[ $command == "cmake --preset "* ]] || continue
	n=$((n + 1))
	clone "$tmp/alone-$n"
	run "$tmp/alone-$n" "$command"
done
