#!/usr/bin/env bash
# The summary after a ctest run (summary.cmake), on runs made here of small
# projects of its own: passes, failures, a skip with its reason and one
# without, a failed fixture whose dependants do not run, and a test that is
# itself a run of ctest in another build, with a failed fixture of its own;
# beside the outer run, the log a killed run left behind.
#   summary.sh SUMMARY CMAKE CTEST   (CTEST an absolute path, as ctest names itself)
set -euo pipefail
summary=$1 cmake=$2 ctest=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C
project() {
	mkdir -p "$work/$1"
	{
		echo 'cmake_minimum_required(VERSION 3.25)'
		echo "project($1 NONE)"
		echo 'enable_testing()'
		# shellcheck disable=SC2016 # CMake's own variable, expanded there
		printf 'file(WRITE ${CMAKE_BINARY_DIR}/CTestCustom.cmake "set(CTEST_CUSTOM_POST_TEST [[\\"%s\\" -P \\"%s\\"]])\\n")\n' \
			"$cmake" "$summary"
		cat
	} >"$work/$1/CMakeLists.txt"
	"$cmake" -S "$work/$1" -B "$work/$1/build" >/dev/null
}
project inner <<'CMAKE'
add_test(NAME pass COMMAND sh -c "echo ok")
add_test(NAME fail COMMAND sh -c "exit 1")
add_test(NAME skip COMMAND sh -c "echo 'skipped: an inner reason'; exit 77")
set_tests_properties(skip PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME setup COMMAND sh -c "exit 1")
add_test(NAME dependant COMMAND sh -c "echo ran")
set_tests_properties(setup PROPERTIES FIXTURES_SETUP inner)
set_tests_properties(dependant PROPERTIES FIXTURES_REQUIRED inner)
CMAKE
project outer <<CMAKE
add_test(NAME pass COMMAND sh -c "echo ok")
add_test(NAME pass-too COMMAND sh -c "echo ok")
add_test(NAME fail COMMAND sh -c "echo bad; exit 1")
add_test(NAME skip COMMAND sh -c "echo 'skipped: a reason'; exit 77")
add_test(NAME skip-too COMMAND sh -c "echo 'skipped: a reason'; exit 77")
set_tests_properties(skip skip-too PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME bare-skip COMMAND sh -c "echo '[  SKIPPED ] Case.Name (0 ms)'")
add_test(NAME setup COMMAND sh -c "exit 1")
add_test(NAME dependant COMMAND sh -c "echo ran")
add_test(NAME dependant-too COMMAND sh -c "echo ran")
set_tests_properties(setup PROPERTIES FIXTURES_SETUP outer)
set_tests_properties(dependant dependant-too PROPERTIES FIXTURES_REQUIRED outer)
add_test(NAME nested COMMAND "$ctest" --test-dir "$work/inner/build")
CMAKE
# A killed run's log, older than any: the summary reads the run's own.
mkdir -p "$work/outer/build/Testing/Temporary"
printf '1/1 Test: ghost\n"ghost" end time: Jan 01 00:00 UTC\n' >"$work/outer/build/Testing/Temporary/LastTest_20000101-0000.log.tmp"
touch -d 2000-01-01 "$work/outer/build/Testing/Temporary/LastTest_20000101-0000.log.tmp"
failed=0
# What the summary says after the run: the count, the largest group of
# skips first, and the groups that tie with it in any order.
said() {
	{ (cd "$work/$1/build" || exit; "$ctest" 2>&1) || :; } | awk '/^[0-9]+ cases: /{p=1} /^$/{p=0} p'
}
check() {
	local got
	got=$(said "$1")
	if [[ $(sort <<<"$got") == "$(sort <<<"$2")" && $(head -n 2 <<<"$got") == "$(head -n 2 <<<"$2")" ]]; then
		echo "$1: as it should, $(head -n 1 <<<"$got")"
	else
		echo "$1: the summary said"$'\n'"$got"$'\n'"and not"$'\n'"$2" >&2
		failed=1
	fi
}
check inner "5 cases: 1 passed, 2 failed, 1 skipped, 1 not run
  1 skipped: an inner reason"
check outer "14 cases: 3 passed, 4 failed, 4 skipped, 3 not run
  2 skipped: a reason
  1 skipped: an inner reason
  1 skipped: no reason given"
exit $failed
