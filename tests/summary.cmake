# The summary after a run: how many cases passed, failed, skipped and did
# not run, and why each skipped, grouped by reason, from the records the
# cases leave in a folder (SIGUSR1_TEST_RECORDS; harness.hpp and
# tests/case.sh write them, doc/building.md gives their form), read as JSON.
#   cmake -D RECORDS=DIR [-D FAILED=FILE -D DISABLED=FILE] [-D STRICT=ON] -P summary.cmake
# STRICT: ends with an error where a case failed.
# FAILED and DISABLED are ctest's lists of the tests that failed and that
# it did not run (Testing/Temporary/LastTests*.log, a line "N:name" each):
# a test there that left no record (one ctest could not start) counts as
# one case, and is named.
#
# Included, sigusr1_summary(DIR RECORDS) has every ctest run in DIR end with
# the summary, the records and ctest's lists removed before it, and names
# RECORDS to the tests of the directory it is called in. A test that passed
# and left no record would go uncounted, unseen: sigusr1_add_test adds each
# test so that it leaves one, and sigusr1_tests_recorded refuses any other.
if(NOT CMAKE_SCRIPT_MODE_FILE)
	function(sigusr1_summary dir records)
		set(reader ${CMAKE_CURRENT_FUNCTION_LIST_FILE})
		file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/records.cmake
			"set(ENV{SIGUSR1_TEST_RECORDS_DEFAULT} [==[${records}]==])\n")
		set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/records.cmake)
		file(CONFIGURE OUTPUT ${dir}/CTestCustom.cmake CONTENT [=[
set(CTEST_CUSTOM_PRE_TEST [["@CMAKE_COMMAND@" -E rm -rf "@records@" Testing/Temporary/LastTestsFailed.log Testing/Temporary/LastTestsDisabled.log]])
set(CTEST_CUSTOM_POST_TEST [["@CMAKE_COMMAND@" -D "RECORDS=@records@" -D FAILED=Testing/Temporary/LastTestsFailed.log -D DISABLED=Testing/Temporary/LastTestsDisabled.log -P "@reader@"]])
]=] @ONLY)
	endfunction()

	# sigusr1_add_test(NAME NAME COMMAND COMMAND [ARG]... [WORKING_DIRECTORY DIR]):
	# add_test's, for every test but the test programs' cases (cases.cmake),
	# its command run through case.sh, which sees that the test leaves its
	# record; 77 is its skip. The command is run as given, a target's file
	# named by $<TARGET_FILE:...>, and an empty argument is dropped.
	function(sigusr1_add_test)
		cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;WORKING_DIRECTORY" "COMMAND")
		set(where "")
		if(DEFINED arg_WORKING_DIRECTORY)
			set(where WORKING_DIRECTORY ${arg_WORKING_DIRECTORY})
		endif()
		add_test(NAME ${arg_NAME} COMMAND bash ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/case.sh ${arg_NAME} ${arg_COMMAND}
			${where})
		set_tests_properties(${arg_NAME} PROPERTIES SKIP_RETURN_CODE 77)
		set_property(GLOBAL APPEND PROPERTY SIGUSR1_ADDED_TESTS ${arg_NAME})
	endfunction()

	# sigusr1_tests_recorded(): once every test is added, refuses any test of
	# the project's folders that sigusr1_add_test did not add, naming it.
	function(sigusr1_tests_recorded)
		get_property(added GLOBAL PROPERTY SIGUSR1_ADDED_TESTS)
		set(dirs ${CMAKE_SOURCE_DIR})
		set(stray "")
		while(dirs)
			list(POP_FRONT dirs dir)
			get_property(tests DIRECTORY ${dir} PROPERTY TESTS)
			foreach(test IN LISTS tests)
				if(NOT test IN_LIST added)
					list(APPEND stray ${test})
				endif()
			endforeach()
			get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
			list(APPEND dirs ${subdirs})
		endwhile()
		if(stray)
			list(JOIN stray ", " stray)
			message(FATAL_ERROR "These tests would leave no record for the summary, which would not count them: "
				"${stray}. Add them with sigusr1_add_test (tests/summary.cmake).")
		endif()
	endfunction()
	return()
endif()
cmake_minimum_required(VERSION 3.25)

set(passed 0)
set(failed 0)
set(skipped 0)
set(not_run 0)
set(reasons "")
set(covered "")
# A skip for the reason in why, which is kept hex-encoded, so that no
# character of it is list syntax (and no macro argument: those are read
# again as code).
macro(skip)
	set(reason "${why}")
	if(reason STREQUAL "")
		set(reason "no reason given")
	endif()
	string(HEX "${reason}" key)
	if(NOT DEFINED count_${key})
		set(count_${key} 0)
		list(APPEND reasons ${key})
	endif()
	math(EXPR count_${key} "${count_${key}} + 1")
	math(EXPR skipped "${skipped} + 1")
