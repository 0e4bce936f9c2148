# Run by cpack (External generator) once it has staged the install: writes
# the .deb with dpkg-deb, the .rpm with rpmbuild and the .tar.gz with tar,
# each once, from that stage, and their SHA256SUMS. Every member of each is
# dated the release's time, owned by root and of mode 0755 or 0644. What
# the release is, this reads from its record (release/release.cmake);
# cpack's own variables give the rest.
include(${CMAKE_CURRENT_LIST_DIR}/release.cmake)
sigusr1_release_read(${CPACK_SIGUSR1_RELEASE})
include(${release_source}/release/tools.cmake)
sigusr1_require(cpack FATAL_ERROR "The packages")
set(stage ${CPACK_TEMPORARY_DIRECTORY})
set(work ${CPACK_TOPLEVEL_DIRECTORY}/formats)
set(version ${release_version})
set(epoch ${release_epoch})
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
set(ENV{SOURCE_DATE_EPOCH} ${epoch})
# The tools' messages, read below, in C's language: a locale this machine
# lacks would otherwise add perl's warnings to them.
set(ENV{LC_ALL} C)
unset(ENV{LANGUAGE})
# rpmbuild classifies each file with libmagic, which reads the database
# MAGIC names where it is exported: the system's alone, the one the
# toolchain names.
unset(ENV{MAGIC})
# Modes and times of their own, whatever the builder's umask and clock.
function(settle tree)
	execute_process(COMMAND chmod -R u+rwX,go+rX,go-w ${tree} COMMAND_ERROR_IS_FATAL ANY)
	execute_process(COMMAND find ${tree} -exec touch -h -d @${epoch} {} + COMMAND_ERROR_IS_FATAL ANY)
