#!/usr/bin/env bash
# Builds the image again in a fresh clone of the last commit, elsewhere and
# under umask 077, and compares the index digest with the archive's; then
# once more with SOURCE_DATE_EPOCH exported, whose time every image must carry:
#   image-reproducible.sh SOURCE_DIR ARCHIVE
set -euo pipefail
source=$1 archive=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
git clone --quiet --no-hardlinks "$source" "$tmp/sigusr1"
git -C "$tmp/sigusr1" checkout --quiet "$(git -C "$source" rev-parse HEAD)"
digest() { skopeo inspect --raw "oci-archive:$1" | sha256sum | cut -d' ' -f1; }
(umask 077 && cd "$tmp/sigusr1" && packaging/image >/dev/null)
built=$tmp/sigusr1/build-image/$(basename "$archive")
want=$(digest "$archive")
got=$(digest "$built")
[[ $got == "$want" ]] || { echo "the image built again has the index digest sha256:$got, not sha256:$want" >&2; exit 1; }
echo "the same index digest from both builds: sha256:$got"

# Each platform's configuration: its creation time, and the times of its
# history and of the label, all the exported time.
(export SOURCE_DATE_EPOCH=946684800 && cd "$tmp/sigusr1" && packaging/image >/dev/null)
for platform in $(skopeo inspect --raw "oci-archive:$built" | grep -o '"architecture": *"[^"]*"' | cut -d'"' -f4); do
	times=$(skopeo inspect --config --override-arch "$platform" "oci-archive:$built" 2>/dev/null |
		grep -oE '"(created|org\.opencontainers\.image\.created)": *"[^"]*"' | cut -d'"' -f4 | sort -u)
	[[ $times == 2000-01-01T00:00:00Z ]] ||
		{ echo "the $platform image built with SOURCE_DATE_EPOCH=946684800 carries the times: $times" >&2; exit 1; }
done
echo "every image built with SOURCE_DATE_EPOCH=946684800 dated 2000-01-01T00:00:00Z"