endmacro()

file(GLOB records "${RECORDS}/*.json")
list(SORT records)
foreach(file IN LISTS records)
	file(READ ${file} text)
	string(REGEX REPLACE "\\.json$" ".status" status_file "${file}")
	set(status "")
	if(EXISTS ${status_file})
		file(STRINGS ${status_file} status LIMIT_COUNT 1)
	endif()
	set(before ${failed})
	if(NOT text STREQUAL "")
		string(JSON test ERROR_VARIABLE none GET "${text}" test)
		if(NOT none)
			list(APPEND covered "${test}")
		endif()
		string(JSON n ERROR_VARIABLE malformed LENGTH "${text}" cases)
		if(malformed AND NOT none)
			message(NOTICE "${test}: ended before it recorded its cases")
			math(EXPR failed "${failed} + 1")
		elseif(malformed)
			message(NOTICE "${file}: no record: ${malformed}")
			math(EXPR failed "${failed} + 1")
		elseif(n GREATER 0)
			math(EXPR last "${n} - 1")
			foreach(i RANGE ${last})
				string(JSON name GET "${text}" cases ${i} name)
				string(JSON result GET "${text}" cases ${i} result)
				list(APPEND covered "${name}")
				if(result STREQUAL "passed")
					math(EXPR passed "${passed} + 1")
				elseif(result STREQUAL "skipped")
					string(JSON why ERROR_VARIABLE none GET "${text}" cases ${i} reason)
					skip()
				elseif(result STREQUAL "notrun")
					math(EXPR not_run "${not_run} + 1")
				else()
					math(EXPR failed "${failed} + 1")
				endif()
			endforeach()
		endif()
	endif()
	# Ended otherwise than its cases say, or before it said: a crash after
	# them, a leak found, a sandbox's check failed.
	if(failed EQUAL before AND NOT status MATCHES "^(0|77)$")
		math(EXPR failed "${failed} + 1")
	endif()
endforeach()

foreach(kind FAILED DISABLED)
	if(${kind} AND EXISTS ${${kind}})
		file(STRINGS ${${kind}} lines)
		foreach(line IN LISTS lines)
			string(REGEX REPLACE "^[0-9]+:" "" name "${line}")
			if(NOT name IN_LIST covered)
				if(kind STREQUAL "FAILED")
					message(NOTICE "${name}: failed, and left no record")
					math(EXPR failed "${failed} + 1")
				else()
					math(EXPR not_run "${not_run} + 1")
				endif()
			endif()
		endforeach()
	endif()
endforeach()

math(EXPR total "${passed} + ${failed} + ${skipped} + ${not_run}")
if(total EQUAL 0)
	message("No case left a record for the summary (SIGUSR1_TEST_RECORDS).\n")
	return()
endif()
set(said "${total} cases: ${passed} passed, ${failed} failed, ${skipped} skipped")
if(not_run GREATER 0)
	string(APPEND said ", ${not_run} not run")
endif()
# The largest group first.
set(lines "")
foreach(key IN LISTS reasons)
	string(LENGTH "${count_${key}}" width)
	string(REPEAT "0" 8 pad)
	string(SUBSTRING "${pad}${count_${key}}" ${width} 8 sortable)
	list(APPEND lines "${sortable} ${key}")
endforeach()
list(SORT lines ORDER DESCENDING)
foreach(line IN LISTS lines)
	string(REGEX MATCH "^[0-9]+" count "${line}")
	string(REGEX REPLACE "^[0-9]+ " "" key "${line}")
	math(EXPR count "${count}")
	# Back from hex, two digits at a time.
	set(why "")
	string(LENGTH "${key}" length)
	set(at 0)
	while(at LESS length)
		string(SUBSTRING "${key}" ${at} 2 byte)
		math(EXPR code "0x${byte}")
		string(ASCII ${code} char)
		string(APPEND why "${char}")
		math(EXPR at "${at} + 2")
	endwhile()
	string(APPEND said "\n  ${count} skipped: ${why}")
endforeach()
# Onto standard output as it was handed over: opened again by name, a file
# of another user's (a log its caller made) would be refused.
execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${said}\n")
if(STRICT AND failed GREATER 0)
	message(FATAL_ERROR "${failed} of the cases failed")
endif()
