#!/usr/bin/env bash
# Checks the packages a static build's cpack made, as a packager would:
#   packages.sh CHECK BUILD_DIR SOURCE_DIR DEB_ARCH RPM_ARCH VERSION [LIBC QEMU OBJDUMP]
# CHECK is one of lintian, rpmlint, contents, reprotest, rebuild, reproducible, inputs, and
# plain-deb for a plain build's .deb or install-prefix for its install under a
# prefix.
# LIBC is the C library a static executable holds, musl or glibc; QEMU the
# qemu-user that runs the target's executables, OBJDUMP the target's objdump.
set -euo pipefail
# The tools' output is read as C's, whatever the caller's language.
export LC_ALL=C
check=$1 build=$2 source=$3 deb_arch=$4 rpm_arch=$5 version=$6 libc=${7-} qemu=${8-} objdump=${9-}
# shellcheck source=tests/case.sh
source "$source/tests/case.sh"
case_name "package.$check"
case_source=$source
deb=$build/sigusr1_${version}_${deb_arch}.deb
rpm=$build/sigusr1-${version}-1.${rpm_arch}.rpm
tgz=$build/sigusr1-${version}-linux-${rpm_arch}.tar.gz
fail() { echo "$*" >&2; exit 1; }
# The release, as its record gives it: what every date must be.
record=$build/release.json
day=$(jq -r .day "$record")

# Where every file must be, in each kind of package: release/manifest.
manifest() { sh "$source/release/rows" "$source/release/manifest" path "$@"; }
mapfile -t deb_files < <(manifest deb!=-)
deb_files=("${deb_files[@]/#/usr/}")
mapfile -t rpm_files < <(manifest rpm=x)
rpm_files=("${rpm_files[@]/#//usr/}")
mapfile -t tgz_files < <(manifest tgz=x)

same_list() {
	local what=$1 got=$2
	shift 2
	local want
	want=$(printf '%s\n' "$@" | sort)
	[[ $got == "$want" ]] || fail "$what holds:"$'\n'"$got"$'\n'"instead of:"$'\n'"$want"
}

