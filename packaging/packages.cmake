# The manual page as installed, the packages' changelog, and the packages:
# .deb, .rpm and .tar.gz with their SHA256SUMS, the same bytes from every
# build of one commit wherever it is built.

set(SIGUSR1_MAINTAINER "" CACHE STRING
	"The packages' maintainer, as \"Name <address>\"; whoever publishes them sets it")
set(maintainer "${SIGUSR1_MAINTAINER}")
if(NOT maintainer)
	set(maintainer "The sigusr1 developers")
endif()

# Every timestamp is the source's: an exported SOURCE_DATE_EPOCH wins, here
# and again when cpack runs; else the time a source release carries in its
# file SOURCE_DATE_EPOCH; else the last commit's, where the source folder is
# the top of a git checkout of its own (not a release unpacked inside
# another repository, whose commits are not this source's).
if(DEFINED ENV{SOURCE_DATE_EPOCH})
	set(SIGUSR1_EPOCH $ENV{SOURCE_DATE_EPOCH})
	set(SIGUSR1_EPOCH_FROM environment)
elseif(EXISTS ${PROJECT_SOURCE_DIR}/SOURCE_DATE_EPOCH)
	set(SIGUSR1_EPOCH_FROM release)
	file(STRINGS ${PROJECT_SOURCE_DIR}/SOURCE_DATE_EPOCH SIGUSR1_EPOCH LIMIT_COUNT 1 REGEX "^[0-9]+$")
	set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/SOURCE_DATE_EPOCH)
else()
	find_package(Git QUIET)
	if(GIT_FOUND)
		execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel
			WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
			OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
		file(REAL_PATH "${PROJECT_SOURCE_DIR}" source)
	endif()
	if(GIT_FOUND AND top STREQUAL source)
		set(SIGUSR1_EPOCH_FROM git)
		execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
			WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
			OUTPUT_VARIABLE SIGUSR1_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
		# A new commit or another checkout configures again at the next
		# build, so that a long-lived build tree takes the new time: git
		# writes HEAD, the branch's own ref, or packed-refs and the branch's
		# folder.
		execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --symbolic-full-name HEAD
			WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
			OUTPUT_VARIABLE ref OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
		set(paths HEAD packed-refs)
		if(ref MATCHES "^refs/")
			get_filename_component(ref_dir ${ref} DIRECTORY)
			list(APPEND paths ${ref} ${ref_dir})
		endif()
		foreach(path IN LISTS paths)
			execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --path-format=absolute --git-path ${path}
				WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
				OUTPUT_VARIABLE file OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
			if(file AND EXISTS ${file})
				set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
			endif()
		endforeach()
	endif()
endif()
if(SIGUSR1_EPOCH)
	# string(TIMESTAMP) reads it from the environment.
	set(ENV{SOURCE_DATE_EPOCH} ${SIGUSR1_EPOCH})
endif()

