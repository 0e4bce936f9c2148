#!/usr/bin/env bash
# Every row of release/platforms has its presets, each named after it (a
# configure, build, test and package preset, and the workflow of the four),
# and the presets name no platform the table lacks; blank lines and comments
# in the table change nothing its reader reads:
#   platforms.sh SOURCE_DIR
set -euo pipefail
source=$1
presets=$source/CMakePresets.json
mapfile -t rows < <(sh "$source/release/rows" "$source/release/platforms" name)
((${#rows[@]})) || { echo "release/platforms has no row" >&2; exit 1; }
failed=0
for row in "${rows[@]}"; do
	for kind in configure build test package; do
		jq -e --arg n "$row" --arg k "$kind" \
			'.[$k + "Presets"][] | select(.name == $n and (.configurePreset // .name) == $n)' "$presets" >/dev/null ||
			{ echo "no $kind preset $row for the row $row" >&2; failed=1; }
	done
	# shellcheck disable=SC2016 # $n is jq's
	want='[{"type":"configure","name":$n},{"type":"build","name":$n},{"type":"test","name":$n},{"type":"package","name":$n}]'
	jq -e --arg n "$row" ".workflowPresets[] | select(.name == \$n and .steps == $want)" "$presets" >/dev/null ||
		{ echo "no workflow $row of its configure, build, test and package presets" >&2; failed=1; }
done
# The platform presets are those that inherit the platform base.
mapfile -t named < <(jq -r '.configurePresets[] | select(.inherits == "platform") | .name' "$presets")
for name in "${named[@]}"; do
	printf '%s\n' "${rows[@]}" | grep -qxF -- "$name" || { echo "the preset $name has no row in release/platforms" >&2; failed=1; }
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
((failed == 0)) && echo "${#rows[@]} platforms, each with its presets: ${rows[*]}"
exit $failed
