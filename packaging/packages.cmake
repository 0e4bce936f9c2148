# What the build makes beside the executable: the manual page, the copyright
# file and changelog, the source release, the packages (.deb, .rpm and
# .tar.gz with their SHA256SUMS: cpack) and the container image's context,
# the same bytes from every build of one commit wherever it is built.

set(SIGUSR1_MAINTAINER "" CACHE STRING
	"The packages' maintainer, as \"Name <address>\"; whoever publishes them sets it")
set(maintainer "${SIGUSR1_MAINTAINER}")
if(NOT maintainer)
	set(maintainer "The sigusr1 developers")
endif()

# Every date the release carries is this one, the manual page's, both
# changelogs' newest entry's and every member's of every package and image.
include(packaging/news.cmake)
include(packaging/release.cmake)
set(SIGUSR1_RELEASE ${CMAKE_BINARY_DIR}/release.json)
# NEWS gives it, and both changelogs, in Debian's and RPM's forms.
sigusr1_news(NEWS ${PROJECT_VERSION} "${maintainer}"
	${CMAKE_CURRENT_BINARY_DIR}/changelog ${CMAKE_CURRENT_BINARY_DIR}/rpm-changelog)
sigusr1_dates(${SIGUSR1_EPOCH} release)
message(STATUS "The release is dated ${release_debian}, from ${SIGUSR1_EPOCH_FROM}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS NEWS LICENSE)

# The licence, and the copyright file: the tool's licence and, where it is
# static, the notice of the C library it holds.
set(SIGUSR1_LICENSE MIT)
file(READ LICENSE copyright)
if(SIGUSR1_LIBC)
	file(READ packaging/notice-${SIGUSR1_LIBC} notice)
	string(APPEND copyright "\n${notice}")
	set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS packaging/notice-${SIGUSR1_LIBC})
	if(SIGUSR1_LIBC STREQUAL "glibc")
		set(SIGUSR1_LICENSE "MIT AND LGPL-2.1-or-later")
	endif()
endif()
file(CONFIGURE OUTPUT copyright CONTENT "${copyright}" @ONLY)

