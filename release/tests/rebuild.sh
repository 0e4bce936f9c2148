#!/usr/bin/env bash
# The rebuild (release/rebuild.cmake) of a published platform, honest and
# tampered with: the honest release is the same bytes, beside a stale build
# folder that would run a command of its own, and with SHA256SUMS in every
# form sha256sum -c reads; each field of the record given ;, %(...), a
# newline or another value, SHA256SUMS empty or naming ../, and each
# published file with a byte changed or appended fail with a line naming
# the cause; and nothing the inputs chose ever runs.
#   rebuild.sh PUBLISHED SOURCE VERSION ROW WORK
# PUBLISHED is a release folder with SHA256SUMS, SOURCE the source release
# unpacked, WORK a folder this makes for the cases.
set -euo pipefail
export LC_ALL=C
published=$1 source=$2 version=$3 row=$4 work=$5
record=sigusr1-$version-$row-build.json
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir -p "$work"
# What a spliced input would run: it leaves the marker.
marker=$work/marker
printf '#!/bin/sh\ntouch %s\nexec "$@"\n' "$marker" >"$work/launch"
chmod +x "$work/launch"
launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=$work/launch"
# CMake wraps its messages: the output is read with each message on one line.
rebuild() {
	local status=0 out
	out=$(cmake -DBUILD="$1/$record" -P "$source/release/rebuild.cmake" 2>&1) || status=$?
	awk '/^  / { sub(/^ +/, ""); line = line " " $0; next } { if (NR > 1) print line; line = $0 } END { print line }' <<<"$out"
	return "$status"
}
untouched() { [[ ! -e $marker ]] || fail "$1: the rebuild ran a command the inputs chose"; }
mapfile -t names < <(awk '{ print $2 }' "$published/SHA256SUMS")

# A copy of the release, its SHA256SUMS summed again as a tamperer would.
copy() {
	local dir
	dir=$(mktemp -d "$work/case.XXXXXX")
	cp -a "$published/." "$dir"
	echo "$dir"
}
resum() { (cd "$1" && sha256sum -- "${names[@]}" >SHA256SUMS); }
# refused WHAT CAUSE DIR: the rebuild of DIR fails, with CAUSE in its output, before building.
refused() {
	local what=$1 cause=$2 dir=$3 out
	! out=$(rebuild "$dir") || fail "$what: the rebuild passed:"$'\n'"$out"
	grep -qF -- "$cause" <<<"$out" || fail "$what: the rebuild failed without naming its cause ($cause):"$'\n'"$out"
	! grep -q "Rebuilding" <<<"$out" || fail "$what: the rebuild built before refusing:"$'\n'"$out"
	untouched "$what"
	echo "$what: refused, $(grep -m1 -oE '(Refused|The maintainer).*' <<<"$out" | cut -c1-160)"
}
# record WHAT CAUSE JQ: the record changed by JQ, SHA256SUMS summed anew, is refused.
record() {
	local dir
	dir=$(copy)
	jq "$3" "$published/$record" >"$dir/$record"
	resum "$dir"
	refused "$1" "$2" "$dir"
}
parameters=.predicate.buildDefinition.externalParameters
maintainer="The maintainer holds a character"
for field in maintainer platform epoch time version; do
	record "$field with ;" "the record holds a semicolon" "$parameters.$field += \";$launcher\""
done
record "maintainer with %(...)" "$maintainer" "$parameters.maintainer = \"%(touch $marker)\""
record "maintainer with \$(...)" "$maintainer" "$parameters.maintainer = \"\$(touch $marker)\""
record "maintainer with a newline" "$maintainer" "$parameters.maintainer += \"\nPackager: x\""
record "platform with %(...)" "is none of release/platforms' rows" "$parameters.platform = \"%(touch $marker)\""
record "platform not a row" "is none of release/platforms' rows" "$parameters.platform = \"amd65\""
other=$(sh "$source/release/rows" "$source/release/platforms" name name!="$row" | head -n1)
record "platform another row" "another platform's record" "$parameters.platform = \"$other\""
record "platform with a newline" "is none of release/platforms' rows" "$parameters.platform += \"\n\""
for epoch in "%(touch $marker)" '1797984000\n' 0 315532799 4294967296 01797984000 1.5e9; do
	record "epoch $epoch" "the record's epoch" "$parameters.epoch = \"$epoch\""
