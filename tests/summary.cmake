# sigusr1_summary(DIR REPORTS): after every ctest run in DIR, how many cases
# passed, failed, skipped and did not run, and why each skipped, grouped by
# reason (summary.awk), from the run's JUnit report, junit.xml, and the
# reports the GoogleTest programs that a test runs whole write in REPORTS.
# Both are removed before the run, so that no earlier run's is read.
function(sigusr1_summary dir reports)
	set(awk_program ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/summary.awk)
	file(CONFIGURE OUTPUT ${dir}/CTestCustom.cmake CONTENT [=[
set(CTEST_CUSTOM_PRE_TEST [["@CMAKE_COMMAND@" -E rm -rf junit.xml "@reports@"]])
set(CTEST_CUSTOM_POST_TEST [[awk -v "gtest=@reports@" -f "@awk_program@"]])
]=] @ONLY)
endfunction()
