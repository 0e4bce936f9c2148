#!/usr/bin/env bash
# The completions' fish cases under fish 4, whose loop over /proc is not
# fish 3's; Debian 13's bash and zsh are the versions of 12. mmdebstrap makes a
# Debian 13 root from the archive (as an ordinary user too, in a user
# namespace of the user's subordinate IDs), unpacked here and entered in a
# mount and PID namespace of its own; the case program runs
# there on this build's executable and the completions of this tree:
#   debian13.sh COMPLETION_TEST SIGUSR1 SOURCE_DIR
set -euo pipefail
cases=$1 tool=$2 source=$3
# shellcheck source=tests/case.sh
source "$source/tests/case.sh"
case_name container.debian13
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "$*" >&2; exit 1; }
if ((EUID != 0)) && ! grep -q "^$(id -un):" /etc/subuid 2>/dev/null; then
	skip "an ordinary user makes the root in a user namespace of subordinate IDs, and /etc/subuid gives $(id -un) none"
fi
# Without its device files, which only root could unpack: the root gets
# this machine's /dev.
mmdebstrap --quiet --variant=apt --include=bash-completion,zsh,fish,locales,mount --skip=output/dev \
	trixie "$tmp/root.tar" http://deb.debian.org/debian >"$tmp/log" 2>&1 ||
	{ cat "$tmp/log"; fail "no Debian 13 root could be made"; }
root=$tmp/root
mkdir "$root"
tar -C "$root" --no-same-owner -xf "$tmp/root.tar"
mkdir -p "$root/dev" "$root/proc"
rm "$tmp/root.tar"
at=/opt/sigusr1
mkdir -p "$root$at/bin" "$root$at/completion"
cp "$cases" "$root$at/"
cp "$tool" "$root$at/bin/"
cp "$source"/completion/* "$root$at/completion/"
cp -r "$source/tests/drivers" "$root$at/"
environment=(
	"CI=${CI-}" LC_ALL=C.UTF-8 HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin
	"SIGUSR1_UNDER_TEST=$at/bin/sigusr1" "SIGUSR1_TEST_DRIVERS=$at/drivers"
	"SIGUSR1_BASH_COMPLETION=$at/completion/sigusr1" "SIGUSR1_ZSH_COMPLETION=$at/completion/_sigusr1"
	"SIGUSR1_FISH_COMPLETION=$at/completion/sigusr1.fish"
)
# An ordinary user is root there, with its subordinate IDs for the other
# users, nobody among them, whom the cases start processes as.
as_root=()
((EUID == 0)) || as_root=(--map-root-user --map-auto)
# The root is made the mount namespace's with pivot_root, not chroot: the
# kernel refuses a chrooted process a user namespace, which the cases make.
inside() {
	# shellcheck disable=SC2016 # expanded by the shell that enters the root
	unshare "${as_root[@]}" --mount --pid --fork --kill-child -- sh -c 'mount --rbind "$1" "$1" && cd "$1" && shift &&
		mount --rbind /dev dev && mount -t proc proc proc && pivot_root . . && umount -l . &&
		exec env -i "$@"' sh "$root" "${environment[@]}" "$@"
}
for shell in bash zsh fish; do
	inside "$shell" --version | head -n 1
done
# shellcheck disable=SC2016 # fish's variable, for fish
inside fish -c 'test (string split -f1 . -- $version) -ge 4' || fail "Debian 13's fish is not fish 4"
inside "$at/${cases##*/}" --gtest_filter='*fish*:*Fish*' >"$tmp/log" 2>&1 || {
	cat "$tmp/log"
	fail "the fish cases failed under Debian 13's fish"
}
grep -E '^\[  (PASSED|SKIPPED) |^skipped: ' "$tmp/log" | sort | uniq -c