# The packages' changelog, in Debian's form, from NEWS: each version's
# heading "## VERSION, YYYY-MM-DD" and its "- " items. The newest must be
# this version.
file(STRINGS NEWS news ENCODING UTF-8)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/NEWS)
set(changelog "")
set(newest "")
foreach(line IN LISTS news)
	if(line MATCHES "^## ([^,]+), ([0-9]+)-([0-9]+)-([0-9]+)$")
		if(newest STREQUAL "")
			set(newest ${CMAKE_MATCH_1})
		endif()
		if(NOT changelog STREQUAL "")
			string(APPEND changelog "\n -- ${maintainer}  ${date}\n\n")
		endif()
		string(APPEND changelog "sigusr1 (${CMAKE_MATCH_1}) unstable; urgency=medium\n\n")
		# The day's midnight in UTC as seconds since the epoch, by the
		# civil calendar's days, for string(TIMESTAMP) to name its weekday.
		math(EXPR y "${CMAKE_MATCH_2}")
		math(EXPR m "1${CMAKE_MATCH_3} - 100")
		math(EXPR d "1${CMAKE_MATCH_4} - 100")
		if(m LESS_EQUAL 2)
			math(EXPR y "${y} - 1")
			math(EXPR m "${m} + 9")
		else()
			math(EXPR m "${m} - 3")
		endif()
		math(EXPR days "${y} / 400 * 146097 + (${y} % 400) * 365 + (${y} % 400) / 4 - (${y} % 400) / 100
			+ (153 * ${m} + 2) / 5 + ${d} - 1 - 719468")
		math(EXPR seconds "${days} * 86400")
		set(ENV{SOURCE_DATE_EPOCH} ${seconds})
		string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
		if(SIGUSR1_EPOCH)
			set(ENV{SOURCE_DATE_EPOCH} ${SIGUSR1_EPOCH})
		else()
			unset(ENV{SOURCE_DATE_EPOCH})
		endif()
	elseif(line MATCHES "^- (.*)")
		string(APPEND changelog "  * ${CMAKE_MATCH_1}\n")
	elseif(line MATCHES "^  (.*)" AND NOT changelog STREQUAL "")
		string(APPEND changelog "    ${CMAKE_MATCH_1}\n")
	endif()
endforeach()
if(NOT newest STREQUAL PROJECT_VERSION)
	message(FATAL_ERROR "NEWS begins with version ${newest}, not this one, ${PROJECT_VERSION}")
endif()
string(APPEND changelog "\n -- ${maintainer}  ${date}\n")
file(CONFIGURE OUTPUT changelog CONTENT "${changelog}" @ONLY)

# The completions' folders as the manual page names them.
foreach(shell BASH ZSH FISH)
	set(SIGUSR1_${shell}_COMPLETION_FULL_DIR ${SIGUSR1_${shell}_COMPLETION_DIR})
	if(NOT IS_ABSOLUTE ${SIGUSR1_${shell}_COMPLETION_FULL_DIR})
		set(SIGUSR1_${shell}_COMPLETION_FULL_DIR ${CMAKE_INSTALL_PREFIX}/${SIGUSR1_${shell}_COMPLETION_DIR})
	endif()
endforeach()
configure_file(doc/sigusr1.1 sigusr1.1 @ONLY)
# Installed as it is: distributions compress manual pages themselves, and
# the project's packages do in their pre-build step. gzip -n leaves out the
# name and time, which would differ between builds.
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/sigusr1.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
add_custom_command(OUTPUT changelog.gz
	COMMAND gzip -9nkf changelog
	DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog)
add_custom_target(compressed ALL DEPENDS changelog.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
	COMPONENT package EXCLUDE_FROM_ALL)

# The names Debian and RPM give the target's architecture; a cross toolchain file sets both.
if(NOT SIGUSR1_DEB_ARCH OR NOT SIGUSR1_RPM_ARCH)
	if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
		set(SIGUSR1_DEB_ARCH amd64)
		set(SIGUSR1_RPM_ARCH x86_64)
	elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
		set(SIGUSR1_DEB_ARCH arm64)
		set(SIGUSR1_RPM_ARCH aarch64)
	elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
		set(SIGUSR1_DEB_ARCH armhf)
		set(SIGUSR1_RPM_ARCH armv7hl)
	else()
		set(SIGUSR1_DEB_ARCH ${CMAKE_SYSTEM_PROCESSOR})
		set(SIGUSR1_RPM_ARCH ${CMAKE_SYSTEM_PROCESSOR})
	endif()
endif()

# The source release, from the last commit: cmake --build BUILD --target dist.
add_custom_target(dist
	COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DOUT=${CMAKE_BINARY_DIR} -DVERSION=${PROJECT_VERSION}
		-P ${PROJECT_SOURCE_DIR}/packaging/dist.cmake
	VERBATIM)

set(CPACK_GENERATOR DEB RPM TGZ)
# What a plain install lays out, and the copyright file and changelog.
set(CPACK_INSTALL_CMAKE_PROJECTS
	"${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/" "${CMAKE_BINARY_DIR};${PROJECT_NAME};package;/")
set(CPACK_PACKAGE_NAME sigusr1)
set(CPACK_PACKAGE_VENDOR "The sigusr1 developers")
set(CPACK_PACKAGE_CONTACT "${maintainer}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "send SIGUSR1 once to one process or process group")
set(CPACK_PACKAGE_DESCRIPTION [=[sigusr1 sends the signal SIGUSR1 once to the process or process group
named by its one operand, and reports the outcome in one line on standard
output or standard error and in its exit status. Many daemons take SIGUSR1
as a request: to reopen their logs, to dump their statistics, to print
their progress. An operand that holds no number, or one out of range, is
refused rather than read as 0 or -1, which would signal a whole process
group or every process.]=])
set(SIGUSR1_LICENSE MIT)
if(SIGUSR1_LIBC STREQUAL "musl")
	string(APPEND CPACK_PACKAGE_DESCRIPTION [=[

The executable is static and needs no library, so it also runs in a
container image that has nothing else.]=])
elseif(SIGUSR1_LIBC STREQUAL "glibc")
	string(APPEND CPACK_PACKAGE_DESCRIPTION [=[

The executable is linked statically against the GNU C Library (glibc,
LGPL-2.1 or later) and needs no library, so it also runs in a container
image that has nothing else.]=])
	set(SIGUSR1_LICENSE "MIT AND LGPL-2.1-or-later")
endif()
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_SIGUSR1_EPOCH "${SIGUSR1_EPOCH}")
set(CPACK_SIGUSR1_EPOCH_FROM "${SIGUSR1_EPOCH_FROM}")
set(CPACK_SIGUSR1_STATIC ${SIGUSR1_STATIC})
set(CPACK_SIGUSR1_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_SIGUSR1_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_SIGUSR1_MANDIR ${CMAKE_INSTALL_MANDIR})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/cpack-project.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/pre-build.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/post-build.cmake)
# Directories made while staging must not take the builder's umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
	OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_PACKAGE_FILE_NAME sigusr1-${PROJECT_VERSION}-linux-${SIGUSR1_RPM_ARCH})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${SIGUSR1_DEB_ARCH})