# One file of each package on standard output, by its path under the prefix
# (share/..., bin/...). cpio writes nothing but standard output, in $tmp all the same.
from_deb() { dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/$1"; }
from_rpm() { rpm2cpio "$rpm" | (cd "$tmp" && cpio -i --quiet --to-stdout "./usr/$1"); }
from_tgz() { tar -xzOf "$tgz" --wildcards "*/$1"; }

# The files the FILES section of a manual page (gzipped or not, on standard
# input) names, one a line, relative to the prefix.
man_paths() {
	gzip -dcf | awk '/^\.Sh / { files = $2 == "FILES" } files && /^\.It Pa / { print $3 }'
}

# Every file the manual page names is, under the package's prefix (or where
# an absolute path puts it), a file of that package; of the zsh function's
# folders it names, one.
names_own_files() {
	local what=$1 paths=$2 prefix=$3 path zsh=0
	shift 3
	(($(wc -l <<<"$paths") >= 3)) || fail "$what's manual page names too few files:"$'\n'"$paths"
	while read -r path; do
		[[ $path == /* ]] || path=$prefix$path
		if printf '%s\n' "$@" | grep -cxF >/dev/null -- "$path"; then
			[[ $path != */zsh/* ]] || zsh=$((zsh + 1))
		elif [[ $path != */zsh/* ]]; then
			fail "$what's manual page names $path, which it does not hold"
		fi
	done <<<"$paths"
	((zsh == 1)) || fail "$what holds $zsh of the zsh function's folders its manual page names:"$'\n'"$paths"
}

# For the checks that build clones of the last commit: where the source is
# no git checkout they skip, saying so; else commit is its last commit and
# preset the row this build folder is of. clone DIR makes one at DIR.
from_checkout() {
	if [[ $(git -C "$source" rev-parse --show-toplevel 2>/dev/null) != "$(realpath "$source")" ]]; then
		skip "the clones are made from a git checkout, and $source is none"
	fi
	commit=$(git -C "$source" rev-parse HEAD)
	preset=$(basename "$build")
	preset=${preset#build-}
	# The platform preset builds the row SIGUSR1_ARCH names, in build-ROW.
	export SIGUSR1_ARCH=$preset
}
clone() {
	git clone --quiet --no-hardlinks "$source" "$1"
	git -C "$1" checkout --quiet "$commit"
}

# musl's static executable stays small; glibc's brings much of itself along.
licence=MIT notice="Rich Felker" bound=100
if [[ $libc == glibc ]]; then
	licence="MIT AND LGPL-2.1-or-later" notice="GNU C Library" bound=512
fi

static_executable() {
	local file=$1 size
	readelf -h "$file" | grep -c >/dev/null 'Type: *EXEC' || fail "$file is not a static executable"
	! readelf -d "$file" 2>/dev/null | grep -c >/dev/null NEEDED || fail "$file needs shared libraries"
	! readelf -S "$file" | grep -c >/dev/null '\.comment' || fail "$file keeps a .comment section"
	size=$(stat -c %s "$file")
	((size <= bound * 1024)) || fail "$file is $size bytes, over $bound KiB"
	# No loader applies RELRO to a static musl executable: the segment would
	# only cost a page at every start.
	[[ $libc == glibc ]] || ! readelf -lW "$file" | grep -c >/dev/null GNU_RELRO || fail "$file has a RELRO segment nothing applies"
	echo "$file: static, $size bytes"
}

# The control-flow protection the build gives the processor (so a wrong
# processor in the platform's row shows): main begins with its landing pad.
protected() {
	local file=$1 pad
	case $deb_arch in
	amd64 | i386) pad=endbr ;;
	arm64) pad=paciasp ;;
	*)
		echo "$file: no control-flow protection on $deb_arch"
		return
		;;
	esac
	local code
	code=$("$objdump" -d --disassemble=main "$file")
	grep -q "$pad" <<<"$code" || fail "$file's main does not begin with $pad"
	echo "$file: main begins with $pad"
}

# Runs a command as the first process of a fresh PID namespace that is a
# session of its own, where a too wide signal reaches nothing outside; an
# ordinary user enters it through a user namespace.
sandboxed() {
	# shellcheck disable=SC2016 # expanded by the sandbox's shell
	bash "$source/tests/sandbox" bash -c '[[ $$ == 1 && $(cut -d" " -f6 /proc/1/stat) == 1 ]] ||
		{ echo "not a sandbox of its own" >&2; exit 125; }
		"$@"' bash "$@"
}

# A static C library may still read files of the system it runs on (locales,
# name services, character sets), or ask what standard output is; the
# executable opens none and asks nothing on any of its roads, and writes each
# line with one write: a signal sent to a target of its own, and, in a
# sandbox, a refusal, a failed send (no process can have the largest pid) and
# --version.
system_calls() {
	local file=$1 target calls
	sleep 10 &
	target=$!
	calls=$("$qemu" -strace "$file" "$target" 2>&1 >/dev/null) || :
	wait "$target" 2>/dev/null || :
	# shellcheck disable=SC2016 # expanded by the sandbox's shell
	calls+=$(sandboxed bash -c '"$1" -strace "$2" x || :; "$1" -strace "$2" 2147483647 || :
		"$1" -strace "$2" --version' bash "$qemu" "$file" 2>&1 >/dev/null) ||
		fail "the runs in a sandbox failed: $calls"
	grep -q 'kill(' <<<"$calls" || fail "qemu's -strace showed no kill: $calls"
	! grep -E '(^|[0-9] )(open|openat|openat2|creat)\(' <<<"$calls" || fail "$file opens files"
	! grep -E '(^|[0-9] )(writev|ioctl)\(' <<<"$calls" || fail "$file writes a line in pieces or asks the terminal"
	echo "$file opens no file, asks nothing of its streams and writes each line whole"
}

# The description, as the package gives it, keeps its two paragraphs.
description() {
	local what=$1 got=$2
	if (($(grep -c '^$' <<<"$got") != 1)) || [[ $got == $'\n'* || $got == *$'\n' ]]; then
		fail "$what's description does not have its two paragraphs:"$'\n'"$got"
	fi
}

# A static musl executable holds nothing of the C++ runtime built for
# glibc, nor of glibc: the linker's map names every file that went in.
runtime() {
	local map=$1 loaded
	[[ $libc == musl ]] || return 0
	loaded=$(awk '/^LOAD / { print $2 }' "$map")
	[[ -n $loaded ]] || fail "$map names no file the linker loaded"
	! grep -E 'libstdc\+\+|libsupc\+\+' <<<"$loaded" || fail "the musl executable was linked with a C++ runtime of glibc"
	! grep -E '/libc\.(a|so)' <<<"$loaded" | grep -v musl || fail "the musl executable was linked with another C library"
	echo "$map: the executable holds musl and the compiler's libgcc, nothing of glibc or its C++ runtime"
}

# The manual page and both changelogs carry the day the record given says.
dates() {
	local record=$1 day changelog
	day=$(jq -r .day "$record")
	[[ $(from_deb share/man/man1/sigusr1.1.gz | gzip -dc | sed -n '1s/^\.Dd //p') == "$(jq -r .mdoc_date "$record")" ]] ||
		fail "the manual page is not dated $day: $(from_deb share/man/man1/sigusr1.1.gz | gzip -dc | head -n 1)"
	changelog=$(from_deb share/doc/sigusr1/changelog.gz | gzip -dc)
	[[ $(sed -n '1s/^sigusr1 (\([^)]*\)).*/\1/p' <<<"$changelog") == "$version" &&
		$(sed -n '0,/^ -- /s/^ -- .*  //p' <<<"$changelog") == "$(jq -r .debian_date "$record")" ]] ||
		fail "the changelog does not begin with $version of $day:"$'\n'"$changelog"
	[[ $(rpm -qp --changelog "$rpm" | head -n 1) == "* $(jq -r .rpm_date "$record") "*" - $version-1" ]] ||
		fail "the .rpm's changelog does not begin with $version of $day: $(rpm -qp --changelog "$rpm" | head -n 1)"
	echo "the manual page and both changelogs dated $day"
}

# A checksum file in the form every sha256sum -c reads, BusyBox's too: two
# spaces, and a bare file name, checked from a folder of its own.
sums() {
	local dir=$1 file=$2 copy
	! grep -vE '^[0-9a-f]{64}  [^/ ]+$' "$dir/$file" || fail "$file holds lines not in the form HASH, two spaces, NAME"
	copy=$(mktemp -d)
	cp "$dir/$file" "$copy"
	while read -r _ name; do cp "$dir/$name" "$copy"; done <"$dir/$file"
	(cd "$copy" && sha256sum --check --strict "$file" >/dev/null && busybox sha256sum -c "$file" >/dev/null) ||
		{ rm -rf "$copy"; fail "$file does not check, with GNU's or BusyBox's sha256sum"; }
	rm -rf "$copy"
	echo "$file checks with GNU's and BusyBox's sha256sum"
}

case $check in
lintian)
	# lintian prints nothing for a package it has nothing to say about. A
	# build that names no maintainer makes packages with no address, which
	# only whoever publishes them can give: lintian then says so, in these
	# three tags and no other.
	out=$(lintian -I -E --pedantic "$deb" 2>&1 | grep -v 'running with root privileges' || true)
	if [[ -z ${SIGUSR1_MAINTAINER-} ]]; then
		want="E: sigusr1: malformed-contact Maintainer The
