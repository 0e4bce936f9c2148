# The source release: cmake -DSOURCE=<source folder> -DOUT=<folder>
# -DVERSION=<version> -P dist.cmake, which the target dist runs. Writes
# OUT/sigusr1-VERSION.tar.gz, whose top folder is sigusr1-VERSION/: the
# files of the last commit, and SOURCE_DATE_EPOCH with the commit's time,
# which a build from the release takes instead of asking git; every member
# dated the commit, modes from git alone, so any clone gives the same bytes.
# Its SHA-256 goes beside it, in sigusr1-VERSION.tar.gz.sha256.
find_package(Git REQUIRED)
execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel WORKING_DIRECTORY ${SOURCE}
	OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
file(REAL_PATH "${SOURCE}" source)
if(NOT top OR NOT top STREQUAL source)
	message(FATAL_ERROR "A source release is made from the top of a git checkout of sigusr1: ${SOURCE} is none")
endif()
execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct WORKING_DIRECTORY ${SOURCE}
	OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(name sigusr1-${VERSION})
set(work ${OUT}/dist-work)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
file(WRITE ${work}/SOURCE_DATE_EPOCH "${epoch}\n")
file(CHMOD ${work}/SOURCE_DATE_EPOCH PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# gzip -n leaves out the name and time, which would differ between builds.
execute_process(
	COMMAND ${GIT_EXECUTABLE} -c tar.umask=022 archive --format=tar --prefix=${name}/
		--add-file=${work}/SOURCE_DATE_EPOCH HEAD
	COMMAND gzip -9n
	WORKING_DIRECTORY ${SOURCE}
	OUTPUT_FILE ${OUT}/${name}.tar.gz COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE ${work})
file(SHA256 ${OUT}/${name}.tar.gz hash)
file(WRITE ${OUT}/${name}.tar.gz.sha256 "${hash}  ${name}.tar.gz\n")
message(STATUS "${OUT}/${name}.tar.gz: sha256 ${hash}")
