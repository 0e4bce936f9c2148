# Run by cpack for each generator once its package is made: mends what the
# generator leaves to chance, then enters the package in SHA256SUMS.
set(package ${CPACK_PACKAGE_FILES})
get_filename_component(name ${package} NAME)
set(work ${CPACK_TOPLEVEL_DIRECTORY}/mend)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})

if(CPACK_GENERATOR STREQUAL "DEB")
	# cpack counts each folder's size on disk into Installed-Size, which
	# differs between filesystems. Counted here as dpkg-gencontrol counts:
	# each file in KiB rounded up, one for each folder or link.
	execute_process(COMMAND dpkg-deb -R ${package} ${work}/tree COMMAND_ERROR_IS_FATAL ANY)
	file(GLOB_RECURSE entries LIST_DIRECTORIES true ${work}/tree/*)
	set(kib 0)
	foreach(entry IN LISTS entries)
		if(entry MATCHES "/tree/DEBIAN(/|$)")
			continue()
		endif()
		if(IS_SYMLINK ${entry} OR IS_DIRECTORY ${entry})
			math(EXPR kib "${kib} + 1")
		else()
			file(SIZE ${entry} bytes)
			math(EXPR kib "${kib} + (${bytes} + 1023) / 1024")
		endif()
	endforeach()
	file(READ ${work}/tree/DEBIAN/control control)
	string(REGEX REPLACE "\nInstalled-Size: [0-9]+" "\nInstalled-Size: ${kib}" control "${control}")
	file(WRITE ${work}/tree/DEBIAN/control "${control}")
	# dpkg-deb only clamps the members' times to SOURCE_DATE_EPOCH: the
	# control files just written would keep the builder's clock wherever
	# that is earlier than the commit.
	execute_process(COMMAND find ${work}/tree -exec touch -h -d @$ENV{SOURCE_DATE_EPOCH} {} +
		COMMAND_ERROR_IS_FATAL ANY)
	execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip -z9 --build ${work}/tree ${package}
		OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
elseif(CPACK_GENERATOR STREQUAL "TGZ")
	# cpack takes the members in the order the filesystem lists them.
	get_filename_component(top ${CPACK_TEMPORARY_DIRECTORY} NAME)
	execute_process(
		COMMAND tar -C ${CPACK_TOPLEVEL_DIRECTORY} --sort=name --mtime=@$ENV{SOURCE_DATE_EPOCH}
			--owner=0 --group=0 --numeric-owner --format=gnu -cf - ${top}
		COMMAND gzip -9n
		OUTPUT_FILE ${package} COMMAND_ERROR_IS_FATAL ANY)
endif()
file(REMOVE_RECURSE ${work})

# The packages of every generator that has run, each once, sorted by name.
set(sums ${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS)
set(lines "")
if(EXISTS ${sums})
	file(STRINGS ${sums} lines)
	list(FILTER lines EXCLUDE REGEX "  ${name}$")
endif()
file(SHA256 ${package} hash)
list(APPEND lines "${hash}  ${name}")
list(SORT lines COMPARE STRING)
list(JOIN lines "\n" text)
file(WRITE ${sums} "${text}\n")
