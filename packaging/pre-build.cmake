# Run by cpack for each generator once the files are staged, before the
# package is made: what one kind of package holds and the others do not.
set(root ${CPACK_TEMPORARY_DIRECTORY})
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_SIGUSR1_STATIC)
	file(MAKE_DIRECTORY ${root}/usr/share/lintian/overrides)
	file(COPY_FILE ${CPACK_SIGUSR1_SOURCE_DIR}/packaging/lintian-overrides
		${root}/usr/share/lintian/overrides/sigusr1)
endif()
# zsh looks for vendors' functions in site-functions outside Debian.
if(CPACK_GENERATOR STREQUAL "RPM" AND EXISTS ${root}/usr/share/zsh/vendor-completions/_sigusr1)
	file(MAKE_DIRECTORY ${root}/usr/share/zsh/site-functions)
	file(RENAME ${root}/usr/share/zsh/vendor-completions/_sigusr1 ${root}/usr/share/zsh/site-functions/_sigusr1)
	file(REMOVE_RECURSE ${root}/usr/share/zsh/vendor-completions)
endif()
# Files and folders carry the source's time, not that of the checkout or the build.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
	execute_process(COMMAND find ${root} -exec touch -h -d @$ENV{SOURCE_DATE_EPOCH} {} +
		COMMAND_ERROR_IS_FATAL ANY)
endif()
