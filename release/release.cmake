# The release's record, release.json in the build folder: what NEWS, the
# licence and the platform say of this release, written once at configure,
# and read by every later step (the packages' writer, the source release,
# the image, the checks), which derive none of it again.

# sigusr1_release_write(RECORD NAME VALUE [NAME VALUE ...]): the record, its
# fields strings, written only where it changed.
function(sigusr1_release_write record)
	set(json "{}")
	list(LENGTH ARGN left)
	while(left GREATER 1)
		list(POP_FRONT ARGN name value)
		string(REPLACE "\\" "\\\\" value "${value}")
		string(REPLACE "\"" "\\\"" value "${value}")
		string(REPLACE "\n" "\\n" value "${value}")
		string(REPLACE "\t" "\\t" value "${value}")
		string(JSON json SET "${json}" ${name} "\"${value}\"")
		list(LENGTH ARGN left)
	endwhile()
	set(old "")
	if(EXISTS ${record})
		file(READ ${record} old)
	endif()
	if(NOT old STREQUAL "${json}\n")
		file(WRITE ${record} "${json}\n")
	endif()
endfunction()

# sigusr1_release_read(RECORD): each field as release_NAME. Every step dates
# the release by the record's epoch alone: one exported now that differs from
# the one the record was written with would date some of its files apart
# from the rest, so it is refused.
function(sigusr1_release_read record)
	file(READ ${record} json)
	string(JSON fields LENGTH "${json}")
	math(EXPR last "${fields} - 1")
	foreach(i RANGE ${last})
		string(JSON name MEMBER "${json}" ${i})
		string(JSON value GET "${json}" ${name})
		set(release_${name} "${value}" PARENT_SCOPE)
		set(release_${name} "${value}")
	endforeach()
	if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "" AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL release_epoch)
		message(FATAL_ERROR "SOURCE_DATE_EPOCH is exported as $ENV{SOURCE_DATE_EPOCH}, and this build was configured "
			"with ${release_epoch} (${release_epoch_from}): configure it again with the one it is to take")
	endif()
endfunction()

# sigusr1_release_check_maintainer(VALUE): refuses a maintainer a tool
# would read as more than a name: rpmbuild expands % and the shells $ and `,
# CMake splits a list at ;, and a control character or newline would end a
# field of a control file. Checked at configure and by the rebuild alike.
function(sigusr1_release_check_maintainer value)
	set(controls "")
	foreach(code RANGE 1 31)
		string(ASCII ${code} c)
		string(APPEND controls "${c}")
	endforeach()
	string(ASCII 127 c)
	string(APPEND controls "${c}")
	if(value MATCHES "[${controls};%$`\\]")
		string(REPLACE "\n" "\\n" shown "${value}")
		message(FATAL_ERROR "The maintainer holds a character a tool would expand or split at "
			"(a control character, newline, ;, %, $, ` or \\): ${shown}")
	endif()
	string(LENGTH "${value}" length)
	if(length GREATER 200)
		message(FATAL_ERROR "The maintainer is longer than 200 bytes")
	endif()
endfunction()

# Run as a script, it only checks: cmake -DRECORD=<record> -P release.cmake
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
	sigusr1_release_read(${RECORD})
endif()