endfunction()
settle(${stage})
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${stage} ${stage}/*)
file(GLOB_RECURSE folders LIST_DIRECTORIES true RELATIVE ${stage} ${stage}/*)
list(REMOVE_ITEM folders ${files})
list(SORT files)
set(packages "")

# The .deb, whose control file dpkg-gencontrol writes from a debian/ folder
# of its own: Installed-Size as Debian's tools count it, and Depends as
# dpkg-shlibdeps finds it for a dynamic executable.
set(debian ${work}/source/debian)
set(tree ${debian}/sigusr1)
file(MAKE_DIRECTORY ${debian})
execute_process(COMMAND cp -a ${stage} ${tree} COMMAND_ERROR_IS_FATAL ANY)
set(depends "")
if(release_libc)
	file(MAKE_DIRECTORY ${tree}/usr/share/lintian/overrides)
	file(COPY_FILE ${release_source}/release/lintian-overrides ${tree}/usr/share/lintian/overrides/sigusr1)
else()
	set(depends "Depends: \${shlibs:Depends}\n")
endif()
# Debian's extended description: each line indented, a blank one a dot.
string(REPLACE "\n" "\n " description " ${CPACK_PACKAGE_DESCRIPTION}")
string(REPLACE "\n \n" "\n .\n" description "${description}")
file(WRITE ${debian}/control "Source: sigusr1
Section: utils
Priority: optional
Maintainer: ${release_maintainer}

Package: sigusr1
Architecture: any
${depends}Description: ${CPACK_PACKAGE_DESCRIPTION_SUMMARY}
${description}
")
file(COPY_FILE ${release_debian_changelog} ${debian}/changelog)
set(ENV{DEB_HOST_ARCH} ${release_deb_arch})
if(NOT release_libc)
	execute_process(COMMAND dpkg-shlibdeps -Tdebian/substvars ${tree}${CPACK_PACKAGING_INSTALL_PREFIX}/bin/sigusr1
		WORKING_DIRECTORY ${work}/source COMMAND_ERROR_IS_FATAL ANY)
endif()
# Written beside the tree: a DEBIAN folder in it would count in Installed-Size.
# Its warnings (a changelog it cannot parse whole) mean lost data too.
execute_process(COMMAND dpkg-gencontrol -psigusr1 -P${tree} -Tdebian/substvars -fdebian/files -O
	WORKING_DIRECTORY ${work}/source OUTPUT_FILE ${work}/control ERROR_VARIABLE deb_errors COMMAND_ERROR_IS_FATAL ANY)
# A maintainer without an address (the default, "The sigusr1 developers")
# makes each changelog trailer one Debian's parser does not take whole: the
# known cost of publishing without one, which lintian names too.
if(NOT release_maintainer MATCHES "<[^>]+>$")
	string(REGEX REPLACE "dpkg-gencontrol: warning: +debian/changelog\\(l[0-9]+\\): (badly formatted trailer line\nLINE: [^\n]*|found end of file where expected more change data or trailer)\n" ""
		deb_errors "${deb_errors}")
endif()
if(deb_errors MATCHES "dpkg-gencontrol: (warning|error)")
	message(FATAL_ERROR "dpkg-gencontrol failed on ${debian}:\n${deb_errors}")
endif()
file(GLOB_RECURSE entries LIST_DIRECTORIES false RELATIVE ${tree} ${tree}/*)
list(SORT entries)
set(md5sums "")
foreach(entry IN LISTS entries)
	file(MD5 ${tree}/${entry} md5)
	string(APPEND md5sums "${md5}  ${entry}\n")
endforeach()
file(MAKE_DIRECTORY ${tree}/DEBIAN)
file(RENAME ${work}/control ${tree}/DEBIAN/control)
file(WRITE ${tree}/DEBIAN/md5sums "${md5sums}")
settle(${tree})
set(deb ${work}/sigusr1_${version}_${release_deb_arch}.deb)
execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip -z9 --build ${tree} ${deb}
	OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
list(APPEND packages ${deb})

# The .rpm, whose zsh function goes where zsh looks outside Debian, and
# which owns its own folders only.
set(zsh "")
set(listed "")
string(REGEX REPLACE "^/" "" prefix "${CPACK_PACKAGING_INSTALL_PREFIX}")
set(from ${release_zsh_from})
set(to ${release_zsh_to})
foreach(file IN LISTS files)
	if(from AND file STREQUAL "${prefix}/${from}/_sigusr1")
		set(zsh "mkdir %{buildroot}/${prefix}/${to}\nmv %{buildroot}/${file} %{buildroot}/${prefix}/${to}/
rmdir %{buildroot}/${prefix}/${from}")
		set(file ${prefix}/${to}/_sigusr1)
	endif()
	string(APPEND listed "/${file}\n")
endforeach()
foreach(folder IN LISTS folders)
	if(folder MATCHES "/sigusr1$")
		string(APPEND listed "%dir /${folder}\n")
	endif()
endforeach()
file(READ ${release_rpm_changelog} changelog)
configure_file(${release_source}/release/sigusr1.spec.in ${work}/sigusr1.spec @ONLY)
# rpmbuild splices its folders into the shell scripts it runs and expands
# any % in them: it builds in a folder of its own whose name holds neither,
# and takes the stage from the environment, whatever the build folder's path.
execute_process(COMMAND mktemp -d -t sigusr1-rpm.XXXXXXXXXX OUTPUT_VARIABLE rpm_top
	OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
if(NOT rpm_top MATCHES "^[A-Za-z0-9_./-]+$")
	message(FATAL_ERROR "rpmbuild would splice its folder ${rpm_top} into a shell script: "
		"export a TMPDIR whose path holds letters, digits and _ . / - alone")
endif()
set(ENV{SIGUSR1_STAGE} ${stage})
execute_process(COMMAND rpmbuild -bb --quiet --target ${release_rpm_arch}
		--define "_topdir ${rpm_top}" --define "_rpmdir ${rpm_top}" --define "_build_name_fmt %{NAME}-%{VERSION}-%{RELEASE}.%{ARCH}.rpm"
		--define "_buildhost reproducible" --define "use_source_date_epoch_as_buildtime 1"
		--define "clamp_mtime_to_source_date_epoch 1" --define "source_date_epoch_from_changelog 0"
		--define "_build_id_links none" --define "debug_package %{nil}" --define "__os_install_post %{nil}"
		--define "_binary_payload w9.gzdio"
		${work}/sigusr1.spec
	OUTPUT_QUIET ERROR_VARIABLE rpm_errors RESULT_VARIABLE rpm_status)
set(rpm_name sigusr1-${version}-1.${release_rpm_arch}.rpm)
if(EXISTS ${rpm_top}/${rpm_name})
	file(COPY_FILE ${rpm_top}/${rpm_name} ${work}/${rpm_name})
endif()
file(REMOVE_RECURSE ${rpm_top})
# Quiet, rpmbuild writes only what went wrong, and some of it (a bad date
# in %changelog, which drops the changelog) with status 0 all the same.
if(NOT rpm_status EQUAL 0 OR NOT rpm_errors STREQUAL "")
	message(FATAL_ERROR "rpmbuild failed (status ${rpm_status}) on ${work}/sigusr1.spec:\n${rpm_errors}")
endif()
list(APPEND packages ${work}/${rpm_name})

# The .tar.gz: the files under the prefix, in one folder named for the
# package, to unpack under a prefix of one's own.
set(tgz ${work}/${CPACK_PACKAGE_FILE_NAME}.tar.gz)
execute_process(
	COMMAND tar -C ${stage}${CPACK_PACKAGING_INSTALL_PREFIX} --transform "s,^\\.,${CPACK_PACKAGE_FILE_NAME},"
		--sort=name --mtime=@${epoch} --owner=0 --group=0 --numeric-owner --format=gnu -cf - .
	COMMAND gzip -9n
	OUTPUT_FILE ${tgz} COMMAND_ERROR_IS_FATAL ANY)
list(APPEND packages ${tgz})

# The bill of materials, CycloneDX's: the executable, and each Debian
# package whose objects the linker put into it, as its map names them (an
# archive's members it took, and the objects it loaded whole). Each
# package's licence is known here, or the bill is not written.
if(CPACK_SIGUSR1_LINK_MAP)
	set(linked "")
	file(STRINGS ${CPACK_SIGUSR1_LINK_MAP} lines REGEX "^/[^ (]+\\.a\\(|^LOAD /[^ ]+\\.o$")
	foreach(line IN LISTS lines)
		string(REGEX REPLACE "^LOAD |\\(.*" "" path "${line}")
		cmake_path(NORMAL_PATH path)
		file(REAL_PATH ${path} real)
		list(APPEND linked ${path} ${real})
	endforeach()
	list(REMOVE_DUPLICATES linked)
	execute_process(COMMAND dpkg-query -S ${linked} OUTPUT_VARIABLE owners ERROR_QUIET)
	string(REGEX MATCHALL "[^\n]+: /[^\n]*" owners "${owners}")
	list(TRANSFORM owners REPLACE ": /.*" "")
	string(REPLACE ", " ";" owners "${owners}")
	list(REMOVE_DUPLICATES owners)
	list(SORT owners)
	set(gcc "GPL-3.0-or-later WITH GCC-exception-3.1")
	set(exe ${stage}${CPACK_PACKAGING_INSTALL_PREFIX}/bin/sigusr1)
	file(SHA256 ${exe} hash)
	set(tool "pkg:generic/sigusr1@${version}?arch=${release_deb_arch}")
	string(JSON bom SET "{}" bomFormat "\"CycloneDX\"")
	string(JSON bom SET "${bom}" specVersion "\"1.6\"")
	string(JSON bom SET "${bom}" version 1)
	string(JSON bom SET "${bom}" metadata "{}")
	string(JSON bom SET "${bom}" metadata timestamp "\"${release_time}\"")
	string(JSON bom SET "${bom}" metadata component "{
		\"type\": \"application\", \"bom-ref\": \"${tool}\", \"name\": \"sigusr1\", \"version\": \"${version}\",
		\"purl\": \"${tool}\", \"licenses\": [{\"license\": {\"id\": \"MIT\"}}],
		\"hashes\": [{\"alg\": \"SHA-256\", \"content\": \"${hash}\"}]}")
	string(JSON bom SET "${bom}" components "[]")
	set(refs "")
	foreach(owner IN LISTS owners)
		execute_process(COMMAND dpkg-query -W -f "\${Package}\n\${Version}\n\${Architecture}" ${owner}
			OUTPUT_VARIABLE fields COMMAND_ERROR_IS_FATAL ANY)
		string(REPLACE "\n" ";" fields "${fields}")
		list(GET fields 0 package)
		list(GET fields 1 package_version)
		list(GET fields 2 arch)
		if(package MATCHES "^musl-dev$")
			set(name musl)
			set(licence "{\"license\": {\"id\": \"MIT\"}}")
		elseif(package MATCHES "^libc6-dev")
			set(name glibc)
			set(licence "{\"license\": {\"id\": \"LGPL-2.1-or-later\"}}")
		elseif(package MATCHES "^libgcc-[0-9]+-dev")
			set(name libgcc)
			set(licence "{\"expression\": \"${gcc}\"}")
		elseif(package MATCHES "^libstdc\\+\\+-[0-9]+-dev")
			set(name libstdc++)
			set(licence "{\"expression\": \"${gcc}\"}")
		else()
			message(FATAL_ERROR "The executable holds objects of ${package}, whose licence the bill of materials does not know")
		endif()
		# A package URL's version is percent-encoded: Debian's epochs and +.
		string(REPLACE "%" "%25" encoded "${package_version}")
		string(REPLACE ":" "%3A" encoded "${encoded}")
		string(REPLACE "+" "%2B" encoded "${encoded}")
		set(purl "pkg:deb/debian/${package}@${encoded}?arch=${arch}")
		string(JSON n LENGTH "${bom}" components)
		string(JSON bom SET "${bom}" components ${n} "{
			\"type\": \"library\", \"bom-ref\": \"${purl}\", \"name\": \"${name}\",
			\"version\": \"${package_version}\", \"purl\": \"${purl}\", \"licenses\": [${licence}]}")
		list(APPEND refs "\"${purl}\"")
	endforeach()
	list(JOIN refs ", " refs)
	string(JSON bom SET "${bom}" dependencies "[{\"ref\": \"${tool}\", \"dependsOn\": [${refs}]}]")
	set(cdx ${work}/sigusr1-${version}-${release_deb_arch}.cdx.json)
	file(WRITE ${cdx} "${bom}\n")
	list(APPEND packages ${cdx})
endif()

set(sums "")
foreach(package IN LISTS packages)
	file(SHA256 ${package} hash)
	get_filename_component(name ${package} NAME)
	string(APPEND sums "${hash}  ${name}\n")
endforeach()
file(WRITE ${work}/SHA256SUMS "${sums}")
set(CPACK_EXTERNAL_BUILT_PACKAGES ${packages} ${work}/SHA256SUMS)
