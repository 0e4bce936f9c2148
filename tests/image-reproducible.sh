#!/usr/bin/env bash
# Builds the image again in a fresh clone of the last commit, elsewhere and
# under umask 077, and compares the index digest with the archive's:
#   image-reproducible.sh SOURCE_DIR ARCHIVE
set -euo pipefail
source=$1 archive=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
git clone --quiet --no-hardlinks "$source" "$tmp/sigusr1"
git -C "$tmp/sigusr1" checkout --quiet "$(git -C "$source" rev-parse HEAD)"
digest() { skopeo inspect --raw "oci-archive:$1" | sha256sum | cut -d' ' -f1; }
(umask 077 && cd "$tmp/sigusr1" && packaging/image >/dev/null)
want=$(digest "$archive")
got=$(digest "$tmp/sigusr1/build-image/$(basename "$archive")")
[[ $got == "$want" ]] || { echo "the image built again has the index digest sha256:$got, not sha256:$want" >&2; exit 1; }
echo "the same index digest from both builds: sha256:$got"