if(SIGUSR1_STATIC)
	set(CPACK_DEBIAN_PACKAGE_DEPENDS "")
else()
	set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_PACKAGE_LICENSE "${SIGUSR1_LICENSE}")
set(CPACK_RPM_PACKAGE_ARCHITECTURE ${SIGUSR1_RPM_ARCH})
set(CPACK_RPM_PACKAGE_GROUP "Applications/System")
# rpmlint wants no package name in the summary, and Fedora's summaries are capitalized.
set(CPACK_RPM_PACKAGE_SUMMARY "Send signal USR1 once to one process or process group")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RPM_PACKAGE_RELOCATABLE OFF)
# Folders that the system or the shells' own packages own.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
	/usr/share/man /usr/share/man/man1
	/usr/share/bash-completion /usr/share/bash-completion/completions
	/usr/share/fish /usr/share/fish/vendor_completions.d
	/usr/share/zsh /usr/share/zsh/site-functions)
# No build host, build time or post-install step of the building machine's in the package.
set(CPACK_RPM_SPEC_MORE_DEFINE [=[
%define _buildhost reproducible
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1
%define source_date_epoch_from_changelog 0
%define _build_id_links none
%define __os_install_post %{nil}]=])
string(APPEND CPACK_RPM_SPEC_MORE_DEFINE "\n%define packager ${maintainer}")

include(CPack)

# The checks a packager makes, on what cpack makes from this build: run with
# `ctest --preset packages` (they need lintian, rpm, rpmlint and git).
set(args ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR} ${SIGUSR1_DEB_ARCH} ${SIGUSR1_RPM_ARCH} ${PROJECT_VERSION})
if(BUILD_TESTING AND SIGUSR1_TOOLING_TESTS AND SIGUSR1_STATIC)
	# qemu-user runs the executable to list its system calls, on any host.
	if(CMAKE_CROSSCOMPILING_EMULATOR)
		set(qemu ${CMAKE_CROSSCOMPILING_EMULATOR})
	else()
		set(qemu qemu-${CMAKE_SYSTEM_PROCESSOR}-static)
	endif()
	list(APPEND args ${SIGUSR1_LIBC} ${qemu} ${CMAKE_OBJDUMP})
	add_test(NAME package.make
		COMMAND ${CMAKE_CPACK_COMMAND} --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
		WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
	set_tests_properties(package.make PROPERTIES FIXTURES_SETUP packages LABELS package)
	foreach(check lintian rpmlint contents reproducible)
		add_test(NAME package.${check} COMMAND bash ${PROJECT_SOURCE_DIR}/tests/packages.sh ${check} ${args})
		set_tests_properties(package.${check} PROPERTIES FIXTURES_REQUIRED packages LABELS package)
	endforeach()
	set_tests_properties(package.reproducible PROPERTIES TIMEOUT 900)
elseif(BUILD_TESTING AND SIGUSR1_TOOLING_TESTS AND NOT SIGUSR1_SANITIZE)
	add_test(NAME package.install-prefix COMMAND bash ${PROJECT_SOURCE_DIR}/tests/packages.sh install-prefix ${args})
	set_tests_properties(package.install-prefix PROPERTIES LABELS package)
	# Built from the source release as a distribution builds it.
	add_test(NAME package.distribution
		COMMAND bash ${PROJECT_SOURCE_DIR}/tests/distribution.sh ${PROJECT_SOURCE_DIR} ${PROJECT_VERSION})
	set_tests_properties(package.distribution PROPERTIES LABELS package TIMEOUT 900 SKIP_RETURN_CODE 77)
	# The plain build's .deb, which needs dpkg-shlibdeps for its Depends.
	find_program(SIGUSR1_DPKG_SHLIBDEPS dpkg-shlibdeps)
	if(SIGUSR1_DPKG_SHLIBDEPS)
		add_test(NAME package.plain-deb COMMAND bash ${PROJECT_SOURCE_DIR}/tests/packages.sh plain-deb ${args})
		set_tests_properties(package.plain-deb PROPERTIES LABELS package)
	endif()
endif()
