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
# The manual page names the files as the build installs them; in a package
# they lie under the package's own prefix (a plain build installs under
# /usr/local, its .deb under /usr), or under the folder a tarball is
# unpacked into, and the .rpm's zsh function is in site-functions. The page
# is installed as it is and compressed here, as packages hold it.
file(GLOB_RECURSE man ${root}/sigusr1.1)
if(man)
	file(RELATIVE_PATH staged ${root} ${man})
	string(REGEX REPLACE "/?${CPACK_SIGUSR1_MANDIR}/man1/sigusr1.1$" "" prefix "/${staged}")
	file(READ ${man} text)
	if(prefix STREQUAL "")
		string(REPLACE "completion of its operand:"
			"completion of its operand, relative to the folder the archive was unpacked into:" text "${text}")
		string(REPLACE "${CPACK_SIGUSR1_INSTALL_PREFIX}/" "" text "${text}")
	else()
		string(REPLACE "${CPACK_SIGUSR1_INSTALL_PREFIX}/" "${prefix}/" text "${text}")
	endif()
	if(EXISTS ${root}/usr/share/zsh/site-functions/_sigusr1)
		string(REPLACE "/zsh/vendor-completions/" "/zsh/site-functions/" text "${text}")
	endif()
	file(WRITE ${man} "${text}")
	execute_process(COMMAND gzip -9n ${man} COMMAND_ERROR_IS_FATAL ANY)
endif()
# Modes that do not depend on the umask of whoever builds: folders and
# executables 0755, other files 0644.
execute_process(COMMAND chmod -R u+rwX,go+rX,go-w ${root} COMMAND_ERROR_IS_FATAL ANY)
# Files and folders carry the source's time, not that of the checkout or the build.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
	execute_process(COMMAND find ${root} -exec touch -h -d @$ENV{SOURCE_DATE_EPOCH} {} +
		COMMAND_ERROR_IS_FATAL ANY)
endif()
