#!/usr/bin/env bash
# The platforms are the rows of release/platforms alone: one platform
# preset builds whichever row SIGUSR1_ARCH names, and no preset names a row
# of its own, which would be a second list to keep in step; blank lines and
# comments in the table change nothing its reader reads:
#   platforms.sh SOURCE_DIR
set -euo pipefail
source=$1
presets=$source/CMakePresets.json
mapfile -t rows < <(sh "$source/release/rows" "$source/release/platforms" name)
((${#rows[@]})) || { echo "release/platforms has no row" >&2; exit 1; }
failed=0
# shellcheck disable=SC2016 # the preset's macros, not the shell's
jq -e '.configurePresets[] | select(.name == "platform" and .toolchainFile == "${sourceDir}/release/platform.cmake"
	and .binaryDir == "${sourceDir}/build-$env{SIGUSR1_ARCH}" and .cacheVariables.SIGUSR1_ARCH == "$env{SIGUSR1_ARCH}")' \
	"$presets" >/dev/null || { echo "no platform preset building the row SIGUSR1_ARCH names in build-ROW" >&2; failed=1; }
for row in "${rows[@]}"; do
	! jq -e --arg n "$row" '[.[] | arrays | .[] | objects | select(.name == $n)] | length > 0' "$presets" >/dev/null ||
		{ echo "a preset is named after the row $row: the platform preset builds it" >&2; failed=1; }
done
# Blank lines and comments between the rows, and indented ones, change
# nothing any reader sees: release/rows is the only one.
table=$(mktemp)
trap 'rm -f "$table"' EXIT
awk 'NR > 1 && !/^#/ { print ""; print "   # a comment"; print "" } { print }' "$source/release/platforms" >"$table"
for columns in name name,triplet,cpu,rpm,qemu,libc,image,elf; do
	[[ $(sh "$source/release/rows" "$table" "$columns") == "$(sh "$source/release/rows" "$source/release/platforms" "$columns")" ]] ||
		{ echo "blank lines and comments between the rows change what release/rows reads of $columns" >&2; failed=1; }
done
((failed == 0)) && echo "${#rows[@]} platforms, each built by the platform preset: ${rows[*]}"
exit $failed
