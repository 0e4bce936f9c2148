#!/usr/bin/env bash
# release/rows, the one reader of the project's tables, on tables made here:
# each case a table, the reader's arguments, and what it must print and end
# with; then a platform the table has no row for, as a configure names it.
#   rows.sh SOURCE_DIR CMAKE
set -euo pipefail
source=$1 cmake=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
plain=$'name cpu image\namd64 x86_64 linux/amd64\narmel armv5tel linux/arm/v6=arm1176,linux/arm/v5=arm926\nmips64el mips64 -\n'
spaced=$'# a comment first\n\n  # an indented one\nname\tcpu   image\n\namd64 x86_64 linux/amd64\n# between\n\t\narmel armv5tel linux/arm/v6=arm1176,linux/arm/v5=arm926\n   \nmips64el mips64 -\n'
# name | table | arguments | standard output | what standard error holds | status
cases=(
	"two columns|$plain|name,cpu|amd64	x86_64
armel	armv5tel
mips64el	mips64||0"
	"columns in another order|$plain|image,name|linux/amd64	amd64
linux/arm/v6=arm1176,linux/arm/v5=arm926	armel
-	mips64el||0"
	"blank lines and comments anywhere|$spaced|name,cpu|amd64	x86_64
armel	armv5tel
mips64el	mips64||0"
	"a condition|$plain|name cpu=armv5tel|armel||0"
	"a negated condition|$plain|name image!=-|amd64
armel||0"
	"two conditions|$plain|name image!=- cpu!=x86_64|armel||0"
	"a value holding =|$plain|name image=linux/arm/v6=arm1176,linux/arm/v5=arm926|armel||0"
	"no row matches|$plain|name cpu=sparc|||0"
	"an unknown column|$plain|name,rpm||no column rpm|1"
	"an unknown column in a condition|$plain|name rpm=x||no column rpm|1"
	"comments alone|# nothing but this
|name||no header line|1"
	"an empty table||name||no header line|1"
)
for c in "${cases[@]}"; do
	IFS='|' read -r -d '' name table arguments want_out want_err want_status <<<"$c" || :
	want_status=${want_status%$'\n'}
	printf '%s' "$table" >"$work/table"
	status=0
	# shellcheck disable=SC2086 # the arguments are words
	out=$(sh "$source/release/rows" "$work/table" $arguments 2>"$work/err") || status=$?
	err=$(<"$work/err")
	ok=1
	[[ $out == "$want_out" ]] || { echo "$name: printed [$out], not [$want_out]" >&2; ok=0; }
	[[ $status == "$want_status" ]] || { echo "$name: status $status, not $want_status" >&2; ok=0; }
	if [[ -z $want_err ]]; then
		[[ -z $err ]] || { echo "$name: said [$err]" >&2; ok=0; }
	else
		[[ $err == *"$want_err"* ]] || { echo "$name: said [$err], not [$want_err]" >&2; ok=0; }
	fi
	((ok)) && echo "$name: as it should" || failed=1
done

# A platform with no row: the configure names every row there is, in the
# one error it prints.
mapfile -t names < <(sh "$source/release/rows" "$source/release/platforms" name)
status=0
out=$(LC_ALL=C "$cmake" -S "$source" -B "$work/build" --toolchain "$source/release/platform.cmake" \
	-DSIGUSR1_ARCH=nosuch 2>&1) || status=$?
want="SIGUSR1_ARCH is \"nosuch\"; release/platforms has a row for each of $(printf '%s, ' "${names[@]}")"
# CMake folds its messages, so blanks and line feeds are compared as one.
flat=$(tr -s ' \n' ' ' <<<"$out")
if ((status == 0)) || [[ $flat != *"${want%, }"* || $(grep -c 'CMake Error' <<<"$out") != 1 ]]; then
	echo "a platform with no row: status $status, and the configure said:"$'\n'"$out" >&2
	failed=1
else
	echo "a platform with no row: the configure names the ${#names[@]} rows, in its one error"
fi
exit $failed
