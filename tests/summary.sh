#!/usr/bin/env bash
# The summary after a ctest run (summary.cmake), on runs made here of a
# small project of its own: passes, failures, skips with a reason, with one
# in characters XML and JSON escape and with none, failures whose messages
# hold markup or print "[  SKIPPED ]", a sharded run and one that matches
# no case, a failed fixture whose dependants do not run, a disabled test, a
# missing program, a real GoogleTest program's cases one test each and run
# whole, one that ends badly or aborts after its cases passed, scripts that skip
# through case.sh; checks that leave no record of their own, run through
# case.sh (sigusr1_add_test): passing, failing, skipping for a reason (which
# under CI fails), killed by a signal, ended on their timeout, and a whole
# program and a script that leave their own; all from the cases' records in
# a plain ctest run, and in one that writes JUnit too; then a run whose
# program crashed before it wrote a record, a case that crashed before its
# program recorded it (counted once), the tests named that left none,
# the configure that refuses a test added otherwise, and the status each
# kind of run ends with.
#   summary.sh SOURCE_DIR CMAKE CTEST
set -euo pipefail
source=$1 cmake=$2 ctest=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C
# The records of this run's own ctest are not the small project's.
unset SIGUSR1_TEST_RECORDS SIGUSR1_TEST_RECORDS_DEFAULT SIGUSR1_TEST_NAME CI
mkdir "$work/project"
cat >"$work/project/program.cpp" <<'CPP'
#include <cstdlib>
#include "harness.hpp"
TEST(Case, Passes) {}
TEST(Case, PassesToo) {}
TEST(Case, Fails) { EXPECT_EQ(1, 2); }
TEST(Case, Skips) { GTEST_SKIP() << "why <this> & \"that\""; }
TEST(Case, SkipsSayingNothing) { GTEST_SKIP(); }
TEST(Case, FailsSayingSkipped) { printf("[  SKIPPED ] 1 test\n"); FAIL() << "[  SKIPPED ]"; }
TEST(Case, SkipsWithMarkup) { GTEST_SKIP() << "a &lt; b\t&#x09; ]]> </testcase> \\ \xc3\xa9\nsecond line"; }
TEST(Case, FailsWithMarkup) { FAIL() << "]]>\n</testcase>\n<testcase name=\"Ghost\" status=\"run\" result=\"completed\">"; }
// A program a case runs is no case of the run's.
TEST(Case, RunsItself) { EXPECT_EQ(harness::run({"program", "--gtest_filter=Case.Passes"}, {}, "/proc/self/exe").status, "exit 0"); }
TEST(Case, DISABLED_Off) {}
int main(int argc, char **argv)
{
	if (getenv("ABORT_AT_START"))
		abort();
	harness::init(argc, argv);
	if (getenv("ABORT_BEFORE_CASES") && !GTEST_FLAG_GET(list_tests))
		abort();
	int status = harness::outcome(RUN_ALL_TESTS());
	if (getenv("ABORT"))
		abort();
	return getenv("END") ? atoi(getenv("END")) : status;
}
CPP
cat >"$work/project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(summary CXX)
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)
include($source/tests/summary.cmake)
sigusr1_summary(\${CMAKE_BINARY_DIR} \${CMAKE_BINARY_DIR}/records)
add_executable(program program.cpp)
target_link_libraries(program PRIVATE GTest::gtest)
target_include_directories(program PRIVATE $source/tests)
target_compile_features(program PRIVATE cxx_std_17)
include($source/tests/cases.cmake)
file(GENERATE OUTPUT \${CMAKE_BINARY_DIR}/cases.cmake CONTENT
	"include($source/tests/cases.cmake)\\nsigusr1_cases(\$<TARGET_FILE:program> program \${CMAKE_BINARY_DIR})\\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES \${CMAKE_BINARY_DIR}/cases.cmake)
add_test(NAME whole COMMAND program)
add_test(NAME whole-ends-badly COMMAND program --gtest_filter=Case.Pass*)
add_test(NAME whole-then-crash COMMAND sh -c "[ ! -e crashes ] || export ABORT_AT_START=1; touch crashes; exec \\"\\\$0\\" \\"\\\$@\\""
	\$<TARGET_FILE:program> --gtest_filter=Case.Passes)
add_test(NAME whole-aborts COMMAND program --gtest_filter=Case.Passes)
foreach(name whole whole-ends-badly whole-then-crash whole-aborts)
	set_tests_properties(\${name} PROPERTIES ENVIRONMENT SIGUSR1_TEST_NAME=\${name})
endforeach()
set_tests_properties(whole-ends-badly PROPERTIES ENVIRONMENT "SIGUSR1_TEST_NAME=whole-ends-badly;END=3")
set_tests_properties(whole-aborts PROPERTIES ENVIRONMENT "SIGUSR1_TEST_NAME=whole-aborts;ABORT=1")
# The sharding a CI runner sets leaves a case its test; a filter that
# matches nothing runs nothing, which is no pass.
add_test(NAME sharded COMMAND program --gtest_filter=Case.Passes)
set_tests_properties(sharded PROPERTIES ENVIRONMENT "GTEST_TOTAL_SHARDS=2;GTEST_SHARD_INDEX=1")
add_test(NAME nothing COMMAND program --gtest_filter=None.None)
set_tests_properties(whole whole-ends-badly whole-then-crash sharded nothing PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME pass COMMAND bash -c "source $source/tests/case.sh; case_name pass; echo ok; case_end 0")
add_test(NAME fail COMMAND bash -c "source $source/tests/case.sh; case_name fail; echo bad; case_end 1")
foreach(name skip skip-too skip-three)
	add_test(NAME \${name} COMMAND bash -c "source $source/tests/case.sh; case_name \${name}; skip a reason")
endforeach()
add_test(NAME odd COMMAND bash \${CMAKE_BINARY_DIR}/odd.sh)
file(WRITE \${CMAKE_BINARY_DIR}/odd.sh [=[source "$source/tests/case.sh"; case_name odd; skip 'a "quoted" \\ reason']=])
set_tests_properties(skip skip-too skip-three odd PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME setup COMMAND sh -c "exit 1")
add_test(NAME dependant COMMAND sh -c "echo ran")
add_test(NAME dependant-too COMMAND sh -c "echo ran")
set_tests_properties(setup PROPERTIES FIXTURES_SETUP outer)
set_tests_properties(dependant dependant-too PROPERTIES FIXTURES_REQUIRED outer)
add_test(NAME disabled COMMAND sh -c "echo ran")
set_tests_properties(disabled PROPERTIES DISABLED TRUE)
add_test(NAME missing COMMAND \${CMAKE_BINARY_DIR}/no-such-program)
sigusr1_add_test(NAME check-passes COMMAND sh -c "echo fine")
sigusr1_add_test(NAME check-fails COMMAND sh -c "echo wrong; exit 1")
foreach(name check-skips check-skips-under-ci)
	sigusr1_add_test(NAME \${name} COMMAND sh -c "echo 'skipped: no tool for the check here'; exit 77")
endforeach()
set_tests_properties(check-skips-under-ci PROPERTIES ENVIRONMENT CI=true)
sigusr1_add_test(NAME check-aborts COMMAND \$<TARGET_FILE:program>)
set_tests_properties(check-aborts PROPERTIES ENVIRONMENT ABORT_AT_START=1)
sigusr1_add_test(NAME check-times-out COMMAND sleep 10)
set_tests_properties(check-times-out PROPERTIES TIMEOUT 1)
sigusr1_add_test(NAME check-whole COMMAND \$<TARGET_FILE:program> --gtest_filter=Case.Pass*)
sigusr1_add_test(NAME check-own COMMAND bash -c "source $source/tests/case.sh; case_name check-own; skip a reason of its own")
if(RECORDED)
	sigusr1_tests_recorded()
endif()
CMAKE
"$cmake" -S "$work/project" -B "$work/build" >/dev/null
"$cmake" --build "$work/build" >/dev/null
failed=0
# What the summary says after a run: the count, the largest group of skips
# first, and the groups that tie with it in any order.
said() {
	{ (cd "$work/build" || exit; "$ctest" "$@" 2>&1) || :; } | awk '/^[0-9]+ cases: |^For the count/{p=1} /^$/{p=0} p'
}
check() {
	local what=$1 want=$2 got
	shift 2
	got=$(said "$@")
	if [[ $(sort <<<"$got") == "$(sort <<<"$want")" && $(head -n 2 <<<"$got") == "$(head -n 2 <<<"$want")" ]]; then
		echo "$what: as it should, $(head -n 1 <<<"$got")"
	else
		echo "$what: the summary said"$'\n'"$got"$'\n'"and not"$'\n'"$want" >&2
		failed=1
	fi
}
markup="a &lt; b"$'\t'"&#x09; ]]> </testcase> \\ "$'\xc3\xa9'
whole="48 cases: 15 passed, 19 failed, 12 skipped, 2 not run
  3 skipped: a reason
  2 skipped: why <this> & \"that\"
  2 skipped: no reason given
  2 skipped: $markup
  1 skipped: a \"quoted\" \\ reason
  1 skipped: no tool for the check here
  1 skipped: a reason of its own"
check "a plain run" "$whole"
rm "$work/build/crashes"
check "a run that writes JUnit too" "$whole" --output-junit junit.xml
check "a whole program that crashed" "1 cases: 0 passed, 1 failed, 0 skipped" -R '^whole-then-crash$'
ABORT_BEFORE_CASES=1 check "a case that crashed before it was recorded" "1 cases: 0 passed, 1 failed, 0 skipped" \
	-R '^Case\.Passes$'
# Each test that left no record, or only its name, is named.
for c in "missing|missing: failed, and left no record" "check-times-out|check-times-out: ended before it recorded its cases"; do
	IFS='|' read -r name want <<<"$c"
	out=$(cd "$work/build" && "$ctest" -R "^$name\$" 2>&1) || :
	if grep -qxF -- "$want" <<<"$out"; then
		echo "$name: named, as it should"
	else
		echo "$name: not named as \"$want\":"$'\n'"$out" >&2
		failed=1
	fi
done
# A test added otherwise than by sigusr1_add_test stops the configure, named.
status=0
out=$("$cmake" -S "$work/project" -B "$work/recorded" -DRECORDED=ON 2>&1) || status=$?
if ((status != 0)) && grep -q 'These tests would leave no record' <<<"$out" && grep -qw missing <<<"$out" &&
	! grep -qF 'check-' <<<"$out"; then
	echo "a test added otherwise: refused at the configure, named"
else
	echo "a test added otherwise: the configure ended with $status, saying:"$'\n'"$out" >&2
	failed=1
fi
# The status the program ends with: 77 only where every case it ran skipped.
for c in "Case.Passes:Case.Skips|0" "Case.Skips:Case.SkipsSayingNothing|77" "Case.Skips:Case.Fails|1" \
	"Case.FailsSayingSkipped|1" "None.None|1"; do
	filter=${c%|*} want=${c##*|} status=0
	"$work/build/program" --gtest_filter="$filter" >/dev/null 2>&1 || status=$?
	if [[ $status == "$want" ]]; then
		echo "$filter: status $status, as it should"
	else
		echo "$filter: status $status, not $want" >&2
		failed=1
	fi
done
exit $failed
