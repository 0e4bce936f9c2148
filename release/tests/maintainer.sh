#!/usr/bin/env bash
# The configure refuses a maintainer a tool would expand or split (rpmbuild's
# %, the shells' $ and `, CMake's ;, a control character or newline), before
# it writes the release's record; and takes a plain name with an address.
#   maintainer.sh SOURCE_DIR
set -euo pipefail
export LC_ALL=C
source=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
configure() {
	rm -rf "$tmp/build"
	cmake -S "$source" -B "$tmp/build" -DSIGUSR1_RELEASE_KIT=ON -DBUILD_TESTING=OFF -DSIGUSR1_MAINTAINER="$1" 2>&1
}
for given in "A;-DCMAKE_CXX_COMPILER_LAUNCHER=$tmp/run" "%(touch $tmp/run)" "A \$(touch $tmp/run)" "A \`touch $tmp/run\`" \
	$'A\nPackager: B' $'A\tB' 'A\B'; do
	! out=$(configure "$given") || fail "the configure took the maintainer $given"
	grep -q "The maintainer holds a character" <<<"$out" || fail "refusing the maintainer $given it said:"$'\n'"$out"
	[[ ! -e $tmp/build/release.json ]] || fail "refusing the maintainer $given it wrote the release's record"
	echo "refused: ${given//$'\n'/\\n}"
done
out=$(configure 'Jörg Bär <jb@sigusr1.invalid>') || fail "the configure refused a plain maintainer:"$'\n'"$out"
[[ $(jq -r .maintainer "$tmp/build/release.json") == 'Jörg Bär <jb@sigusr1.invalid>' ]] || fail "the record does not name the maintainer given"
echo "taken: Jörg Bär <jb@sigusr1.invalid>"
