#!/usr/bin/env bash
# The release's signatures as a stranger checks them: a release folder of a
# few files is summed and signed by release/sign with a throwaway key, in a
# GNUPGHOME of this test's own, and checked with gpgv (and sqv where it is
# installed) against the exported public key alone; a changed byte, another
# key and a missing signature must each fail.
#   signing.sh SOURCE_DIR
set -euo pipefail
export LC_ALL=C
source=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
tmp=$(mktemp -d)
export GNUPGHOME=$tmp/gnupg
cleanup() { gpgconf --kill gpg-agent 2>/dev/null || true; rm -rf "$tmp"; }
trap cleanup EXIT
mkdir -m 700 "$GNUPGHOME"
newkey() {
	gpg --batch --quiet --passphrase '' --quick-gen-key "$1" ed25519 sign never 2>/dev/null
	gpg --batch --with-colons --list-secret-keys -- "$1" | awk -F: '$1 == "fpr" { print $10; exit }'
}
publisher=$(newkey 'Publisher <publisher@sigusr1.invalid>')
other=$(newkey 'Someone else <other@sigusr1.invalid>')
gpg --batch --export "$publisher" >"$tmp/publisher.gpg"
gpg --batch --armor --export "$publisher" >"$tmp/publisher.asc"
gpg --batch --export "$other" >"$tmp/other.gpg"

release=$tmp/release version=1.2.3
mkdir "$release"
printf 'source\n' >"$release/sigusr1-$version.tar.gz"
printf 'deb\n' >"$release/sigusr1_${version}_amd64.deb"
printf '{}\n' >"$release/sigusr1-$version-amd64-build.json"
sign() { "$source/release/sign" "$release" "$version"; }

# Unsigned: one line says so, and no signature is left.
out=$(SIGUSR1_SIGNING_KEY='' sign) || fail "release/sign failed without a key"
[[ $out == "Nothing was signed: SIGUSR1_SIGNING_KEY names no key" ]] || fail "without a key it said: $out"
! compgen -G "$release/*.asc" >/dev/null || fail "without a key it left a signature"
echo "no key: $out"

# A key named any way but by its whole fingerprint is refused.
# Another fingerprint of the same form: its last digit changed.
last=0
[[ ${publisher: -1} != 0 ]] || last=1
for given in "${publisher: -16}" "0x$publisher" "${publisher,,}" 'Publisher' "${publisher:0:39}$last"; do
	! out=$(SIGUSR1_SIGNING_KEY=$given sign 2>&1) || fail "release/sign took the key $given"
	cause="full fingerprint"
	[[ $given != "${publisher:0:39}0" ]] || cause="no secret key"
	[[ $out == *"$cause"* ]] || fail "refusing $given it said: $out"
	! compgen -G "$release/*.asc" >/dev/null || fail "refusing $given it left a signature"
done
echo "a short ID, 0x, lower case, a name and a fingerprint gpg lacks are refused"

SIGUSR1_SIGNING_KEY=$publisher sign
# SHA256SUMS names every other file by its bare name, and not the signatures.
want=$(cd "$release" && find . -maxdepth 1 -type f ! -name '*.asc' ! -name SHA256SUMS -printf '%P\n' | sort)
[[ $(awk '{ print $2 }' "$release/SHA256SUMS") == "$want" ]] ||
	fail "SHA256SUMS names:"$'\n'"$(cat "$release/SHA256SUMS")"$'\n'"where the folder holds:"$'\n'"$want"
(cd "$release" && sha256sum --strict -c SHA256SUMS >/dev/null) || fail "sha256sum -c fails on the signed folder"
for f in SHA256SUMS "sigusr1-$version.tar.gz"; do
	head -n1 "$release/$f.asc" | grep -qx -- '-----BEGIN PGP SIGNATURE-----' || fail "$f.asc is not an armored signature"
done

# Each check runs with the exported key alone, in a home of its own.
verifiers=(gpgv)
command -v sqv >/dev/null && verifiers+=(sqv)
command -v sqv >/dev/null || echo "sqv is not installed: gpgv alone checks"
verify() {
	local tool=$1 keyring=$2 file=$3
	case $tool in
	gpgv) GNUPGHOME=$tmp/empty gpgv --keyring "$keyring" -- "$release/$file.asc" "$release/$file" 2>&1 ;;
	sqv) sqv --keyring "$keyring" -- "$release/$file.asc" "$release/$file" 2>&1 ;;
	esac
}
mkdir -m 700 "$tmp/empty"
for tool in "${verifiers[@]}"; do
	for f in SHA256SUMS "sigusr1-$version.tar.gz"; do
		verify "$tool" "$tmp/publisher.gpg" "$f" >/dev/null || fail "$tool rejects the publisher's signature of $f"
		! verify "$tool" "$tmp/other.gpg" "$f" >/dev/null || fail "$tool takes $f's signature with another key"
		cp "$release/$f" "$tmp/kept"
		printf 'X' | dd of="$release/$f" bs=1 seek=0 conv=notrunc status=none
		! verify "$tool" "$tmp/publisher.gpg" "$f" >/dev/null || fail "$tool takes $f with a byte changed"
		cp "$tmp/kept" "$release/$f"
		printf 'appended\n' >>"$release/$f"
		! verify "$tool" "$tmp/publisher.gpg" "$f" >/dev/null || fail "$tool takes $f with bytes appended"
		cp "$tmp/kept" "$release/$f"
		mv "$release/$f.asc" "$tmp/asc"
		! verify "$tool" "$tmp/publisher.gpg" "$f" >/dev/null 2>&1 || fail "$tool takes $f without a signature"
		mv "$tmp/asc" "$release/$f.asc"
	done
	echo "$tool: the publisher's signatures good; another key, a changed or appended byte, no signature each refused"
done
