#!/usr/bin/env bash
# Every program that the packages' writer, the package checks and the image
# run, read from their scripts, is in release/tools, under its Debian package
# and under a step that needs it no later than it runs: the configure names
# what a machine lacks from that table alone. Programs of Debian's essential
# and required packages, and cmake itself, every build has.
#   programs.sh SOURCE_DIR
# Then the same check on tables made wrong: a package's rows left out and a
# row moved to a later step must each fail it, naming the program.
set -euo pipefail
# The tools' output is read as C's, whatever the caller's language.
export LC_ALL=C
source=$1
# shellcheck source=tests/case.sh
source "$source/tests/case.sh"
case_name lint.programs
command -v dpkg-query >/dev/null || skip "the programs' packages are Debian's, and dpkg is not here to name them"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "$*" >&2; exit 1; }
# The steps in the order a build needs them, and the scripts each runs.
steps=(cpack package release container)
declare -A scripts=(
	[cpack]="release/package.cmake"
	[package]="release/tests/packages.sh release/tests/rebuild.sh release/tests/distribution.sh"
	[release]="release/sign release/tests/signing.sh release/tests/bom.sh release/tests/provenance.sh"
	[container]="release/image release/tests/containers.sh release/tests/image-reproducible.sh release/tests/debian13.sh"
)

# The words in command position in a script, one a line. In a shell script
# quotes count for nothing, so that what bash -c and the like run is read
# too, and arithmetic ((...)) for nothing at all; a wrapper (env, exec,
# setpriv ... --) gives way to what it runs. In CMake, what COMMAND names.
commands() {
	case $1 in
	*.cmake) grep -oE '(COMMAND|find_program\([A-Za-z_]+) +[a-z][a-z0-9._+-]*' "$1" | awk '{ print $NF }' ;;
	*)
		sed -E 's/(^|[[:space:]])#.*//' "$1" | tr -d "'\"" | awk '
		{
			gsub(/\(\([^)]*\)\)/, "")
			gsub(/\$\(|<\(|`|\|\||&&|[|;({}!]/, "\n")
			n = split($0, parts, "\n")
			for (i = 1; i <= n; i++) {
				m = split(parts[i], w, /[[:space:]]+/)
				skip = 0
				for (j = 1; j <= m; j++) {
					word = w[j]
					if (word == "") continue
					if (skip == "--") { if (word == "--") skip = 0; continue }
					if (word ~ /^-/ || word ~ /^[A-Za-z_][A-Za-z0-9_]*=/ || word ~ /^\$/) continue
					if (word ~ /^(then|do|else|elif|if|while|until|time|exec|command|env|nice|xargs|sh|bash)$/) continue
					if (word ~ /^(setpriv|runuser|unshare)$/) { skip = "--"; continue }
					if (word ~ /^[a-z][a-z0-9._+-]*$/) print word
					break
				}
			}
		}'
		;;
	esac
}

# The Debian package that holds a program on PATH, if it is one that not
# every machine has.
declare -A package_of=()
optional_package() {
	local path package="" try
	path=$(type -P "$1") || return 1
	# The name on PATH first: a link there may be another package's.
	for try in "$path" "${path#/usr}" "/usr$path" "$(readlink -f "$path")"; do
		package=$(dpkg -S "$try" 2>/dev/null) && break
	done
	[[ -n $package ]] || return 1
	package=${package%%:*}
	[[ $package != cmake ]] || return 1
	[[ $(dpkg-query -W -f '${Essential} ${Priority}' "$package") != @(yes *|* required) ]] || return 1
	echo "$package"
}

for step in "${steps[@]}"; do
	for script in ${scripts[$step]}; do
		while read -r program; do
			[[ -v package_of[$program] ]] && continue
			if [[ $(type -t "$program") == file ]] && package=$(optional_package "$program"); then
				package_of[$program]=$package
				echo "$program $package $step $script"
			else
				package_of[$program]=""
			fi
		done < <(commands "$source/$script")
	done
done >"$tmp/used"
(($(wc -l <"$tmp/used") >= 10)) || fail "the scripts run too few programs to be read right:"$'\n'"$(cat "$tmp/used")"

# The check, against a tools table: every program used, first by the step
# given, is in the table under its package, or another of its package is,
# for that step or an earlier one.
earlier() {
	local i
	for i in "${steps[@]}"; do
		[[ $i != "$1" ]] || return 0
		[[ $i != "$2" ]] || return 1
	done
	return 1
}
check() {
	local table=$1 program package step script rows listed_package listed_step
	sh "$source/release/rows" "$table" program,package,for >"$tmp/rows" || return 1
	while read -r program package step script; do
		rows=$(awk -F'\t' -v p="$program" '$1 == p' "$tmp/rows")
		if [[ -n $rows ]]; then
			IFS=$'\t' read -r _ listed_package listed_step <<<"$rows"
			# Another vendor's package may bring the program in the place
			# of Debian's, which it then says it provides (a Node.js that
			# brings npm).
			[[ $listed_package == "$package" ]] ||
				dpkg-query -W -f='${Provides}\n' "$package" 2>/dev/null | tr ',' '\n' |
				awk -v want="$listed_package" '{ sub(/^ +/, ""); sub(/ .*/, "") } $0 == want { found = 1 } END { exit !found }' ||
				{ echo "release/tools names $listed_package for $program, which Debian's $package brings"; return 1; }
			earlier "$listed_step" "$step" ||
				{ echo "$script, of step $step, runs $program, which release/tools puts under $listed_step"; return 1; }
			continue
		fi
		rows=$(awk -F'\t' -v p="$package" '$2 == p { print $3 }' "$tmp/rows")
		for listed_step in $rows; do
			! earlier "$listed_step" "$step" || continue 2
		done
		echo "$script, of step $step, runs $program (Debian package $package), which release/tools lacks"
		return 1
	done <"$tmp/used"
}
check "$source/release/tools" || fail "the programs the scripts run are not all in release/tools"
while read -r program package step script; do
	echo "$program ($package): in release/tools, needed by $step ($script)"
done <"$tmp/used"

# The check fails on a table without the rows of a program's package, or
# with its row under a later step.
read -r program package _ < <(awk '$3 == "cpack"' "$tmp/used")
awk -v p="$package" '$2 != p' "$source/release/tools" >"$tmp/without"
awk -v p="$program" '$1 == p { $3 = "container" } 1' "$source/release/tools" >"$tmp/later"
for made in without later; do
	what="with $program under container"
	[[ $made == later ]] || what="without $package's rows"
	if out=$(check "$tmp/$made"); then
		fail "the check passed a table $what"
	fi
	[[ $out == *" $program"* ]] || fail "the check of a table $what said: $out"
	echo "a table $what: $out"
done
