# Read by cpack before each generator runs. The packages' timestamps are the
# last commit's, unless SOURCE_DATE_EPOCH is exported.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND CPACK_SIGUSR1_EPOCH)
	set(ENV{SOURCE_DATE_EPOCH} ${CPACK_SIGUSR1_EPOCH})
endif()