done
record "epoch another, the time kept" "is not its epoch's" "$parameters.epoch |= (tonumber + 86400 | tostring)"
record "time another" "is not its epoch's" "$parameters.time |= (fromdateiso8601 + 86400 | todateiso8601)"
record "time with %(...)" "is not its epoch's" "$parameters.time = \"%(touch $marker)\""
record "time with a newline" "is not its epoch's" "$parameters.time += \"\n\""
record "version another" "this source release is $version" "$parameters.version = \"9.9.9\""
record "version with %(...)" "this source release is $version" "$parameters.version = \"%(touch $marker)\""
record "version with a newline" "this source release is $version" "$parameters.version += \"\n\""
record "a field unknown" "holds the fields" "$parameters.launcher = \"$work/launch\""
record "a field missing" "holds the fields" "del($parameters.time)"
record "a number for a string" "is no string" "$parameters.epoch |= tonumber"
record "another statement type" "no in-toto Statement v1" '._type = "https://in-toto.io/Statement/v0.1"'
record "no toolchain" "names no source release and toolchain" '.predicate.buildDefinition.resolvedDependencies |= .[:1]'
record "a toolchain entry of one word" "no Debian package's URL" \
	'.predicate.buildDefinition.resolvedDependencies[1].uri = "gzip"'
record "another source release" "the record gives sigusr1-$version.tar.gz the sha256" \
	'.predicate.buildDefinition.resolvedDependencies[0].digest.sha256 = ("0" * 64)'
record "an artefact's digest another" "the record gives $(jq -r '.subject[0].name' "$published/$record") the sha256" '.subject[0].digest.sha256 = ("0" * 64)'
record "no artefact" "names no artefact" '.subject = []'

# SHA256SUMS made wrong.
dir=$(copy)
: >"$dir/SHA256SUMS"
refused "SHA256SUMS empty" "SHA256SUMS is empty" "$dir"
dir=$(copy)
echo "$(sha256sum </etc/hostname | cut -d' ' -f1)  ../../../../etc/hostname" >>"$dir/SHA256SUMS"
refused "SHA256SUMS naming ../" "no bare file name" "$dir"
dir=$(copy)
sed -i '1s/  / /' "$dir/SHA256SUMS"
refused "SHA256SUMS with one space" "in no form sha256sum -c reads" "$dir"
dir=$(copy)
sed -i '1s/^\(.\{63\}\)./\1/' "$dir/SHA256SUMS"
refused "SHA256SUMS with a short hash" "whose hash is no sha256" "$dir"
dir=$(copy)
sed -i "/ $record\$/d" "$dir/SHA256SUMS"
refused "SHA256SUMS without the record" "SHA256SUMS does not name $record" "$dir"
dir=$(copy)
printf '%s;%s\n' "$(head -n1 "$dir/SHA256SUMS")" "$launcher" >>"$dir/SHA256SUMS"
refused "SHA256SUMS with ;" "holds characters" "$dir"

# Each published file the rebuild reads, a byte changed or appended, the sums left as published.
for name in "${names[@]}"; do
	dir=$(copy)
	printf 'X' | dd of="$dir/$name" bs=1 seek=100 conv=notrunc status=none
	refused "$name with a byte changed" "the published $name is not the file SHA256SUMS names" "$dir"
	dir=$(copy)
	printf '\n' >>"$dir/$name"
	refused "$name with a byte appended" "the published $name is not the file SHA256SUMS names" "$dir"
done
# A file of the release that is not this platform's, the image's, with a byte changed.
dir=$(copy)
printf 'an image\n' >"$dir/sigusr1-$version-oci.tar"
names+=("sigusr1-$version-oci.tar")
resum "$dir"
printf 'X' | dd of="$dir/sigusr1-$version-oci.tar" bs=1 seek=0 conv=notrunc status=none
refused "the image with a byte changed" "the published sigusr1-$version-oci.tar is not the file SHA256SUMS names" "$dir"
unset 'names[-1]'
# The source release with a member that leaves its folder, summed and
# recorded anew: refused before anything is unpacked.
dir=$(copy)
src=sigusr1-$version.tar.gz
escaped=${TMPDIR:-/tmp}/sigusr1-rebuild-escaped
rm -f "$escaped"
mkdir "$work/escape"
tar -xzf "$published/$src" -C "$work/escape"
printf 'escaped\n' >"$work/escape/escaped"
(cd "$work/escape" && tar -P --transform "s,^escaped\$,sigusr1-$version/../../${escaped##*/}," -czf "$dir/$src" "sigusr1-$version" escaped)
sum=$(sha256sum <"$dir/$src" | cut -d' ' -f1)
jq --arg s "$sum" '.predicate.buildDefinition.resolvedDependencies[0].digest.sha256 = $s' "$published/$record" >"$dir/$record"
resum "$dir"
refused "the source release with a member outside its folder" "outside its folder" "$dir"
[[ ! -e $escaped ]] || { rm -f "$escaped"; fail "the source release's member outside its folder was written: $escaped"; }
# The source the rebuild runs from, edited: its README, and its own script.
for file in README.md release/rebuild.cmake; do
	cp "$source/$file" "$work/kept"
	printf '\n# edited\n' >>"$source/$file"
	refused "the unpacked source's $file edited" "this source's $file is not the published sigusr1-$version.tar.gz's" "$published"
	cp "$work/kept" "$source/$file"