# The manual page, dated the release's day. A plain install lays it out as it
# is, since distributions compress manual pages themselves; the packages
# hold it compressed (component package). gzip -n leaves out the name and
# time, which would differ between builds.
set(SIGUSR1_DATE ${release_day})
# zsh looks for vendors' functions in site-functions outside Debian: there the
# .rpm holds its function, and the page names both folders.
set(rpm_zsh_dir ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
set(zsh_elsewhere "")
# The .rpm moves the function from zsh_from to zsh_to, where both are set.
set(zsh_from "")
set(zsh_to "")
if(NOT SIGUSR1_ZSH_COMPLETION_DIR STREQUAL rpm_zsh_dir AND NOT IS_ABSOLUTE ${SIGUSR1_ZSH_COMPLETION_DIR})
	set(zsh_from ${SIGUSR1_ZSH_COMPLETION_DIR})
	set(zsh_to ${rpm_zsh_dir})
	set(zsh_elsewhere ".TQ\n.I ${rpm_zsh_dir}/_sigusr1\n(the first on Debian, the second in the .rpm and elsewhere)\n")
endif()
configure_file(doc/sigusr1.1 sigusr1.1 @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/sigusr1.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT manual)
foreach(file sigusr1.1 changelog)
	add_custom_command(OUTPUT ${file}.gz COMMAND gzip -9nkf ${file} DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/${file})
endforeach()
add_custom_target(compressed ALL DEPENDS sigusr1.1.gz changelog.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/sigusr1.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
	COMPONENT package EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
	DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT package EXCLUDE_FROM_ALL)

# The source release, from the last commit: cmake --build BUILD --target dist.
add_custom_target(dist
	COMMAND ${CMAKE_COMMAND} -DRELEASE=${SIGUSR1_RELEASE} -DOUT=${CMAKE_BINARY_DIR}
		-P ${PROJECT_SOURCE_DIR}/packaging/dist.cmake
	VERBATIM)

# A platform's build is packaged in its workflow, and its tests check the
# packages: what both take is named now, in one message, not at the end.
include(cmake/tools.cmake)
if(SIGUSR1_ARCH AND BUILD_TESTING AND SIGUSR1_TOOLING_TESTS AND NOT SIGUSR1_SANITIZE)
	sigusr1_require("cpack;package" FATAL_ERROR "The packages of ${SIGUSR1_ARCH} and their checks"
		". Configure with -DSIGUSR1_TOOLING_TESTS=OFF to build without the checks")
elseif(SIGUSR1_ARCH)
	sigusr1_require(cpack FATAL_ERROR "The packages of ${SIGUSR1_ARCH}")
endif()

# The names Debian and RPM give the target's architecture: a platform's
# toolchain file sets both; a plain build is the host's.
if(NOT SIGUSR1_DEB_ARCH)
	execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE SIGUSR1_DEB_ARCH
		OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
	set(SIGUSR1_RPM_ARCH ${CMAKE_SYSTEM_PROCESSOR})
endif()

# The packages, each written once by its own format's tool from one staged
# install (cpack's External generator stages it; packaging/package.cmake
# writes them): cpack's own generators leave Installed-Size, the members'
# order and the control members' times to the filesystem and the clock.
set(CPACK_GENERATOR External)
set(CPACK_EXTERNAL_ENABLE_STAGING ON)
set(CPACK_EXTERNAL_REQUESTED_VERSIONS 1.0)
set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${PROJECT_SOURCE_DIR}/packaging/package.cmake)
# What a plain install lays out but the uncompressed manual page, and the
# packages' own files.
set(CPACK_INSTALL_CMAKE_PROJECTS
	"${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/" "${CMAKE_BINARY_DIR};${PROJECT_NAME};package;/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_NAME sigusr1)
set(CPACK_PACKAGE_FILE_NAME sigusr1-${PROJECT_VERSION}-linux-${SIGUSR1_RPM_ARCH})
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
# A bracket argument drops the newline right after its opening: the blank
# line between paragraphs is a string of its own.
if(SIGUSR1_LIBC STREQUAL "musl")
	string(APPEND CPACK_PACKAGE_DESCRIPTION "\n\n" [=[The executable is static and needs no library, so it also runs in a
container image that has nothing else.]=])
elseif(SIGUSR1_LIBC STREQUAL "glibc")
	string(APPEND CPACK_PACKAGE_DESCRIPTION "\n\n" [=[The executable is linked statically against the GNU C Library (glibc,
LGPL-2.1 or later) and needs no library, so it also runs in a container
image that has nothing else.]=])
endif()
set(CPACK_STRIP_FILES ON)
# Everything else the writer needs is the release's record.
# rpmlint wants no package name in the summary, and Fedora's summaries are capitalized.
sigusr1_release_write(${SIGUSR1_RELEASE}
	version ${PROJECT_VERSION}
	epoch ${SIGUSR1_EPOCH}
	epoch_from "${SIGUSR1_EPOCH_FROM}"
	day ${release_day}
	time ${release_time}
	debian_date "${release_debian}"
	rpm_date "${release_rpm}"
	maintainer "${maintainer}"
	license "${SIGUSR1_LICENSE}"
	libc "${SIGUSR1_LIBC}"
	deb_arch "${SIGUSR1_DEB_ARCH}"
	rpm_arch "${SIGUSR1_RPM_ARCH}"
	rpm_summary "Send signal USR1 once to one process or process group"
	debian_changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog
	rpm_changelog ${CMAKE_CURRENT_BINARY_DIR}/rpm-changelog
	zsh_from "${zsh_from}"
	zsh_to "${zsh_to}"
	source ${PROJECT_SOURCE_DIR})
set(CPACK_SIGUSR1_RELEASE ${SIGUSR1_RELEASE})
# Folders made while staging must not take the builder's umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
	OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)

