# Makes the host's suite ready for a foreign build's tests, which run its
# test program:
#   cmake -DSOURCE=<source> -DPRESET=<host's row> -DHOST=<its build> -P host-suite.cmake
# configures the host's build with its preset where it is not, and builds
# the program.
if(NOT EXISTS ${HOST}/CMakeCache.txt)
	execute_process(COMMAND ${CMAKE_COMMAND} --preset ${PRESET} WORKING_DIRECTORY ${SOURCE}
		OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${HOST} --target sigusr1_test OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
