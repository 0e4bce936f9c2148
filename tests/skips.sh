#!/usr/bin/env bash
# The build doc's table of the skips CI allows is the list the tests allow:
# each reason harness.hpp names for one is in the table, and each reason in
# the table is one the tests give.
#   skips.sh SOURCE_DIR
set -euo pipefail
cd "$1"
mapfile -t allowed < <(sed -n 's/^constexpr const char \*[a-z_]* = "\(.*\)";$/\1/p' tests/harness.hpp)
((${#allowed[@]} > 0)) || { echo "tests/harness.hpp names no skip CI allows" >&2; exit 1; }
table=$(awk '/^Under CI/ { on = 1 } on && /^\| / && !/^\| (skip|---)/' doc/building.md)
mapfile -t listed < <(awk -F' \\| ' '{ sub(/^\| /, "", $1); print $1 }' <<<"$table")
status=0
for why in "${allowed[@]}"; do
	grep -qxF "$why" < <(printf '%s\n' "${listed[@]}") || { echo "not in the build doc's table: $why" >&2; status=1; }
done
# The release kit's scripts give reasons of their own; without the kit (a
# source release with release/ removed) its rows have no test to give them.
givers=(tests/harness.hpp tests/*.sh)
[[ ! -d release/tests ]] || givers+=(release/tests/*.sh)
for why in "${listed[@]}"; do
	grep -qF -- "$why" "${givers[@]}" || [[ ! -d release/tests && $why == *"git checkout"* ]] ||
		{ echo "no test gives this reason: $why" >&2; status=1; }
done
exit $status