# What builds a platform's release, beside its packages, for whoever
# rebuilds it to compare (packaging/rebuild.cmake): the platform, the
# maintainer and the time it takes, and the Debian packages, with their
# versions, of the compiler, its libraries, the linker and the writers.
# The same bytes need the same toolchain.
if(SIGUSR1_ARCH)
	set(paths ${CMAKE_CXX_COMPILER} ${CMAKE_LINKER} ${CMAKE_STRIP} ${CMAKE_COMMAND} ${SIGUSR1_MUSL_SPECS})
	foreach(ask -print-prog-name=cc1plus -print-libgcc-file-name -print-file-name=libstdc++.a -print-file-name=libc.a)
		execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${ask} OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
		list(APPEND paths ${path})
	endforeach()
	if(SIGUSR1_MUSL_SPECS)
		get_filename_component(musl ${SIGUSR1_MUSL_SPECS} DIRECTORY)
		list(APPEND paths ${musl}/libc.a)
	endif()
	# The writers are the programs of cmake/tools' rows for cpack.
	sigusr1_rows(writers ${PROJECT_SOURCE_DIR}/cmake/tools program for=cpack)
	foreach(program IN LISTS writers)
		sigusr1_tool(${program} found)
		list(APPEND paths ${found})
	endforeach()
	# dpkg knows a file by the name its package installed, a link or not;
	# tar and gzip it knows in /bin.
	set(files "")
	foreach(path IN LISTS paths)
		if(IS_ABSOLUTE "${path}" AND EXISTS "${path}")
			file(REAL_PATH ${path} real)
			list(APPEND files ${path} ${real})
		endif()
	endforeach()
	execute_process(COMMAND dpkg-query -S ${files} OUTPUT_VARIABLE owners ERROR_QUIET)
	string(REGEX MATCHALL "[^\n]+: /[^\n]*" owners "${owners}")
	list(TRANSFORM owners REPLACE ": /.*" "")
	string(REPLACE ", " ";" owners "${owners}")
	list(APPEND owners tar gzip)
	list(REMOVE_DUPLICATES owners)
	execute_process(COMMAND dpkg-query -W -f "\${binary:Package} \${Version}\n" ${owners}
		OUTPUT_VARIABLE toolchain ERROR_QUIET)
	string(REGEX REPLACE "\n$" "" toolchain "${toolchain}")
	string(REPLACE "\n" ";" toolchain "${toolchain}")
	list(SORT toolchain)
	list(JOIN toolchain "\n" toolchain)
	set(SIGUSR1_BUILD_RECORD ${CMAKE_BINARY_DIR}/sigusr1-${PROJECT_VERSION}-${SIGUSR1_DEB_ARCH}-build.json)
	sigusr1_release_write(${SIGUSR1_BUILD_RECORD}
		version ${PROJECT_VERSION}
		platform ${SIGUSR1_ARCH}
		maintainer "${maintainer}"
		epoch ${SIGUSR1_EPOCH}
		time ${release_time}
		toolchain "${toolchain}")
endif()

# The container image's context for this platform, for packaging/image: the
# stripped executable, the copyright file, and the Containerfile with the
# licence and the version.
if(SIGUSR1_LIBC)
	configure_file(packaging/Containerfile.in image/Containerfile @ONLY)
	add_custom_command(OUTPUT image/sigusr1 image/copyright
		COMMAND install -m 0755 $<TARGET_FILE:sigusr1> image/sigusr1
		COMMAND ${CMAKE_STRIP} image/sigusr1
		COMMAND install -m 0644 copyright image/copyright
		DEPENDS sigusr1 ${CMAKE_CURRENT_BINARY_DIR}/copyright)
	add_custom_target(image-context ALL DEPENDS image/sigusr1 image/copyright)
	# Every platform's image in one OCI archive: cmake --build BUILD --target image.
	set(SIGUSR1_IMAGE ${CMAKE_BINARY_DIR}/sigusr1-${PROJECT_VERSION}-oci.tar)
	add_custom_target(image
		COMMAND ${PROJECT_SOURCE_DIR}/packaging/image ${SIGUSR1_RELEASE} ${SIGUSR1_IMAGE} ${SIGUSR1_ARCH}
		WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
		DEPENDS image-context
		USES_TERMINAL VERBATIM)
endif()