W: sigusr1: syntax-error-in-debian-changelog \"badly formatted trailer line\" [usr/share/doc/sigusr1/changelog.gz:N]
W: sigusr1: syntax-error-in-debian-changelog \"found eof where expected more change data or trailer\" [usr/share/doc/sigusr1/changelog.gz:N]"
		# shellcheck disable=SC2001 # a number of any length, on every line
		[[ $(sed 's/gz:[0-9]*]$/gz:N]/' <<<"$out") == "$want" ]] ||
			fail "lintian says, of a package without a maintainer:"$'\n'"$out"$'\n'"instead of only:"$'\n'"$want"
		echo "no maintainer configured (SIGUSR1_MAINTAINER): lintian says only that the package has no address:"
		echo "$out"
	else
		[[ -z $out ]] || fail "$out"
	fi
	;;
rpmlint)
	rpmlint -c "$source/release/rpmlint.toml" "$rpm" | tee /dev/stderr | grep -c >/dev/null ' 0 errors, 0 warnings'
	;;
contents)
	got=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | sort)
	same_list "$deb" "$got" "${deb_files[@]}"
	dpkg-deb -c "$deb" | awk '$2 != "root/root" { exit 1 }' || fail "$deb has files not owned by root"
	# Modes of their own, whatever the builder's umask.
	modes() { grep -vxE 'drwxr-xr-x|-rwxr-xr-x|-rw-r--r--' || :; }
	got=$({ dpkg-deb -c "$deb" | awk '{ print $1 }'; tar -tvzf "$tgz" | awk '{ print $1 }'
		rpm -qp --qf '[%{FILEMODES:perms}\n]' "$rpm"; } | modes)
	[[ -z $got ]] || fail "the packages hold modes other than 0755 and 0644: $got"
	tmp=$(mktemp -d)
	trap 'rm -rf "$tmp"' EXIT
	# The fields Debian's tools compute, as they compute them for the same
	# files, in a debian/ folder of the check's own.
	mkdir -p "$tmp/deb/debian/sigusr1"
	dpkg-deb -x "$deb" "$tmp/deb/debian/sigusr1"
	printf 'Source: sigusr1\nMaintainer: check <check@invalid>\n\nPackage: sigusr1\nArchitecture: any\nDescription: check\n' \
		>"$tmp/deb/debian/control"
	printf 'sigusr1 (%s) unstable; urgency=medium\n\n  * check\n\n -- check <check@invalid>  Thu, 01 Jan 1970 00:00:00 +0000\n' \
		"$version" >"$tmp/deb/debian/changelog"
	(cd "$tmp/deb" && DEB_HOST_ARCH=$deb_arch dpkg-gencontrol -psigusr1 -O -Pdebian/sigusr1 >control 2>/dev/null)
	want=$(dpkg-deb -f "$deb" Installed-Size)
	got=$(sed -n 's/^Installed-Size: //p' "$tmp/deb/control")
	[[ $got == "$want" ]] || fail "$deb's Installed-Size is $want, and dpkg-gencontrol counts $got"
	[[ $(dpkg-deb -f "$deb" Section Priority) == $'Section: utils\nPriority: optional' ]] ||
		fail "$deb is not in the section utils, of priority optional: $(dpkg-deb -f "$deb" Section Priority)"
	[[ -z $(dpkg-deb -f "$deb" Depends) ]] || fail "$deb has dependencies"
	description "$deb" "$(dpkg-deb -f "$deb" Description | tail -n +2 | sed 's/^ //; s/^\.$//')"
	description "$rpm" "$(rpm -qp --qf '%{DESCRIPTION}' "$rpm")"
	# The names of the architecture, by what Debian's and RPM's tools know of
	# them, against the executable's own ELF header.
	file=$tmp/deb/debian/sigusr1/usr/bin/sigusr1
	header=$(readelf -h "$file")
	bits=$(awk '/Class:/ { sub(/ELF/, "", $2); print $2 }' <<<"$header")
	endian=$(awk '/Data:/ { print /little/ ? "little" : "big" }' <<<"$header")
	[[ $(dpkg-deb -f "$deb" Architecture) == "$deb_arch" ]] || fail "$deb is not for $deb_arch"
	[[ $(dpkg-architecture -a"$deb_arch" -qDEB_HOST_ARCH_BITS 2>/dev/null) == "$bits" &&
		$(dpkg-architecture -a"$deb_arch" -qDEB_HOST_ARCH_ENDIAN 2>/dev/null) == "$endian" ]] ||
		fail "Debian's $deb_arch is no $bits-bit $endian-endian architecture, as $file is"
	[[ -d /usr/lib/rpm/platform/$rpm_arch-linux ]] || fail "RPM knows no architecture $rpm_arch"
	[[ $(rpm --target "$rpm_arch" --eval '%{__isa_bits}') == "$bits" ]] ||
		fail "RPM's $rpm_arch is no $bits-bit architecture, as $file is"
	# On ARM, the floating-point calling convention too.
	hard="" rpm_hard=""
	! readelf -A "$file" | grep -c >/dev/null 'Tag_ABI_VFP_args: VFP registers' || hard=", floating point in registers"
	[[ $(rpm --target "$rpm_arch" --eval '%{optflags}') != *-mfloat-abi=hard* ]] || rpm_hard=", floating point in registers"
	if [[ -n $hard && -z $rpm_hard ]]; then
		fail "$file passes floating point in registers, and RPM's $rpm_arch does not"
	elif [[ -z $hard && -n $rpm_hard ]]; then
		fail "RPM's $rpm_arch passes floating point in registers, and $file does not"
	fi
	echo "Debian's $deb_arch and RPM's $rpm_arch are what the executable is: $bits-bit, $endian-endian$hard"
	listed=$(rpm -qp --qf '[%{FILEMODES:perms} %{FILENAMES}\n]' "$rpm")
	got=$(awk '$1 !~ /^d/ { print $2 }' <<<"$listed" | sort)
	same_list "$rpm" "$got" "${rpm_files[@]}"
	got=$(awk '$1 ~ /^d/ { print $2 }' <<<"$listed")
	[[ $got == /usr/share/doc/sigusr1 ]] || fail "$rpm owns the folders $got, not only its own"
	[[ $(rpm -qp --qf '%{ARCH} %{LICENSE} %{BUILDHOST}' "$rpm") == "$rpm_arch $licence reproducible" ]] ||
		fail "$rpm: wrong architecture, licence or build host: $(rpm -qp --qf '%{ARCH} %{LICENSE} %{BUILDHOST}' "$rpm")"
	got=$(tar -tzf "$tgz" | grep -v '/$' | sed 's,^[^/]*/,,' | sort)
	same_list "$tgz" "$got" "${tgz_files[@]}"
	man=share/man/man1/sigusr1.1.gz
	names_own_files "$deb" "$(from_deb $man | man_paths)" /usr/ "${deb_files[@]/#//}"
	names_own_files "$rpm" "$(from_rpm $man | man_paths)" /usr/ "${rpm_files[@]}"
	names_own_files "$tgz" "$(from_tgz $man | man_paths)" "" "${tgz_files[@]}"
	static_executable "$build/sigusr1"
	static_executable "$file"
	runtime "$build/sigusr1.map"
	protected "$build/sigusr1"
	system_calls "$build/sigusr1"
	for from in from_deb from_rpm from_tgz; do
		copyright=$($from share/doc/sigusr1/copyright)
		grep -q "$notice" <<<"$copyright" || fail "the ${from#from_} copyright file lacks the notice of $libc:"$'\n'"$copyright"
	done
	# The release's one date: the manual page's, and the newest entry's of
	# both changelogs.
	dates "$record"
	sums "$build" SHA256SUMS
	[[ $(awk '{ print $2 }' "$build/SHA256SUMS") == "$(printf '%s\n' "${deb##*/}" "${rpm##*/}" "${tgz##*/}" "sigusr1-$version-$deb_arch.cdx.json")" ]] ||
		fail "SHA256SUMS does not list exactly the three packages and the bill of materials:"$'\n'"$(cat "$build/SHA256SUMS")"
	;;
install-prefix)
	# A plain install under a prefix of its own, staged with DESTDIR: the
	# manual page names the files where they are. zsh's folder is taken
	# as given, under the prefix or, absolute, where a distribution's zsh
	# looks: then the page names that one alone.
	tmp=$(mktemp -d)
	trap 'rm -rf "$tmp"' EXIT
	mapfile -t listed < <(manifest install=x)
	for zsh_dir in "" /usr/share/zsh/site-functions; do
		rm -rf "$tmp/build" "$tmp/root"
		cmake -S "$source" -B "$tmp/build" -DCMAKE_INSTALL_PREFIX=/opt/sigusr1 -DBUILD_TESTING=OFF \
			${zsh_dir:+"-DSIGUSR1_ZSH_COMPLETION_DIR=$zsh_dir"} >/dev/null
		cmake --build "$tmp/build" >/dev/null
		DESTDIR=$tmp/root cmake --install "$tmp/build" >/dev/null
		mapfile -t files < <(cd "$tmp/root" && find . -type f | sed 's,^\.,,')
		expected=("${listed[@]/#//opt/sigusr1/}")
		what="the install under /opt/sigusr1"
		if [[ -n $zsh_dir ]]; then
			expected=("${expected[@]/#\/opt\/sigusr1\/share\/zsh\/vendor-completions/$zsh_dir}")
			what+=", zsh's function in $zsh_dir"
		fi
		same_list "$what" "$(printf '%s\n' "${files[@]}" | sort)" "${expected[@]}"
		paths=$(man_paths <"$tmp/root/opt/sigusr1/share/man/man1/sigusr1.1")
		names_own_files "$what" "$paths" /opt/sigusr1/ "${files[@]}"
		if [[ -n $zsh_dir && $(grep /zsh/ <<<"$paths") != "$zsh_dir/_sigusr1" ]]; then
			fail "$what: its manual page names other zsh folders than $zsh_dir:"$'\n'"$paths"
		fi
		echo "$what: in place, and named where it is"
	done
	;;
plain-deb)
	(cd "$build" && cpack --config CPackConfig.cmake >/dev/null)
	[[ $(dpkg-deb -f "$deb" Depends) == libc6* ]] || fail "$deb does not depend on libc6: $(dpkg-deb -f "$deb" Depends)"
	mapfile -t files < <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }')
	mapfile -t listed < <(manifest deb=x)
	same_list "$deb" "$(printf '%s\n' "${files[@]}" | sort)" "${listed[@]/#//usr/}"
	names_own_files "$deb" "$(from_deb share/man/man1/sigusr1.1.gz | man_paths)" /usr/ "${files[@]}"
	;;
