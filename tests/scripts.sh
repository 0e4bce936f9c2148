#!/usr/bin/env bash
# What the project's own scripts choose, run: the language .ci/run builds
# the release in must be installed and reach the tools (else that step
# tests nothing of a user in another language), and bench/run's sandbox
# check must refuse outside a sandbox, and let the benchmark run inside.
#   scripts.sh SOURCE_DIR SIGUSR1
set -euo pipefail
source=$1 tool=$2
# shellcheck source=tests/case.sh
source "$source/tests/case.sh"
case_name lint.scripts
fail() { echo "FAIL: $*" >&2; case_end 1; }
line=$(grep -E '^[^#]*\brelease/make\b' "$source/.ci/run") || fail ".ci/run runs no release/make"
[[ $line =~ LANG=([^[:space:]]+) ]] || fail ".ci/run gives release/make no language: $line"
lang=${BASH_REMATCH[1]}
normal=${lang/%UTF-8/utf8}
locale -a | grep -cxF >/dev/null "$normal" || skip "the locale .ci/run builds the release in, $lang, is not installed"
c=$(LC_ALL=C ls /nonexistent-sigusr1 2>&1 || :)
said=$(env -u LC_ALL -u LANGUAGE LANG="$lang" ls /nonexistent-sigusr1 2>&1 || :)
[[ $said != "$c" ]] || fail "under $lang the tools still speak C: $said"
echo "$lang: installed, and the tools speak it: $said"

# Into a file: a benchmark that went on would leave its target holding a pipe.
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
bash "$source/bench/run" --inside /nonexistent 1 1 "$tool" >"$tmp" 2>&1 </dev/null && fail "bench/run ran outside a sandbox: $(<"$tmp")"
out=$(<"$tmp")
[[ $out == *"not a sandbox of its own"* ]] || fail "bench/run outside a sandbox said: $out"
echo "bench/run outside a sandbox: refused"
bash "$source/tests/sandbox" true 2>/dev/null || skip "no PID namespace of the tests' own: tests/sandbox cannot start one here"
out=$(bash "$source/bench/run" -r 1 -n 2 "$tool" 2>&1) || fail "bench/run failed: $out"
grep -qE "^$(realpath "$tool") +[0-9]+ " <<<"$out" || fail "bench/run gave no line for the tool: $out"
echo "bench/run in its sandbox: a line for the tool"
case_end 0
