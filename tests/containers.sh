#!/usr/bin/env bash
# Runs the sigusr1 image from its OCI archive with podman, beside a target
# container of the tests' own whose main process reports each SIGUSR1 and
# its sender:
#   containers.sh ARCHIVE VERSION REPORTER
# Only the tests' own target is ever signalled: every run shares its PID
# namespace and names its process 1.
set -euo pipefail
archive=$1 version=$2 reporter=$3
tag=sigusr1-test-$$
target=$tag-target
work=$(mktemp -d)
failed=0

# This machine's runtime and limits: crun cannot raise the file limit here,
# and runc needs the containers' limits no higher than the host's.
cat >"$work/containers.conf" <<EOF
[containers]
default_ulimits = ["nofile=$(ulimit -Hn):$(ulimit -Hn)", "nproc=32768:32768"]
[engine]
runtime = "runc"
EOF
export CONTAINERS_CONF=$work/containers.conf

cleanup() {
	podman rm -f -t 0 "$target" >/dev/null 2>&1 || true
	podman rmi -f "localhost/$tag-reporter" "localhost/$tag:amd64" "localhost/$tag:arm64" "localhost/$tag:arm" \
		>/dev/null 2>&1 || true
	rm -rf "$work"
}
trap cleanup EXIT

fail() {
	echo "FAIL: $*" >&2
	failed=1
}

# The amd64 image as a registry holds it: manifest, configuration and layers.
# The archive's index names the list of images, which names each image.
mkdir "$work/oci"
tar -xf "$archive" -C "$work/oci"
blob() { echo "$work/oci/blobs/sha256/${1#sha256:}"; }
first_digest() { tr -d ' \n' <"$1" | grep -o "\"digest\":\"sha256:[0-9a-f]*\"${2-}" | grep -o 'sha256:[0-9a-f]*' | head -1; }
list=$(blob "$(first_digest "$work/oci/index.json")")
manifest=$(blob "$(first_digest "$list" '[^}]*"architecture":"amd64"')")
size=$(stat -c %s "$manifest")
for s in $(tr -d ' \n' <"$manifest" | grep -o '"size":[0-9]*' | cut -d: -f2); do
	size=$((size + s))
done
echo "amd64 image: $size bytes"
((size < 64 * 1024)) || fail "the amd64 image is $size bytes, not under 64 KiB"

for arch in amd64 arm64 arm; do
	variant=()
	[[ $arch == arm ]] && variant=(--override-variant v7)
	skopeo copy --quiet --override-arch "$arch" "${variant[@]}" \
		"oci-archive:$archive:$version" "containers-storage:localhost/$tag:$arch"
done

# The reporter as a container's main process, in an image of its own.
cp "$reporter" "$work/reporter"
printf 'FROM scratch\nCOPY reporter /reporter\nENTRYPOINT ["/reporter"]\n' >"$work/Containerfile"
buildah build --quiet --tag "localhost/$tag-reporter" -f "$work/Containerfile" "$work" >/dev/null
podman run -d --name "$target" "localhost/$tag-reporter" >/dev/null
for _ in $(seq 100); do
	[[ $(podman logs "$target" 2>/dev/null) == ready* ]] && break
	sleep 0.1
done
reports() { podman logs "$target" 2>/dev/null | grep -c '^SIGUSR1 from' || true; }

# name | image | options | stdout | stderr | status | whether the target gets it
cases=(
	"plain|amd64||Signal 10 sent to process 1||0|yes"
	"locked down|amd64|--read-only --cap-drop=all --network=none --security-opt no-new-privileges|Signal 10 sent to process 1||0|yes"
	"another user|amd64|--user 65534||Error sending signal: Operation not permitted|1|no"
	"arm64 through binfmt|arm64||Signal 10 sent to process 1||0|yes"
	"armhf through binfmt|arm||Signal 10 sent to process 1||0|yes"
)
for c in "${cases[@]}"; do
	IFS='|' read -r name arch options want_out want_err want_status delivered <<<"$c"
	before=$(reports)
	status=0
	# shellcheck disable=SC2086 # the options are words
	podman run --rm --pid="container:$target" $options "localhost/$tag:$arch" 1 \
		>"$work/out" 2>"$work/err" || status=$?
	# podman adds a warning of its own where the image's architecture is not the host's.
	err=$(grep -v 'does not match the expected platform' "$work/err" || true)
	out=$(cat "$work/out")
	sleep 0.2
	after=$(reports)
	got=$((after - before))
	want=0
	[[ $delivered == yes ]] && want=1
	[[ $out == "$want_out" ]] || fail "$name: standard output [$out], not [$want_out]"
	[[ $err == "$want_err" ]] || fail "$name: standard error [$err], not [$want_err]"
	[[ $status == "$want_status" ]] || fail "$name: status $status, not $want_status"
	[[ $got == "$want" ]] || fail "$name: the target got $got signals, not $want"
	echo "$name: status $status, $got signal(s) to the target"
done
podman logs "$target" | grep '^SIGUSR1' | grep -v ' uid 0$' && fail "a signal came from another user than root"
podman logs "$target" | grep -q '^SIGUSR1 from pid 1 ' && fail "a signal came from the target itself"
exit $failed
