#!/usr/bin/env bash
# The build record release/provenance.cmake writes from a platform's build
# has the shape in-toto's Statement v1 and SLSA's Provenance v1 require (no
# schema of either is packaged by Debian or the npm registry: jq reads
# their required fields), names the build's artefacts as its SHA256SUMS
# does, and is the same bytes when written again:
#   provenance.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
export LC_ALL=C
source=$1 build=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf 'a stand-in source release\n' >"$tmp/sigusr1-0.tar.gz"
make_record() {
	cmake -DINPUTS="$build/build.json" -DSUMS="$build/SHA256SUMS" -DSOURCE_RELEASE="$tmp/sigusr1-0.tar.gz" -DOUT="$1" \
		-P "$source/release/provenance.cmake"
}
make_record "$tmp/one.json"
make_record "$tmp/two.json"
cmp "$tmp/one.json" "$tmp/two.json" || fail "the record is not the same bytes written twice"
statement=$tmp/one.json
check() {
	jq -e "$2" "$statement" >/dev/null || fail "the record lacks $1: $2"
	echo "in the record: $1"
}
hex='test("^[0-9a-f]{64}$")'
check "the in-toto Statement v1 type" '._type == "https://in-toto.io/Statement/v1"'
check "subjects, each a name and a sha256" \
	".subject | type == \"array\" and length > 0 and all(.name | type == \"string\" and (contains(\"/\") | not)) and all(.digest.sha256 | $hex)"
check "the SLSA Provenance v1 predicate type" '.predicateType == "https://slsa.dev/provenance/v1"'
check "a build type, a URI" '.predicate.buildDefinition.buildType | test("^[a-z]+:")'
check "the external parameters" \
	'.predicate.buildDefinition.externalParameters | keys == ["epoch", "maintainer", "platform", "time", "version"] and all(.[]; type == "string")'
check "resolved dependencies, each a resource descriptor" \
	'.predicate.buildDefinition.resolvedDependencies | type == "array" and all(has("uri") or has("digest") or has("content"))'
check "the source release first, with its digest" \
	".predicate.buildDefinition.resolvedDependencies[0] | .uri == \"sigusr1-0.tar.gz\" and (.digest.sha256 | $hex)"
check "the toolchain, as Debian package URLs" \
	'.predicate.buildDefinition.resolvedDependencies[1:] | length > 0 and all(.uri | test("^pkg:deb/debian/[a-z0-9][a-z0-9+.-]*@[A-Za-z0-9.~%-]+[?]arch=[a-z0-9-]+$"))'
check "the builder's id" '.predicate.runDetails.builder.id | type == "string" and test("^[a-z]+:")'
[[ $(jq -r '.subject[] | .digest.sha256 + "  " + .name' "$statement") == "$(cat "$build/SHA256SUMS")" ]] ||
	fail "the record's subjects are not the artefacts SHA256SUMS names"
echo "the subjects are the artefacts of $build/SHA256SUMS; the same bytes written twice"
