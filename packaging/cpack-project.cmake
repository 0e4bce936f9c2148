# Read by cpack before each generator runs. The packages' timestamps are the
# source's as configured, unless SOURCE_DATE_EPOCH is exported; a tree
# configured at another commit is built again first (the build configures it
# anew).
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND CPACK_SIGUSR1_EPOCH)
	# Only a time taken from git can be another commit's.
	if(NOT CPACK_SIGUSR1_EPOCH_FROM MATCHES "^(environment|release)$")
		execute_process(COMMAND git log -1 --format=%ct
			WORKING_DIRECTORY ${CPACK_SIGUSR1_SOURCE_DIR}
			OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
		if(epoch AND NOT epoch STREQUAL CPACK_SIGUSR1_EPOCH)
			message(FATAL_ERROR "This build was configured at another commit: build it again before packaging")
		endif()
	endif()
	set(ENV{SOURCE_DATE_EPOCH} ${CPACK_SIGUSR1_EPOCH})
endif()
