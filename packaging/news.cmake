# What NEWS says of the release: its time, dates in the words the changelogs
# use, and the changelogs themselves, in CMake alone: a builder's locale,
# clock or date(1) never enters them.

# sigusr1_day_epoch(YYYY-MM-DD OUT): 00:00 UTC of that day, in seconds since
# 1970 (the proleptic Gregorian calendar's day count, as civil time has it).
function(sigusr1_day_epoch day out)
	string(REGEX MATCH "^([0-9]+)-0*([0-9]+)-0*([0-9]+)$" _ "${day}")
	set(y ${CMAKE_MATCH_1})
	set(m ${CMAKE_MATCH_2})
	set(d ${CMAKE_MATCH_3})
	if(m LESS 3)
		math(EXPR y "${y} - 1")
		math(EXPR m "${m} + 9")
	else()
		math(EXPR m "${m} - 3")
	endif()
	math(EXPR days "${y} / 400 * 146097 + ${y} % 400 * 365 + ${y} % 400 / 4 - ${y} % 400 / 100
		+ (153 * ${m} + 2) / 5 + ${d} - 1 - 719468")
	math(EXPR seconds "${days} * 86400")
	set(${out} ${seconds} PARENT_SCOPE)
endfunction()

# sigusr1_dates(EPOCH PREFIX): PREFIX_day "2026-12-23", PREFIX_time
# "2026-12-23T00:00:00Z", PREFIX_debian "Wed, 23 Dec 2026 00:00:00 +0000" and
# PREFIX_rpm "Wed Dec 23 2026".
# string(TIMESTAMP) names days and months in English whatever the locale,
# and takes the time from SOURCE_DATE_EPOCH alone.
function(sigusr1_dates epoch prefix)
	set(kept "$ENV{SOURCE_DATE_EPOCH}")
	set(ENV{SOURCE_DATE_EPOCH} ${epoch})
	string(TIMESTAMP day "%Y-%m-%d" UTC)
	string(TIMESTAMP time "%Y-%m-%dT%H:%M:%SZ" UTC)
	string(TIMESTAMP debian "%a, %d %b %Y %H:%M:%S +0000" UTC)
	string(TIMESTAMP rpm "%a %b %d %Y" UTC)
	set(ENV{SOURCE_DATE_EPOCH} "${kept}")
	set(${prefix}_day ${day} PARENT_SCOPE)
	set(${prefix}_time ${time} PARENT_SCOPE)
	set(${prefix}_debian ${debian} PARENT_SCOPE)
	set(${prefix}_rpm ${rpm} PARENT_SCOPE)
endfunction()

# sigusr1_news(NEWS VERSION MAINTAINER DEBIAN RPM): NEWS read once, for
# the release's time and both changelogs. SIGUSR1_EPOCH is the time every
# date of the release takes: an exported SOURCE_DATE_EPOCH, else 00:00 UTC
# of the day its first heading, "## VERSION, YYYY-MM-DD", gives this
# version, which must be the newest; SIGUSR1_EPOCH_FROM says which. The
# changelogs go in Debian's form into the file DEBIAN and in RPM's (the
# lines after %changelog) into RPM, each written only where it changed:
# every version's heading and its "- " items with their lines indented two
# spaces, the newest dated SIGUSR1_EPOCH. NEWS is read line by line, not as
# a CMake list, which would split an item at a semicolon and join lines
# across a bracket; rpmbuild expands macros in a changelog, so its % are
# doubled.
function(sigusr1_news news version maintainer debian_file rpm_file)
	set(from "")
	if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
		if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
			message(FATAL_ERROR "SOURCE_DATE_EPOCH is \"$ENV{SOURCE_DATE_EPOCH}\", not a number of seconds")
		endif()
		set(release_epoch $ENV{SOURCE_DATE_EPOCH})
		set(from "the exported SOURCE_DATE_EPOCH")
	endif()
	file(READ ${news} text)
	set(debian_text "")
	set(rpm_text "")
	set(newest "")
	while(NOT text STREQUAL "")
		string(FIND "${text}" "\n" at)
		if(at EQUAL -1)
			set(line "${text}")
			set(text "")
		else()
			string(SUBSTRING "${text}" 0 ${at} line)
			math(EXPR at "${at} + 1")
			string(SUBSTRING "${text}" ${at} -1 text)
		endif()
		string(REPLACE "%" "%%" rpm_line "${line}")
		if(line MATCHES "^## ([^,]+), ([0-9]+-[0-9]+-[0-9]+)$")
			set(entry_version ${CMAKE_MATCH_1})
			if(newest STREQUAL "")
				set(newest ${entry_version})
				if(from STREQUAL "")
					sigusr1_day_epoch(${CMAKE_MATCH_2} release_epoch)
					set(from "NEWS, ${CMAKE_MATCH_2}")
				endif()
				set(epoch ${release_epoch})
			else()
				string(APPEND debian_text "\n -- ${maintainer}  ${entry_debian}\n\n")
				sigusr1_day_epoch(${CMAKE_MATCH_2} epoch)
			endif()
			sigusr1_dates(${epoch} entry)
			string(APPEND debian_text "sigusr1 (${entry_version}) unstable; urgency=medium\n\n")
			string(APPEND rpm_text "* ${entry_rpm} ${maintainer} - ${entry_version}-1\n")
		elseif(newest STREQUAL "")
		elseif(line MATCHES "^- (.*)")
			string(APPEND debian_text "  * ${CMAKE_MATCH_1}\n")
			string(REGEX REPLACE "^- " "" rpm_line "${rpm_line}")
			string(APPEND rpm_text "- ${rpm_line}\n")
		elseif(line MATCHES "^  (.*)")
			string(APPEND debian_text "    ${CMAKE_MATCH_1}\n")
			string(APPEND rpm_text "${rpm_line}\n")
		endif()
	endwhile()
	if(newest STREQUAL "")
		message(FATAL_ERROR "${news} has no heading \"## ${version}, YYYY-MM-DD\" to date the release by")
	elseif(NOT newest STREQUAL version)
		message(FATAL_ERROR "${news} begins with version ${newest}, not this one, ${version}")
	endif()
	set(SIGUSR1_EPOCH ${release_epoch} PARENT_SCOPE)
	set(SIGUSR1_EPOCH_FROM "${from}" PARENT_SCOPE)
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
