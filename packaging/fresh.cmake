# Read by cpack before it stages the install, which would configure the tree
# anew: the packages take the source's time as configured, or an exported
# SOURCE_DATE_EPOCH. A file the configuration watches (git's HEAD and its
# log, or a release's SOURCE_DATE_EPOCH) changed since means another source,
# whose time the build does not have yet.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
	set(CPACK_SIGUSR1_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
	foreach(file configured IN ZIP_LISTS CPACK_SIGUSR1_WATCHED CPACK_SIGUSR1_WATCHED_SHA256)
		set(now "")
		if(EXISTS ${file})
			file(SHA256 ${file} now)
		endif()
		if(NOT now STREQUAL configured)
			message(FATAL_ERROR "${file} changed since this build was configured: build it again before packaging")
		endif()
	endforeach()
endif()
if(NOT CPACK_SIGUSR1_EPOCH MATCHES "^[0-9]+$")
	message(FATAL_ERROR "The packages take the source's time, and this build has none: export SOURCE_DATE_EPOCH")
endif()