reprotest)
	# Debian's reprotest builds a clone of the commit twice, the second
	# time varied in all it varies but the user (which needs sudo and a
	# second user), and diffoscope shows what differs where the packages
	# do. As an ordinary user, the host name is not varied either (that
	# needs root or sudo), nor the order of files where the user may not
	# use FUSE, which disorderfs needs.
	from_checkout
	tmp=$(mktemp -d)
	trap 'rm -rf "$tmp"' EXIT
	clone "$tmp/sigusr1"
	variations=+all,-user_group
	((EUID == 0)) || variations+=,-domain_host
	[[ -w /dev/fuse ]] || variations+=,-fileordering
	echo "reprotest --variations=$variations"
	out=build-$preset
	(cd "$tmp/sigusr1" && reprotest --verbosity 1 --min-cpus="$(nproc)" --store-dir="$tmp/store" --variations="$variations" \
		-c "export SIGUSR1_ARCH=$preset && cmake --preset platform -DBUILD_TESTING=OFF -DSIGUSR1_MAINTAINER=$(printf %q "${SIGUSR1_MAINTAINER-}") >/dev/null &&
			cmake --build --preset platform >/dev/null && cd $out && cpack >/dev/null" \
		. "$out/SHA256SUMS $out/${deb##*/} $out/${rpm##*/} $out/${tgz##*/} $out/build.json") \
		>"$tmp/log" 2>&1 ||
		{ cat "$tmp/log"; fail "reprotest found the packages built twice, varied, to differ"; }
	grep -E '^(INFO:reprotest.build:.* variation: |No differences in )' "$tmp/log" | sed 's/^INFO:reprotest.build://'
	;;
rebuild)
	# A release built in a clone of the commit and published as release/make
	# publishes it (the row's artefacts, the source release, the build
	# record and SHA256SUMS), then rebuilt and tampered with by rebuild.sh.
	from_checkout
	tmp=$(mktemp -d)
	trap 'rm -rf "$tmp"' EXIT
	clone "$tmp/sigusr1"
	made=$tmp/sigusr1/build-$preset
	(cd "$tmp/sigusr1" && cmake --preset platform -DBUILD_TESTING=OFF -DSIGUSR1_MAINTAINER="${SIGUSR1_MAINTAINER-}" >/dev/null &&
		cmake --build --preset platform >/dev/null && cpack --preset platform >/dev/null &&
		cmake --build --preset platform --target dist >/dev/null)
	mkdir "$tmp/published" "$tmp/elsewhere"
	mapfile -t names < <(awk '{ print $2 }' "$made/SHA256SUMS")
	((${#names[@]} > 0)) || fail "SHA256SUMS names no artefact"
	for name in "${names[@]}" "sigusr1-$version.tar.gz"; do
		cp "$made/$name" "$tmp/published/"
	done
	cmake -DINPUTS="$made/build.json" -DSUMS="$made/SHA256SUMS" -DSOURCE_RELEASE="$tmp/published/sigusr1-$version.tar.gz" \
		-DOUT="$tmp/published/sigusr1-$version-$deb_arch-build.json" -P "$source/release/provenance.cmake"
	SIGUSR1_SIGNING_KEY='' "$source/release/sign" "$tmp/published" "$version" >/dev/null
	tar -xzf "$tmp/published/sigusr1-$version.tar.gz" -C "$tmp/elsewhere"
	bash "$source/release/tests/rebuild.sh" "$tmp/published" "$tmp/elsewhere/sigusr1-$version" "$version" "$deb_arch" "$tmp/cases"
	;;
reproducible)
	# Three clones of the commit, built and packaged apart, must give the
	# same bytes as one another:
	# - one deep in a long path, built under umask 002 (group write bits) and
	#   in a German locale, by whoever runs this (package.reprotest varies the
	#   host name, the clock and the rest);
	# - one on a tmpfs, every file in it older than the commit, built under
	#   umask 077 and, where this runs as root, by nobody, without fakeroot;
	# - a long-lived one, built and packaged at the commit before, then
	#   brought to this commit and only built and packaged again.
	from_checkout
	tmp=$(mktemp -d)
	shm=$(mktemp -d /dev/shm/sigusr1-reproducible-XXXXXX)
	trap 'rm -rf "$tmp" "$shm"' EXIT
	deep=$tmp/a/rather/long/path/so/that/nothing/can/depend/on/where/the/tree/lies/sigusr1
	aged=$shm/sigusr1 kept=$tmp/kept/sigusr1
	maintainer=${SIGUSR1_MAINTAINER-}
	# A locale of the check's own, which needs Debian's locale sources
	# (package locales) but no root to make.
	localedef -i de_DE -f UTF-8 "$tmp/de_DE.UTF-8" 2>/dev/null ||
		fail "the check builds in a German locale, and localedef cannot make one: install the Debian package locales"
	[[ $(LOCPATH=$tmp LC_ALL=de_DE.UTF-8 date -u -d @0 +%a) == Do ]] || fail "the German locale made here is not in use"
	# In a tree, with a umask, as a user ("self" or a user ID), and in
	# another locale where "elsewhere" is given: configure (unless "built" is
	# given), build and package.
	# With "dist" for "built": build the source release instead of packaging.
	package() {
		local tree=$1 mask=$2 user=$3 configure=${4-configure} where=${5-} as=()
		[[ $user == self ]] || as=(setpriv --reuid="$user" --regid="$user" --clear-groups -- env HOME="$tree")
		[[ $where != elsewhere ]] || as=(env LOCPATH="$tmp" LC_ALL=de_DE.UTF-8 "${as[@]}")
		# shellcheck disable=SC2016 # expanded by the shell it runs in
		"${as[@]}" bash -c 'umask "$1" && cd "$2" &&
			{ [[ $5 == built || $5 == dist ]] ||
				cmake --preset platform -DBUILD_TESTING=OFF -DSIGUSR1_MAINTAINER="$4" >/dev/null; } &&
			if [[ $5 == dist ]]; then cmake --build --preset platform --target dist >/dev/null
			else cmake --build --preset platform >/dev/null && cpack --preset platform >/dev/null; fi' \
			bash "$mask" "$tree" "$preset" "$maintainer" "$configure"
	}
	for tree in "$deep" "$aged" "$kept"; do
		clone "$tree"
	done

	package "$deep" 002 self configure elsewhere

	find "$aged" -exec touch -h -d 2000-01-01 {} +
	user=self
	if ((EUID == 0)); then
		user=65534
		chown -R "$user:$user" "$shm"
	fi
	package "$aged" 077 "$user"

	# The commit before, where it has the platform preset too.
	if git -C "$kept" show "$commit^:CMakePresets.json" 2>/dev/null |
		jq -e '.configurePresets[] | select(.name == "platform" and .hidden != true)' >/dev/null; then
		git -C "$kept" checkout --quiet "$commit^"
		package "$kept" 022 self
		git -C "$kept" checkout --quiet "$commit"
		package "$kept" 022 self built
	else
		echo "no commit before this one with the platform preset: the long-lived tree is built at this one only"
		package "$kept" 022 self
	fi

	# The artefacts are the ones SHA256SUMS names, whatever formats there are.
	mapfile -t artefacts < <(awk '{ print $2 }' "$deep/build-$preset/SHA256SUMS")
	((${#artefacts[@]} > 0)) || fail "$deep/build-$preset/SHA256SUMS names no artefact"
	for f in sigusr1 "${artefacts[@]}" SHA256SUMS build.json; do
		for tree in "$aged" "$kept"; do
			cmp "$deep/build-$preset/$f" "$tree/build-$preset/$f"
		done
		echo "identical in all three: $f $(stat -c %s "$deep/build-$preset/$f") bytes"
	done
	cat "$deep/build-$preset/SHA256SUMS"

	epoch=$(jq -r .epoch "$record")

	# The source release from two clones: the same bytes, every member
	# dated the release, owned by root, of mode 0644 or 0755 (or a link, as
	# committed), and its
	# checksum file one every sha256sum -c reads.
	release=sigusr1-$version.tar.gz
	package "$deep" 002 self dist elsewhere
	package "$aged" 077 "$user" dist
	cmp "$deep/build-$preset/$release" "$aged/build-$preset/$release"
	sums "$deep/build-$preset" "$release.sha256"
	got=$(TZ=UTC0 tar -tvzf "$deep/build-$preset/$release" --full-time --numeric-owner |
		awk '{ print $1, $2, $4, $5 }' | sort -u)
	# The record's ISO time, as tar lists it: 2026-12-23T00:00:00Z is "2026-12-23 00:00:00".
	at=$(jq -r .time "$record")
	at=${at%Z}
	at=${at/T/ }
	want=$(printf '%s\n' "drwxr-xr-x 0/0 $at" "-rw-r--r-- 0/0 $at" "-rwxr-xr-x 0/0 $at" "lrwxrwxrwx 0/0 $at" | sort)
	[[ $got == "$want" ]] || fail "the source release's members are of the modes, owners and times:"$'\n'"$got"$'\n'"not:"$'\n'"$want"
	echo "the source release is the same from two clones, every member dated $at: $(cut -d' ' -f1 "$deep/build-$preset/$release.sha256")"
	# Unpacked outside git, and inside another repository, it gives the same
	# packages as the commit; inside another repository it makes no release
	# of that repository's.
	mkdir "$tmp/outside" "$tmp/inside"
	git -C "$tmp/inside" init --quiet
	git -C "$tmp/inside" -c user.name=check -c user.email=check@invalid commit --quiet --allow-empty -m "another project"
	for dir in "$tmp/outside" "$tmp/inside"; do
		tar -xzf "$deep/build-$preset/$release" -C "$dir"
		package "$dir/sigusr1-$version" 022 self
		for f in "${artefacts[@]}" SHA256SUMS; do
			cmp "$deep/build-$preset/$f" "$dir/sigusr1-$version/build-$preset/$f"
		done
		echo "built from the release in ${dir##*/}: the same packages"
	done
	! out=$(package "$tmp/inside/sigusr1-$version" 022 self dist 2>&1) ||
		fail "a release unpacked inside another repository made a source release"
	grep -q 'is none' <<<"$out" || fail "a release unpacked inside another repository failed otherwise:"$'\n'"$out"
	echo "a release unpacked inside another repository makes no source release"

	# The times in an ar archive's member headers, which `ar tv` shows
	# to the minute only.
	ar_times() {
		local at=8 end header size
		end=$(stat -c %s "$1")
		while ((at < end)); do
			header=$(dd if="$1" bs=1 skip="$at" count=60 2>/dev/null)
			size=${header:48:10}
			echo $((10#${header:16:12}))
			at=$((at + 60 + ${size// /} + ${size// /} % 2))
		done
	}
	# Every member of every package carries the time given, and the manual
	# page and both changelogs its day.
	dated() {
		local dir=$1/build-$preset want=$2 times deb=$1/build-$preset/${deb##*/} rpm=$1/build-$preset/${rpm##*/}
		times=$(
			{
				TZ=UTC0 tar -tvzf "$dir/${tgz##*/}" --full-time
				dpkg-deb --fsys-tarfile "$deb" | TZ=UTC0 tar -tv --full-time
				dpkg-deb --ctrl-tarfile "$deb" | TZ=UTC0 tar -tv --full-time
			} | awk '{ print $4 " " $5 }' | sort -u | while read -r on at; do date -u -d "$on $at" +%s; done
			ar_times "$deb"
			rpm -qp --qf '[%{FILEMTIMES}\n]%{BUILDTIME}\n' "$rpm"
		)
		times=$(sort -u <<<"$times")
		[[ $times == "$want" ]] || fail "$1's packages hold the times"$'\n'"$times"$'\n'"not only $want"
		dates "$dir/release.json"
		echo "every member of $1's packages dated $(date -u -d "@$want")"
	}
	dated "$deep" "$epoch"
	# An exported SOURCE_DATE_EPOCH wins: configured with it, then built and
	# packaged without. Exported to cpack alone, it is refused: the manual
	# page was written without it.
	(cd "$deep" && SOURCE_DATE_EPOCH=946684800 cmake --preset platform -DBUILD_TESTING=OFF \
		-DSIGUSR1_MAINTAINER="$maintainer" >/dev/null)
	package "$deep" 022 self built
	dated "$deep" 946684800
	# CMake folds its messages' lines.
	for step in cpack dist; do
		command=(cpack --preset platform)
		[[ $step == cpack ]] || command=(cmake --build --preset platform --target dist)
		! out=$(cd "$kept" && SOURCE_DATE_EPOCH=946684800 "${command[@]}" 2>&1) ||
			fail "$step ran with a SOURCE_DATE_EPOCH the build was not configured with"
		tr -s ' \n' '  ' <<<"$out" | grep -c >/dev/null 'configure it again' ||
			fail "a SOURCE_DATE_EPOCH exported to $step alone failed otherwise:"$'\n'"$out"
		echo "a SOURCE_DATE_EPOCH exported to $step alone is refused"
	done
	# A change to this platform's row of release/platforms takes effect in the
	# long-lived tree at its next build: its RPM name here.
	table=$kept/release/platforms
	changed=$(sed -E "s/^($deb_arch +[^ ]+ +[^ ]+ +)$rpm_arch /\1${rpm_arch}x /" "$table")
	[[ $changed != "$(<"$table")" ]] || fail "$table has no row for $deb_arch whose RPM name is $rpm_arch"
	printf '%s\n' "$changed" >"$table"
	(cd "$kept" && cmake --build --preset platform >/dev/null && cpack --preset platform >/dev/null)
	[[ -f $kept/build-$preset/sigusr1-$version-linux-${rpm_arch}x.tar.gz ]] ||
		fail "a change to $deb_arch's row did not take effect in a long-lived tree"
	echo "a change to $deb_arch's row took effect in a long-lived tree"
	# The processor, which CMake keeps from the first configure, is
	# refused instead, until the tree is configured afresh.
	changed=$(sed -E "s/^($deb_arch +[^ ]+ +)[^ ]+ /\1changed /" "$table")
	printf '%s\n' "$changed" >"$table"
	! out=$(cd "$kept" && cmake --build --preset platform 2>&1) ||
		fail "a change to $deb_arch's processor went unseen in a long-lived tree"
	grep -q 'configure it afresh' <<<"$out" || fail "a changed processor failed otherwise:"$'\n'"$out"
	echo "a change to $deb_arch's processor was refused in a long-lived tree"
	;;
inputs)
	# What a release is made from is checked before anything is written, and
	# where the checkout lies and the packager's git settings change nothing:
	# - a clone at a path holding a space and shell metacharacters gives the
	#   same packages and source release as one at a plain path, and one at a
	#   path CMake cannot build in is refused at configure, saying why;
	# - dist refuses changes not committed and a GIT_DIR or GIT_WORK_TREE of
	#   another checkout, and gives the same bytes under settings of a
	#   packager's that would change them;
	# - cpack fails on rpmbuild's and dpkg-gencontrol's errors.
	from_checkout
	tmp=$(mktemp -d)
	trap 'rm -rf "$tmp"' EXIT
	plain=$tmp/plain/sigusr1
	# "a b/it's `x` & $y(z) %{w} *!", its metacharacters in octal, which
	# the programs' lint reads as no command.
	odd=$tmp/$(printf 'a b/it\047s \140x\140 \046 \044y\050z\051 %%\173w\175 *\041')/sigusr1
	maintainer=${SIGUSR1_MAINTAINER-}
	release=sigusr1-$version.tar.gz
	made() {
		(cd "$1" && cmake --preset platform -DBUILD_TESTING=OFF -DSIGUSR1_MAINTAINER="$maintainer" >/dev/null &&
			cmake --build --preset platform >/dev/null && cpack --preset platform >/dev/null &&
			cmake --build --preset platform --target dist >/dev/null)
	}
	dist() { (cd "$plain" && cmake --build --preset platform --target dist 2>&1); }
	for tree in "$plain" "$odd"; do
		clone "$tree"
		made "$tree" || fail "a clone at $tree made no packages"
	done
	mapfile -t artefacts < <(awk '{ print $2 }' "$plain/build-$preset/SHA256SUMS")
	((${#artefacts[@]} > 0)) || fail "$plain/build-$preset/SHA256SUMS names no artefact"
	for f in "${artefacts[@]}" SHA256SUMS "$release"; do
		cmp "$plain/build-$preset/$f" "$odd/build-$preset/$f"
	done
	echo "built at $odd: the same packages and source release"
	clone "$tmp/x;y/sigusr1"
	! out=$(cd "$tmp/x;y/sigusr1" && cmake --preset platform 2>&1) || fail "a build at a path holding ; was configured"
	tr -s ' \n' '  ' <<<"$out" | grep -c >/dev/null 'CMake cannot build in .*x;y' || fail "a path holding ; failed otherwise:"$'\n'"$out"
	echo "a path holding ; is refused at configure"

	sum() { sha256sum <"$plain/build-$preset/$release"; }
	want=$(sum)
	# Settings a packager may have, in the global file and the checkout's own.
	home=$tmp/home
	mkdir "$home"
	printf '* text eol=crlf\n*.cpp export-ignore\n' >"$home/attributes"
	for setting in core.autocrlf=true core.eol=crlf tar.umask=0 core.attributesFile="$home/attributes"; do
		git config -f "$home/.gitconfig" "${setting%%=*}" "${setting#*=}"
	done
	git -C "$plain" config core.autocrlf true
	out=$(HOME=$home dist) || fail "dist failed under a packager's git settings:"$'\n'"$out"
	[[ $(sum) == "$want" ]] || fail "a packager's git settings changed the source release"
	git -C "$plain" config --unset core.autocrlf
	echo "the same source release under core.autocrlf=true, core.eol=crlf, tar.umask=0 and attributes"
	# The checkout's own attributes would change the files: refused.
	printf '* text eol=crlf\n' >"$plain/.git/info/attributes"
	! out=$(dist) || fail "dist ran with attributes in .git/info/attributes"
	grep -q 'info/attributes' <<<"$out" || fail "attributes of the checkout's own failed otherwise:"$'\n'"$out"
	rm "$plain/.git/info/attributes"
	echo "attributes of the checkout's own are refused"

	# Changes not committed, to a tracked file or in the index, are named;
	# a file git does not track is no change.
	echo >>"$plain/README.md"
	! out=$(dist) || fail "dist released a checkout with README.md changed"
	{ grep -q 'not committed' <<<"$out" && grep -q 'README.md' <<<"$out"; } ||
		fail "a changed README.md failed otherwise:"$'\n'"$out"
	git -C "$plain" add README.md
	! out=$(dist) || fail "dist released a checkout with a change to README.md in its index"
	git -C "$plain" reset --quiet --hard
	touch "$plain/untracked"
	out=$(dist) || fail "dist refused a checkout with a file git does not track:"$'\n'"$out"
	rm "$plain/untracked"
	echo "changes not committed are refused, named"

	# Another checkout's GIT_DIR or GIT_WORK_TREE is refused; this one's is
	# no change.
	other=$tmp/other
	git init --quiet "$other"
	git -C "$other" -c user.name=check -c user.email=check@invalid commit --quiet --allow-empty -m "another project"
	for exported in "GIT_DIR=$other/.git" "GIT_WORK_TREE=$other"; do
		! out=$(export "${exported?}" && dist) || fail "dist ran with $exported"
		grep -q "${exported%%=*} is exported" <<<"$out" || fail "$exported failed otherwise:"$'\n'"$out"
	done
	out=$(export GIT_DIR="$plain/.git" GIT_WORK_TREE="$plain" && dist) || fail "dist refused this checkout's GIT_DIR:"$'\n'"$out"
	[[ $(sum) == "$want" ]] || fail "this checkout's GIT_DIR exported changed the source release"
	echo "another checkout's GIT_DIR and GIT_WORK_TREE are refused, this one's taken"

	# A file-type database of the packager's changes nothing: one that
	# knows only ELF files, which rpmbuild would class as data.
	printf '0\tstring\t\\177ELF\tan executable\n' >"$tmp/magic"
	(cd "$tmp" && file -C -m magic)
	(cd "$plain" && MAGIC=$tmp/magic.mgc cpack --preset platform >/dev/null)
	for f in "${artefacts[@]}"; do
		cmp "$plain/build-$preset/$f" "$odd/build-$preset/$f" || fail "MAGIC naming another database changed $f"
	done
	echo "the same packages with MAGIC naming another file-type database"

	# A changelog either tool cannot read whole fails cpack: the .rpm's
	# dated the year 99999, the .deb's without its last line.
	year=$(jq -r .day "$record")
	year=${year%%-*}
	for broken in "rpm-changelog 1s/ $year / 99999 /" "changelog /^ -- /d"; do
		file=${broken%% *}
		kept=$tmp/$file
		cp "$plain/build-$preset/release/$file" "$kept"
		sed -i "${broken#* }" "$plain/build-$preset/release/$file"
		! out=$(cd "$plain" && cpack --preset platform 2>&1) || fail "cpack passed with a broken $file"
		tr -s ' \n' '  ' <<<"$out" | grep -c >/dev/null 'failed' || fail "a broken $file failed otherwise:"$'\n'"$out"
		cp "$kept" "$plain/build-$preset/release/$file"
		echo "a broken $file fails cpack"
	done
	;;
*)
	fail "no such check: $check"
	;;
esac
