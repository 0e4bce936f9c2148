#!/usr/bin/env bash
# Builds the image again in a fresh clone of the last commit, elsewhere,
# under umask 077 and in a time zone 14 hours ahead of UTC, and compares the
# index digest with the archive's; then checks that every image carries the
# release's date, and again with SOURCE_DATE_EPOCH exported, whose time every
# image must then carry; and that the image refuses an exported time its
# build was not configured with:
#   image-reproducible.sh SOURCE_DIR ARCHIVE RECORD
# RECORD is the release record (release.json) of the host's build, whose
# release the archive is of.
set -euo pipefail
# The tools' output is read as C's, whatever the caller's language.
export LC_ALL=C
source=$1 archive=$2 record=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
git clone --quiet --no-hardlinks "$source" "$tmp/sigusr1"
git -C "$tmp/sigusr1" checkout --quiet "$(git -C "$source" rev-parse HEAD)"
digest() { skopeo inspect --raw "oci-archive:$1" | sha256sum | cut -d' ' -f1; }
image() {
	(umask 077 && cd "$tmp/sigusr1" && release/make --no-tests "$tmp/out" >/dev/null)
}
TZ=AHEAD-14 image
built=$tmp/out/$(basename "$archive")
want=$(digest "$archive")
got=$(digest "$built")
[[ $got == "$want" ]] || { echo "the image built again has the index digest sha256:$got, not sha256:$want" >&2; exit 1; }
echo "the same index digest from both builds: sha256:$got"
cmp "$archive" "$built" || { echo "the archives differ, though their indexes do not:" >&2; diff <(tar -tvf "$archive") <(tar -tvf "$built") >&2; exit 1; }
echo "the same archive from both builds, byte for byte"

# Each platform's configuration: its creation time, and the times of its
# history and of the label, all the release's: the time its record gives,
# or the exported one.
dated() {
	local archive=$1 want=$2 what=$3
	skopeo inspect --raw "oci-archive:$archive" | jq -r '.manifests[] | [.platform.architecture, .platform.variant // ""] | @tsv' |
		while IFS=$'\t' read -r arch variant; do
			times=$(skopeo inspect --config --override-arch "$arch" ${variant:+--override-variant "$variant"} \
				"oci-archive:$archive" 2>/dev/null |
				jq -r '.created, .history[].created, .config.Labels["org.opencontainers.image.created"]' | sort -u)
			[[ $times == "$want" ]] || { echo "the $arch$variant image $what carries the times: $times" >&2; exit 1; }
		done
	echo "every image $what dated $want"
}
dated "$archive" "$(jq -r .time "$record")" "built from $source"
export SOURCE_DATE_EPOCH=946684800
image
dated "$built" 2000-01-01T00:00:00Z "built with SOURCE_DATE_EPOCH=946684800"

# Exported after the configure, another time is refused, naming both, and
# no archive is left that carries either.
rm "$built"
host_record=$tmp/sigusr1/build-$(jq -r .deb_arch "$record")/release.json
if out=$(cd "$tmp/sigusr1" && SOURCE_DATE_EPOCH=1 release/image "$host_record" "$built" 2>&1); then
	echo "the image was built with SOURCE_DATE_EPOCH=1 exported after a configure with 946684800" >&2
	exit 1
fi
# CMake folds its messages' lines.
[[ $(tr -s ' \n' '  ' <<<"$out") == *"SOURCE_DATE_EPOCH is exported as 1, and this build was configured with 946684800"* &&
	! -e $built ]] || {
	echo "the image with another SOURCE_DATE_EPOCH exported than its configure's said:"$'\n'"$out" >&2
	exit 1
}
echo "an exported SOURCE_DATE_EPOCH other than the configure's: refused"