done

# Rebuilt: the honest release, beside a stale build folder of the preset's
# that would run the launcher and build another type, with SHA256SUMS in
# the forms sha256sum -c reads but writes none of: upper-case hex, the
# BSD form, the binary mark.
(cd "$source" && SIGUSR1_ARCH=$row cmake --preset platform -DBUILD_TESTING=OFF -DSIGUSR1_TOOLING_TESTS=OFF \
	"$launcher" -DCMAKE_BUILD_TYPE=Debug -DSIGUSR1_MAINTAINER="Stale <stale@sigusr1.invalid>" >/dev/null)
rm -f "$marker"
dir=$(copy)
awk 'NR % 3 == 1 { print toupper($1) "  " $2; next } NR % 3 == 2 { print "SHA256 (" $2 ") = " $1; next } { print $1 " *" $2 }' \
	"$published/SHA256SUMS" >"$dir/SHA256SUMS"
(cd "$dir" && sha256sum -c --quiet SHA256SUMS) || fail "sha256sum -c does not read the sums made in its other forms"
out=$(rebuild "$dir") || fail "the honest rebuild failed:"$'\n'"$out"
echo "$out"
untouched "the honest rebuild beside a stale build folder"
mapfile -t subjects < <(jq -r '.subject[].name' "$published/$record")
for name in "${subjects[@]}"; do
	grep -q "^$name: the same bytes, sha256 " <<<"$out" || fail "the rebuild does not say $name is the same bytes"
done
! grep -q "toolchain is not the release's" <<<"$out" || fail "the rebuild on the machine that built it found another toolchain"
echo "the honest release: ${#subjects[@]} artefacts the same bytes, sums upper-case, BSD and binary-marked, a stale build folder beside"

# differs WHAT CAUSE JQ: the record changed by JQ, summed anew, is rebuilt
# and differs, the output naming CAUSE.
differs() {
	local dir out
	dir=$(copy)
	jq "$3" "$published/$record" >"$dir/$record"
	resum "$dir"
	! out=$(rebuild "$dir") || fail "$1: the rebuild passed:"$'\n'"$out"
	grep -qF -- "$2" <<<"$out" || fail "$1: the rebuild did not name its cause ($2):"$'\n'"$out"
	untouched "$1"
	echo "$1: $(grep -m1 -F -- "$2" <<<"$out")"
	rm -rf /tmp/sigusr1-rebuild."$(grep -m1 -oE 'sigusr1-rebuild\.[A-Za-z0-9]+' <<<"$out" | cut -d. -f2)"
}
differs "maintainer another" "The record's maintainer differs from the release's" \
	"$parameters.maintainer = \"Someone Else <else@sigusr1.invalid>\""
differs "epoch and time another" "The record's time differs from the release's" \
	"$parameters.epoch |= (tonumber + 86400 | tostring) | $parameters.time = \"$(date -u -d "$(jq -r "$parameters.time" "$published/$record") + 1 day" +%FT%TZ)\""
dir=$(copy)
jq '.predicate.buildDefinition.resolvedDependencies |= map(if .name == "gzip" then .uri = "pkg:deb/debian/gzip@0.1-1?arch=" + (.uri | sub(".*arch="; "")) else . end)' \
	"$published/$record" >"$dir/$record"
resum "$dir"
out=$(rebuild "$dir") || fail "another toolchain's same bytes failed:"$'\n'"$out"
grep -q "toolchain is not the release's.*gzip:[a-z0-9]* 0.1-1 (here " <<<"$out" || fail "another toolchain went unnamed:"$'\n'"$out"
echo "another toolchain, the same bytes: named ($(grep -oE 'gzip:[a-z0-9]+ 0.1-1 \(here [^)]*\)' <<<"$out"))"
untouched "the rebuilds"
echo "nothing the inputs chose ran"
