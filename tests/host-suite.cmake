# Makes the host's suite ready for a foreign build's tests, which run it:
#   cmake -DSOURCE=<source> -DPRESET=<host's row> -DHOST=<its build> -DCTEST=<ctest> -P host-suite.cmake
# configures the host's build with its preset where it is not, builds the
# suite and lists its cases once, so that the runs beside one another each
# find them made.
if(NOT EXISTS ${HOST}/CMakeCache.txt)
	execute_process(COMMAND ${CMAKE_COMMAND} --preset ${PRESET} WORKING_DIRECTORY ${SOURCE}
		OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${HOST} --target sigusr1_test OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CTEST} --test-dir ${HOST}/tests -N OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
