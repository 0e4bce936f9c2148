# Run by cpack (External generator) once it has staged the install: writes
# the .deb with dpkg-deb, the .rpm with rpmbuild and the .tar.gz with tar,
# each once, from that stage, and their SHA256SUMS. Every member of each is
# dated the source's time, owned by root and of mode 0755 or 0644.
set(stage ${CPACK_TEMPORARY_DIRECTORY})
set(work ${CPACK_TOPLEVEL_DIRECTORY}/formats)
set(version ${CPACK_PACKAGE_VERSION})
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})

# The source's time, as packaging/fresh.cmake has checked it.
set(epoch ${CPACK_SIGUSR1_EPOCH})
set(ENV{SOURCE_DATE_EPOCH} ${epoch})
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

# The .deb. Installed-Size is counted as dpkg-gencontrol counts it: each
# file in KiB rounded up, one for each folder.
set(tree ${work}/deb)
execute_process(COMMAND cp -a ${stage} ${tree} COMMAND_ERROR_IS_FATAL ANY)
set(md5sums "")
set(kib 0)
if(CPACK_SIGUSR1_STATIC)
	file(MAKE_DIRECTORY ${tree}/usr/share/lintian/overrides)
	file(COPY_FILE ${CPACK_SIGUSR1_SOURCE_DIR}/packaging/lintian-overrides ${tree}/usr/share/lintian/overrides/sigusr1)
	set(depends "")
else()
	file(MAKE_DIRECTORY ${work}/shlibs/debian)
	file(WRITE ${work}/shlibs/debian/control "Source: sigusr1\n\nPackage: sigusr1\nArchitecture: any\n")
	execute_process(COMMAND dpkg-shlibdeps -O ${tree}${CPACK_PACKAGING_INSTALL_PREFIX}/bin/sigusr1 WORKING_DIRECTORY ${work}/shlibs
		OUTPUT_VARIABLE depends OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
	string(REGEX REPLACE "^shlibs:Depends=(.*)" "Depends: \\1\n" depends "${depends}")
endif()
file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE ${tree} ${tree}/*)
list(SORT entries)
foreach(entry IN LISTS entries)
	if(IS_DIRECTORY ${tree}/${entry})
		math(EXPR kib "${kib} + 1")
	else()
		file(SIZE ${tree}/${entry} bytes)
		math(EXPR kib "${kib} + (${bytes} + 1023) / 1024")
		file(MD5 ${tree}/${entry} md5)
		string(APPEND md5sums "${md5}  ${entry}\n")
	endif()
endforeach()
# Debian's extended description: each line indented, a blank one a dot.
string(REPLACE "\n" "\n " description " ${CPACK_PACKAGE_DESCRIPTION}")
string(REPLACE "\n \n" "\n .\n" description "${description}")
file(MAKE_DIRECTORY ${tree}/DEBIAN)
file(WRITE ${tree}/DEBIAN/md5sums "${md5sums}")
file(WRITE ${tree}/DEBIAN/control "Package: sigusr1
Version: ${version}
Architecture: ${CPACK_SIGUSR1_DEB_ARCH}
Maintainer: ${CPACK_PACKAGE_CONTACT}
Installed-Size: ${kib}
${depends}Section: utils
Priority: optional
Description: ${CPACK_PACKAGE_DESCRIPTION_SUMMARY}
${description}
")
settle(${tree})
set(deb ${work}/sigusr1_${version}_${CPACK_SIGUSR1_DEB_ARCH}.deb)
execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip -z9 --build ${tree} ${deb}
	OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
list(APPEND packages ${deb})

# The .rpm, whose zsh function goes where zsh looks outside Debian, and
# which owns its own folders only.
set(zsh "")
set(listed "")
string(REGEX REPLACE "^/" "" prefix "${CPACK_PACKAGING_INSTALL_PREFIX}")
if(CPACK_SIGUSR1_ZSH_DIRS)
	list(GET CPACK_SIGUSR1_ZSH_DIRS 0 from)
	list(GET CPACK_SIGUSR1_ZSH_DIRS 1 to)
endif()
foreach(file IN LISTS files)
	if(CPACK_SIGUSR1_ZSH_DIRS AND file STREQUAL "${prefix}/${from}/_sigusr1")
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
configure_file(${CPACK_SIGUSR1_SOURCE_DIR}/packaging/sigusr1.spec.in ${work}/sigusr1.spec @ONLY)
execute_process(COMMAND rpmbuild -bb --quiet --target ${CPACK_SIGUSR1_RPM_ARCH}
		--define "_topdir ${work}/rpm" --define "_rpmdir ${work}" --define "_build_name_fmt %{NAME}-%{VERSION}-%{RELEASE}.%{ARCH}.rpm"
		--define "_buildhost reproducible" --define "use_source_date_epoch_as_buildtime 1"
		--define "clamp_mtime_to_source_date_epoch 1" --define "source_date_epoch_from_changelog 0"
		--define "_build_id_links none" --define "debug_package %{nil}" --define "__os_install_post %{nil}"
		--define "_binary_payload w9.gzdio"
		${work}/sigusr1.spec
	OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
list(APPEND packages ${work}/sigusr1-${version}-1.${CPACK_SIGUSR1_RPM_ARCH}.rpm)

# The .tar.gz: the files under the prefix, in one folder named for the
# package, to unpack under a prefix of one's own.
set(tgz ${work}/${CPACK_PACKAGE_FILE_NAME}.tar.gz)
execute_process(
	COMMAND tar -C ${stage}${CPACK_PACKAGING_INSTALL_PREFIX} --transform "s,^\\.,${CPACK_PACKAGE_FILE_NAME},"
		--sort=name --mtime=@${epoch} --owner=0 --group=0 --numeric-owner --format=gnu -cf - .
	COMMAND gzip -9n
	OUTPUT_FILE ${tgz} COMMAND_ERROR_IS_FATAL ANY)
list(APPEND packages ${tgz})

set(sums "")
foreach(package IN LISTS packages)
	file(SHA256 ${package} hash)
	get_filename_component(name ${package} NAME)
	string(APPEND sums "${hash}  ${name}\n")
endforeach()
file(WRITE ${work}/SHA256SUMS "${sums}")
set(CPACK_EXTERNAL_BUILT_PACKAGES ${packages} ${work}/SHA256SUMS)
