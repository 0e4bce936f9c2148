#!/usr/bin/env bash
# Builds sigusr1 from its source release as a distribution does: unpacked
# outside git, with the distribution's flags (dpkg-buildflags', where it is
# installed) and build type None, tested, installed with DESTDIR, as an
# ordinary user (nobody, where this runs as root); the installed suite is
# run from that install. Then once more with -DBUILD_TESTING=OFF and
# GoogleTest not to be found. Each install holds exactly what it should
# (release/manifest), the tests' component alone only the tests, and a
# build at another path gives the same bytes.
#   distribution.sh SOURCE_DIR RECORD   (RECORD: the build's release.json)
# Exits 77, saying why, where the release cannot be made.
set -euo pipefail
# The tools' output is read as C's, whatever the caller's language.
export LC_ALL=C
source=$1 record=$2
# shellcheck source=tests/case.sh
source "$source/tests/case.sh"
case_name package.distribution
case_source=$source
version=$(jq -r .version "$record")
if ! command -v git >/dev/null || ! git -C "$source" rev-parse --git-dir >/dev/null 2>&1; then
	skip "a source release is made from a git checkout, and $source is none"
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "$*" >&2; exit 1; }
cmake -DRELEASE="$record" -DSOURCE="$source" -DOUT="$tmp" -P "$source/release/dist.cmake" >/dev/null
# A checkout reached through a symbolic link, as a home folder often is,
# makes the same release.
ln -s "$(readlink -f "$source")" "$tmp/link"
mkdir "$tmp/linked"
cmake -DRELEASE="$record" -DSOURCE="$tmp/link" -DOUT="$tmp/linked" -P "$source/release/dist.cmake" >/dev/null
cmp "$tmp/sigusr1-$version.tar.gz" "$tmp/linked/sigusr1-$version.tar.gz" ||
	fail "the release made through a symbolic link to the checkout differs"
rm -r "$tmp/link" "$tmp/linked"
echo "made through a symbolic link to the checkout: the same release"
# The release unpacked twice: the second at another path, built too.
tree=$tmp/sigusr1-$version elsewhere=$tmp/at/another/path/sigusr1-$version
mkdir -p "${elsewhere%/*}"
tar -xzf "$tmp/sigusr1-$version.tar.gz" -C "$tmp"
tar -xzf "$tmp/sigusr1-$version.tar.gz" -C "${elsewhere%/*}"
rm "$tmp/sigusr1-$version.tar.gz"*
as=()
if ((EUID == 0)); then
	chmod 0755 "$tmp"
	chown -R 65534:65534 "$tmp"
	as=(setpriv --reuid=65534 --regid=65534 --clear-groups -- env HOME="$tmp")
fi
# The distribution's flags, as its tools give them in the tree they build:
# Debian's map the tree's path to "." in what the compiler writes.
flags() {
	if command -v dpkg-buildflags >/dev/null; then
		cxxflags="$(cd "$1" && dpkg-buildflags --get CXXFLAGS) $(cd "$1" && dpkg-buildflags --get CPPFLAGS)"
		ldflags=$(cd "$1" && dpkg-buildflags --get LDFLAGS)
	else
		cxxflags="-g -O2 -ffile-prefix-map=$1=. -fstack-protector-strong -Wformat -Werror=format-security -Wdate-time"
		cxxflags+=" -D_FORTIFY_SOURCE=2"
		ldflags="-Wl,-z,relro"
	fi
}
flags "$tree"
echo "CXXFLAGS=$cxxflags LDFLAGS=$ldflags"

# In an unpacked release ($tree), as the user: configure with the options
# given, build, run the plain ctest where tests are built (unless NOCHECK
# is set), install with DESTDIR.
build() {
	local name=$1
	shift
	flags "$tree"
	# shellcheck disable=SC2016 # expanded by the shell it runs in
	"${as[@]}" env CXXFLAGS="$cxxflags" LDFLAGS="$ldflags" NOCHECK="${NOCHECK-}" bash -c 'cd "$1" && name=$2 && shift 2 &&
		cmake -S . -B "$name" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr "$@" >/dev/null &&
		cmake --build "$name" -j"$(nproc)" >/dev/null &&
		{ [[ ! -f $name/CTestTestfile.cmake || -n $NOCHECK ]] || ctest --test-dir "$name" -j"$(nproc)" --output-junit junit.xml >"$name.log" ||
			{ cat "$name.log"; false; }; } &&
		DESTDIR=$PWD/$name-root cmake --install "$name" >/dev/null' bash "$tree" "$name" "$@"
	# The distribution's optimization, not one of the project's own after it.
	local flags
	flags=$(grep '^CXX_FLAGS' "$tree/$name/CMakeFiles/sigusr1.dir/flags.make")
	if [[ $flags != *-O2* || $flags == *-O3* ]]; then
		fail "$name: the compiler's flags are not the distribution's -O2 alone: $flags"
	fi
}
# What each install holds: release/manifest's rows for the kinds given.
installed() {
	local root=$tmp/sigusr1-$version/$1-root got want kind
	shift
	[[ -d $root ]] || fail "$root holds nothing: the install put no file there"
	got=$(cd "$root" && find . -type f -o -type l | sed 's,^\./,,' | sort)
	want=$(for kind; do sh "$source/release/rows" "$source/release/manifest" path "$kind=x"; done | sed 's,^,usr/,' | sort)
	[[ $got == "$want" ]] || fail "$root holds:"$'\n'"$got"$'\n'"instead of:"$'\n'"$want"
	echo "$root holds what it should"
}

build full -DSIGUSR1_INSTALL_TESTS=ON
summary() { awk '/^[0-9]+ cases: /{p=1} p' "$1"; }
summary "$tmp/sigusr1-$version/full.log"
installed full install tests
tests=usr/libexec/installed-tests/sigusr1
"${as[@]}" "$tmp/sigusr1-$version/full-root/$tests/run" >"$tmp/run.log" 2>&1 || { cat "$tmp/run.log"; fail "the installed suite failed"; }
summary "$tmp/run.log"
# The tests' own component, as a distribution's -tests package takes it.
DESTDIR=$tree/tests-root "${as[@]}" cmake --install "$tree/full" --component tests >/dev/null
installed tests tests

# Built at another path, the same bytes, the installed tests too.
tree=$elsewhere NOCHECK=1 build full -DSIGUSR1_INSTALL_TESTS=ON
diff -r "$tmp/sigusr1-$version/full-root" "$elsewhere/full-root" || fail "the install built at another path differs"
echo "built at another path: the same install, byte for byte"

build nocheck -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
installed nocheck install
