# Runs the host's suite on the executable SIGUSR1_UNDER_TEST names:
#   cmake -DHOST=<host's build> -DCTEST=<ctest> -DJOBS=<n> -P host-suite.cmake
# Only the tool's own cases run: the completion tests run the host's shells
# on the host's build, whatever executable is under test.
if(NOT EXISTS ${HOST}/CMakeCache.txt)
	message(FATAL_ERROR "The host's suite is tested from its build, ${HOST}: configure it first "
		"(cmake --preset with the host's row of cmake/platforms)")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${HOST} --target sigusr1_test COMMAND_ERROR_IS_FATAL ANY
	OUTPUT_QUIET)
message(STATUS "the host's suite on $ENV{SIGUSR1_UNDER_TEST}")
execute_process(COMMAND ${CTEST} --test-dir ${HOST}/tests --label-regex "^sigusr1$" --no-tests=error
	--output-on-failure -j${JOBS} COMMAND_ERROR_IS_FATAL ANY)
