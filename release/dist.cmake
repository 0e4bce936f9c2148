# The source release: cmake -DRELEASE=<record> -DOUT=<folder> [-DSOURCE=<checkout>]
# -P dist.cmake, which the target dist runs. Writes OUT/sigusr1-VERSION.tar.gz,
# whose top folder is sigusr1-VERSION/: the files of the last commit of
# SOURCE (the record's source folder where not given), modes from git alone
# (0644 or 0755, or a link), every member dated the release's record, so
# that any clone gives the same bytes. Its SHA-256 goes beside it, in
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
file(REAL_PATH "${SOURCE}" source)
# Whatever the packager's git settings and exported variables, git reads
# this checkout and its committed files alone: no system or global
# settings, none of the checkout's own that change what it gives, and a
# GIT_DIR or GIT_WORK_TREE that would name another checkout refused.
set(exported "")
foreach(variable GIT_DIR GIT_WORK_TREE)
	if(NOT "$ENV{${variable}}" STREQUAL "")
		list(APPEND exported ${variable})
		set(given_${variable} "$ENV{${variable}}")
	endif()
endforeach()
foreach(variable GIT_DIR GIT_WORK_TREE GIT_INDEX_FILE GIT_OBJECT_DIRECTORY GIT_ALTERNATE_OBJECT_DIRECTORIES
		GIT_COMMON_DIR GIT_NAMESPACE GIT_CEILING_DIRECTORIES GIT_DISCOVERY_ACROSS_FILESYSTEM GIT_CONFIG
		GIT_CONFIG_PARAMETERS GIT_CONFIG_COUNT GIT_REPLACE_REF_BASE GIT_GRAFT_FILE GIT_SHALLOW_FILE)
	unset(ENV{${variable}})
endforeach()
set(ENV{GIT_CONFIG_NOSYSTEM} 1)
set(ENV{GIT_CONFIG_GLOBAL} /dev/null)
set(ENV{GIT_ATTR_NOSYSTEM} 1)
set(ENV{GIT_NO_REPLACE_OBJECTS} 1)
set(ENV{LC_ALL} C)
set(git ${GIT_EXECUTABLE} -c core.autocrlf=false -c core.eol=lf -c core.safecrlf=false
	-c core.attributesFile=/dev/null -c core.fsmonitor=false -c tar.umask=022)
execute_process(COMMAND ${git} rev-parse --show-toplevel --absolute-git-dir WORKING_DIRECTORY ${source}
	OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
string(REPLACE "\n" ";" found "${found}")
list(GET found 0 top)
# A release unpacked inside another checkout is not the top of its own.
if(NOT top OR NOT top STREQUAL source)
	message(FATAL_ERROR "A source release is made from the top of a git checkout of sigusr1: ${SOURCE} is none")
endif()
list(GET found 1 git_dir)
foreach(variable IN LISTS exported)
	set(want ${git_dir})
	if(variable STREQUAL "GIT_WORK_TREE")
		set(want ${source})
	endif()
	file(REAL_PATH "${given_${variable}}" given BASE_DIRECTORY ${source})
	if(NOT given STREQUAL want)
		message(FATAL_ERROR "${variable} is exported as ${given_${variable}}, which is not this checkout's "
			"(${want}): unset it to make a source release of ${source}")
	endif()
endforeach()
# Attributes of the checkout's own, not committed, would change the files.
if(EXISTS ${git_dir}/info/attributes)
	file(STRINGS ${git_dir}/info/attributes attributes REGEX "^[^#]")
	if(attributes)
		message(FATAL_ERROR "${git_dir}/info/attributes sets attributes of this checkout's own, which would "
			"change the released files: empty it to make a source release")
	endif()
endif()
# The release is named and dated from the working tree's NEWS and version
# and holds the last commit: the two must be one.
execute_process(COMMAND ${git} status --porcelain --untracked-files=no --ignore-submodules=none
	WORKING_DIRECTORY ${source} OUTPUT_VARIABLE changed COMMAND_ERROR_IS_FATAL ANY)
if(NOT changed STREQUAL "")
	message(FATAL_ERROR "${source} has changes not committed, and a source release holds the last commit "
		"alone: commit or undo them first.\n${changed}")
endif()
set(name sigusr1-${release_version})
set(work ${OUT}/dist-work)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
# git archive dates the members the commit: they are laid out and archived
# again, dated the release, their modes kept as git gives them.
execute_process(
	COMMAND ${git} archive --format=tar --prefix=${name}/ HEAD
	COMMAND tar -x --preserve-permissions -C ${work} -f -
	WORKING_DIRECTORY ${source} COMMAND_ERROR_IS_FATAL ANY)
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
