# Both changelogs of the packages, from NEWS, in CMake alone.

# sigusr1_changelogs(NEWS MAINTAINER DEBIAN RPM): both changelogs, from NEWS
# read line by line, the newest entry dated SIGUSR1_EPOCH (the release's
# time, cmake/news.cmake). They go in Debian's form into the file DEBIAN and
# in RPM's (the lines after %changelog) into RPM, each written only where it
# changed: every version's heading and its "- " items with their lines
# indented two spaces. Inside an entry, any other line but a blank one is
# refused with its line number: it would reach neither changelog. NEWS is
# read line by line, not as a CMake list, which would split an item at a
# semicolon and join lines across a bracket; rpmbuild expands macros in a
# changelog, so its % are doubled.
function(sigusr1_changelogs news maintainer debian_file rpm_file)
	file(READ ${news} text)
	set(debian_text "")
	set(rpm_text "")
	set(newest "")
	set(number 0)
	set(item FALSE)
	while(NOT text STREQUAL "")
		sigusr1_next_line(text line number)
		string(REPLACE "%" "%%" rpm_line "${line}")
		if(line MATCHES "^## ([^,]+), ([0-9]+-[0-9]+-[0-9]+)$")
			set(entry_version ${CMAKE_MATCH_1})
			if(newest STREQUAL "")
				set(newest ${entry_version})
				set(epoch ${SIGUSR1_EPOCH})
			else()
				string(APPEND debian_text "\n -- ${maintainer}  ${entry_debian}\n\n")
				sigusr1_day_epoch(${CMAKE_MATCH_2} epoch)
			endif()
			sigusr1_dates(${epoch} entry)
			string(APPEND debian_text "sigusr1 (${entry_version}) unstable; urgency=medium\n\n")
			string(APPEND rpm_text "* ${entry_rpm} ${maintainer} - ${entry_version}-1\n")
			set(item FALSE)
		elseif(newest STREQUAL "")
		elseif(line STREQUAL "")
			set(item FALSE)
		elseif(line MATCHES "^- ([^ \t].*)")
			set(item TRUE)
			string(APPEND debian_text "  * ${CMAKE_MATCH_1}\n")
			string(REGEX REPLACE "^- " "" rpm_line "${rpm_line}")
			string(APPEND rpm_text "- ${rpm_line}\n")
		elseif(item AND line MATCHES "^  ([^ \t].*)")
			string(APPEND debian_text "    ${CMAKE_MATCH_1}\n")
			string(APPEND rpm_text "${rpm_line}\n")
		else()
			message(FATAL_ERROR "${news}:${number}: \"${line}\" is none of an entry's lines (an item \"- \", "
				"its next lines indented two spaces, a blank line) and would reach neither changelog")
		endif()
	endwhile()
	string(APPEND debian_text "\n -- ${maintainer}  ${entry_debian}\n")
	foreach(form debian rpm)
		set(old "")
		if(EXISTS ${${form}_file})
			file(READ ${${form}_file} old)
		endif()
		if(NOT old STREQUAL ${form}_text)
			file(WRITE ${${form}_file} "${${form}_text}")
		endif()
	endforeach()
endfunction()
