# The source release: cmake -DRELEASE=<record> -DOUT=<folder> [-DSOURCE=<checkout>]
# -P dist.cmake, which the target dist runs. Writes OUT/sigusr1-VERSION.tar.gz,
# whose top folder is sigusr1-VERSION/: the files of the last commit of
# SOURCE (the record's source folder where not given), modes from git alone
# (0644 or 0755), every member dated the release's record, so that any clone
# gives the same bytes. Its SHA-256 goes beside it, in
# sigusr1-VERSION.tar.gz.sha256, in the form every sha256sum -c reads.
include(${CMAKE_CURRENT_LIST_DIR}/release.cmake)
sigusr1_release_read(${RELEASE})
if(NOT SOURCE)
	set(SOURCE ${release_source})
endif()
find_package(Git)
if(NOT GIT_FOUND)
	message(FATAL_ERROR "A source release is made from a git checkout, with git: install the Debian package git")
endif()
execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel WORKING_DIRECTORY ${SOURCE}
	OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
file(REAL_PATH "${SOURCE}" source)
# A release unpacked inside another checkout is not the top of its own.
if(NOT top OR NOT top STREQUAL source)
	message(FATAL_ERROR "A source release is made from the top of a git checkout of sigusr1: ${SOURCE} is none")
endif()
set(name sigusr1-${release_version})
set(work ${OUT}/dist-work)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
# git archive dates the members the commit: they are laid out and archived
# again, dated the release, their modes kept as git gives them.
execute_process(
	COMMAND ${GIT_EXECUTABLE} -c tar.umask=022 archive --format=tar --prefix=${name}/ HEAD
	COMMAND tar -x --preserve-permissions -C ${work} -f -
	WORKING_DIRECTORY ${SOURCE} COMMAND_ERROR_IS_FATAL ANY)
# gzip -n leaves out the name and time, which would differ between builds.
execute_process(
	COMMAND tar -C ${work} --sort=name --mtime=@${release_epoch} --owner=0 --group=0 --numeric-owner
		--format=gnu -cf - ${name}
	COMMAND gzip -9n
	OUTPUT_FILE ${OUT}/${name}.tar.gz COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE ${work})
file(SHA256 ${OUT}/${name}.tar.gz hash)
file(WRITE ${OUT}/${name}.tar.gz.sha256 "${hash}  ${name}.tar.gz\n")
message(STATUS "${OUT}/${name}.tar.gz: sha256 ${hash}, dated ${release_epoch_from}")
