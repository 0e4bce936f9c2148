#!/usr/bin/env bash
# Runs the sigusr1 image from its OCI archive with podman, for every platform
# it holds, beside target containers of the tests' own whose main process
# (or, in one, the main process's child) reports each SIGUSR1 and its sender:
#   containers.sh ARCHIVE VERSION REPORTER PLATFORMS
# PLATFORMS is the platform table, release/platforms, which says what the
# archive must hold and the core qemu-user emulates for each platform.
# Only the tests' own targets are ever signalled: every run either shares a
# target's PID namespace or runs in a namespace of its own.
set -euo pipefail
# The tools' output is read as C's, whatever the caller's language.
export LC_ALL=C
archive=$1 version=$2 reporter=$3 table=$4
tag=sigusr1-test-$$
target=$tag-target pod=$tag-pod podded=$tag-podded shell=$tag-shell others=$tag-others
source=oci-archive:$archive:sigusr1:$version
work=$(mktemp -d)
failed=0
# shellcheck source=release/storage.sh
source "$(dirname "$0")/../storage.sh"
own_storage "$work"
# The platforms the archive's index must hold, the host's row's (which runs
# natively) first, and the core qemu-user emulates for each where the
# default one would also run newer code.
rows() { sh "$(dirname "$table")/rows" "$table" "$@"; }
native=$(rows image cpu="$(uname -m)")
native=${native%%[,=]*}
native=${native#linux/}
[[ -n $native ]] || { echo "$table has no row with an image for this machine, $(uname -m)" >&2; exit 1; }
platforms=("$native")
declare -A cpu=()
while read -r images; do
	for image in ${images//,/ }; do
		platform=${image%%=*}
		platform=${platform#linux/}
		[[ $platform == "$native" ]] || platforms+=("$platform")
		[[ $image != *=* ]] || cpu[$platform]=${image#*=}
	done
done < <(rows image image!=-)

# This machine's runtime and limits: crun cannot raise the file limit here,
# and runc needs the containers' limits no higher than the host's. No
# container needs a network, and an ordinary user's would need a tun device
# the host may keep to root.
cat >"$work/containers.conf" <<CONF
[containers]
default_ulimits = ["nofile=$(ulimit -Hn):$(ulimit -Hn)", "nproc=32768:32768"]
netns = "none"
[engine]
runtime = "runc"
tmp_dir = "$work/tmp"
CONF
export CONTAINERS_CONF=$work/containers.conf

image_of() { echo "localhost/$tag:${1//\//-}"; }
cleanup() {
	set +e
	podman rm -f -t 0 "$target" "$podded" "$shell" "$others" >/dev/null 2>&1
	podman pod rm -f "$pod" >/dev/null 2>&1
	for platform in "${platforms[@]}"; do
		podman rmi -f "$(image_of "$platform")" >/dev/null 2>&1
	done
	podman rmi -f "localhost/$tag-reporter" >/dev/null 2>&1
	# An ordinary user's storage holds files of the user's subordinate IDs.
	((EUID == 0)) || podman unshare rm -rf "$work/storage"
	rm -rf "$work"
}
trap cleanup EXIT

fail() {
	echo "FAIL: $*" >&2
	failed=1
}

# The archive's index: one entry a platform, each image's own configuration
# naming the same architecture and variant, each image one layer, and the
# musl images small as a registry holds them (manifest, configuration and
# layers).
mkdir "$work/oci"
tar -xf "$archive" -C "$work/oci"
blob() { echo "$work/oci/blobs/sha256/${1#sha256:}"; }
list=$(blob "$(jq -r '.manifests[0].digest' "$work/oci/index.json")")
entries=$(jq '.manifests | length' "$list")
((entries == ${#platforms[@]})) || fail "the index holds $entries images, not ${#platforms[@]}"
for platform in "${platforms[@]}"; do
	IFS=/ read -r arch variant <<<"$platform"
	manifest=$(jq -r --arg a "$arch" --arg v "$variant" '.manifests[] |
		select(.platform.os == "linux" and .platform.architecture == $a and (.platform.variant // "") == $v) |
		.digest' "$list")
	[[ $manifest == sha256:* && $manifest != *$'\n'* ]] || { fail "the index has no one linux/$platform"; continue; }
	manifest=$(blob "$manifest")
	config=$(blob "$(jq -r '.config.digest' "$manifest")")
	[[ $(jq -r '.architecture + "/" + (.variant // "")' "$config") == "$arch/$variant" ]] ||
		fail "linux/$platform's configuration names another platform"
	layers=$(jq '.layers | length' "$manifest")
	((layers == 1)) || fail "the linux/$platform image has $layers layers, not one"
	# The annotations, on the image and on its index entry: its labels, the
	# release's time, and the commit where it names one.
	for where in image index; do
		if [[ $where == image ]]; then
			annotations=$(jq -c '.annotations // {}' "$manifest")
		else
			annotations=$(jq -c --arg a "$arch" --arg v "$variant" '.manifests[] |
				select(.platform.architecture == $a and (.platform.variant // "") == $v) | .annotations // {}' "$list")
		fi
		for label in title version licenses created; do
			want=$(jq -r --arg k "org.opencontainers.image.$label" '.config.Labels[$k]' "$config")
			got=$(jq -r --arg k "org.opencontainers.image.$label" '.[$k] // "none"' <<<"$annotations")
			[[ $got == "$want" && -n $want ]] || fail "linux/$platform's $where annotates $label as $got, where its label says $want"
		done
		[[ $(jq -r '.["org.opencontainers.image.version"]' <<<"$annotations") == "$version" ]] ||
			fail "linux/$platform's $where annotates another version than $version"
		revision=$(jq -r '.["org.opencontainers.image.revision"] // ""' <<<"$annotations")
		[[ -z $revision || $revision =~ ^[0-9a-f]{40}$ ]] || fail "linux/$platform's $where names the revision $revision"
	done
	# An ARM image holds code its variant's cores run: an ARMv6 board is not
	# handed ARMv7 code.
	if [[ $arch == arm ]]; then
		tar -xOf "$(blob "$(jq -r '.layers[0].digest' "$manifest")")" sigusr1 >"$work/arm-sigusr1"
		cpu_arch=$(readelf -A "$work/arm-sigusr1" | awk '$1 == "Tag_CPU_arch:" { print $2 }')
		if ! [[ $cpu_arch =~ ^v([0-9]+) ]] || ((BASH_REMATCH[1] > ${variant#v})); then
			fail "linux/$platform's executable is built for ARM ${cpu_arch:-unknown}, which a $variant core does not run"
		fi
		echo "linux/$platform image: code for ARM $cpu_arch"
	fi
	size=$(($(stat -c %s "$manifest") + $(jq '[.config.size, .layers[].size] | add' "$manifest")))
	bound=64
	# glibc, where the platform has no musl
	[[ $(jq -r '.config.Labels["org.opencontainers.image.licenses"]' "$config") != *LGPL* ]] || bound=512
	echo "linux/$platform image: $size bytes"
	((size < bound * 1024)) || fail "the linux/$platform image is $size bytes, not under $bound KiB"
	skopeo copy --quiet --override-arch "$arch" ${variant:+--override-variant "$variant"} \
		"$source" "containers-storage:$(image_of "$platform")" 2> >(grep -v 'level=info' >&2)
done

# podman load names the image after the archive's reference.
loaded=$(podman load -q -i "$archive" 2>&1)
[[ $loaded == *"localhost/sigusr1:$version"* ]] || fail "podman load says: $loaded"
podman rmi "localhost/sigusr1:$version" >/dev/null 2>&1 || :

# The reporter as a container's main process, in an image of its own: alone,
# inside a pod, and as the child of a first process that only waits.
cp "$reporter" "$work/reporter"
printf 'FROM scratch\nCOPY reporter /reporter\nENTRYPOINT ["/reporter"]\n' >"$work/Containerfile"
buildah build --quiet --tag "localhost/$tag-reporter" -f "$work/Containerfile" "$work" >/dev/null
podman pod create --name "$pod" >/dev/null
podman run -d --name "$target" "localhost/$tag-reporter" >/dev/null
podman run -d --name "$podded" --pod "$pod" "localhost/$tag-reporter" >/dev/null
podman run -d --name "$shell" "localhost/$tag-reporter" --wait >/dev/null
podman run -d --name "$others" --user 65534 "localhost/$tag-reporter" >/dev/null
targets=("$target" "$podded" "$shell" "$others")
reports() { podman logs "$1" 2>/dev/null | grep -c '^SIGUSR1 from' || true; }
ready() { [[ $(podman logs "$1" 2>/dev/null) == ready* ]]; }
reported() { (($(reports "$1") >= $2)); }
# Until a condition holds, for 10 s at most.
within() {
	local deadline=$((SECONDS + 10))
	until "$@"; do
		((SECONDS < deadline)) || return 1
		sleep 0.05
	done
}
for t in "${targets[@]}"; do
	within ready "$t" || { fail "$t did not say it was ready within 10 s"; exit 1; }
done
# The shell's child, found as a user would: by its arguments.
child=$(podman top "$shell" pid args | awk '$2 == "/reporter" && NF == 2 { print $1 }')
[[ $child =~ ^[0-9]+$ && $child != 1 ]] || fail "podman top shows no child of the first process: [$child]"

# name | platform | options | operand | stdout | stderr | status | the target that gets it
cases=(
	"plain|$native|--pid=container:$target|1|Signal 10 sent to process 1||0|$target"
	"locked down|$native|--pid=container:$target --read-only --cap-drop=all --network=none --security-opt no-new-privileges|1|Signal 10 sent to process 1||0|$target"
	"another user|$native|--pid=container:$target --user 65534|1||Error sending signal: Operation not permitted|1|"
	"root to another user|$native|--pid=container:$others|1|Signal 10 sent to process 1||0|$others"
	"root without CAP_KILL to another user|$native|--pid=container:$others --cap-drop=all|1||Error sending signal: Operation not permitted|1|"
	"root with CAP_KILL alone to another user|$native|--pid=container:$others --cap-drop=all --cap-add=KILL|1|Signal 10 sent to process 1||0|$others"
	"inside a pod|$native|--pod $pod --pid=container:$podded|1|Signal 10 sent to process 1||0|$podded"
	"first process a shell|$native|--pid=container:$shell|$child|Signal 10 sent to process $child||0|$shell"
	"its own first process|$native||1|Signal 10 sent to process 1||0|"
)
for platform in "${platforms[@]:1}"; do
	cases+=("linux/$platform through binfmt|$platform|--pid=container:$target|1|Signal 10 sent to process 1||0|$target")
done
declare -A sent=()
for c in "${cases[@]}"; do
	IFS='|' read -r name platform options operand want_out want_err want_status receiver <<<"$c"
	declare -A before=()
	for t in "${targets[@]}"; do before[$t]=$(reports "$t"); done
	env=()
	[[ -n ${cpu[$platform]-} ]] && env=(--env "QEMU_CPU=${cpu[$platform]}")
	status=0
	# shellcheck disable=SC2086 # the options are words
	podman run --rm $options "${env[@]}" "$(image_of "$platform")" "$operand" \
		>"$work/out" 2>"$work/err" || status=$?
	# podman adds a warning of its own where the image's architecture is not the host's.
	err=$(grep -v 'does not match the expected platform' "$work/err" || true)
	out=$(cat "$work/out")
	# The receiver's report, before the others are read: a signal sent
	# where it should not have been shows there, or in a later case's
	# reading, or at the end.
	if [[ -n $receiver ]]; then
		within reported "$receiver" $((before[$receiver] + 1)) || fail "$name: $receiver reported no signal within 10 s"
		sent[$receiver]=$((${sent[$receiver]-0} + 1))
	fi
	[[ $out == "$want_out" ]] || fail "$name: standard output [$out], not [$want_out]"
	[[ $err == "$want_err" ]] || fail "$name: standard error [$err], not [$want_err]"
	[[ $status == "$want_status" ]] || fail "$name: status $status, not $want_status"
	for t in "${targets[@]}"; do
		got=$(($(reports "$t") - before[$t]))
		want=0
		[[ $t == "$receiver" ]] && want=1
		[[ $got == "$want" ]] || fail "$name: $t got $got signals, not $want"
	done
	echo "$name: status $status${receiver:+, signal to $receiver}"
done
declare -A own=([$target]=1 [$podded]=1 [$shell]=$child [$others]=1)
for t in "${targets[@]}"; do
	got=$(reports "$t")
	[[ $got == "${sent[$t]-0}" ]] || fail "$t got $got signals in all, not ${sent[$t]-0}"
	podman logs "$t" | grep '^SIGUSR1' | grep -v ' uid 0$' && fail "$t: a signal came from another user than root"
	podman logs "$t" | grep "^SIGUSR1 from pid ${own[$t]} " && fail "$t: a signal came from the target itself"
done
exit $failed
