#!/usr/bin/env bash
# A foreign platform's build has the suite of the host's build run on its
# executable once plainly (suite) and once on each core its row of the
# platform table names (suite.CORE): none of them may go missing unseen, and
# a row whose image serves several platforms names a core for each.
#   cores.sh SOURCE_DIR TESTS_DIR ROW
# TESTS_DIR is the build's tests folder, listed there so that the listing
# leaves the log of the run under way alone.
set -euo pipefail
source=$1 tests=$2 row=$3
images=$(sh "$source/release/rows" "$source/release/platforms" image name="$row")
[[ -n $images ]] || { echo "release/platforms has no row $row" >&2; exit 1; }
listed=$(LC_ALL=C ctest --test-dir "$tests" -N)
suites=(suite)
status=0
for image in ${images//,/ }; do
	if [[ $image == *=* ]]; then
		suites+=("suite.${image#*=}")
	elif [[ $images == *,* ]]; then
		# One executable for several processors: the suite runs on each.
		echo "$row's image platform $image names no core of its own for the suite" >&2
		status=1
	fi
done
for suite in "${suites[@]}"; do
	if grep -qE "^ *Test +#[0-9]+: ${suite//./\\.}\$" <<<"$listed"; then
		echo "$suite: there"
	else
		echo "$row's build has no $suite" >&2
		status=1
	fi
done
exit $status
