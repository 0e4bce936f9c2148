# The release's date, which NEWS gives this version: every date the tool's
# files carry (the manual page's, and the packages' where they are made) is
# this one. Computed in CMake alone: a builder's locale, clock or date(1)
# never enters it.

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
# "2026-12-23T00:00:00Z", PREFIX_debian "Wed, 23 Dec 2026 00:00:00 +0000",
# PREFIX_rpm "Wed Dec 23 2026" and PREFIX_mdoc "December 23, 2026" (groff
# keeps a manual page's date only in that form).
# string(TIMESTAMP) names days and months in English whatever the locale,
# and takes the time from SOURCE_DATE_EPOCH alone.
function(sigusr1_dates epoch prefix)
	set(kept "$ENV{SOURCE_DATE_EPOCH}")
	set(ENV{SOURCE_DATE_EPOCH} ${epoch})
	string(TIMESTAMP day "%Y-%m-%d" UTC)
	string(TIMESTAMP time "%Y-%m-%dT%H:%M:%SZ" UTC)
	string(TIMESTAMP debian "%a, %d %b %Y %H:%M:%S +0000" UTC)
	string(TIMESTAMP rpm "%a %b %d %Y" UTC)
	string(TIMESTAMP month "%B" UTC)
	string(TIMESTAMP day_of_month "%d" UTC)
	string(REGEX REPLACE "^0" "" day_of_month ${day_of_month})
	string(TIMESTAMP year "%Y" UTC)
	set(ENV{SOURCE_DATE_EPOCH} "${kept}")
	set(${prefix}_day ${day} PARENT_SCOPE)
	set(${prefix}_time ${time} PARENT_SCOPE)
	set(${prefix}_debian ${debian} PARENT_SCOPE)
	set(${prefix}_rpm ${rpm} PARENT_SCOPE)
	set(${prefix}_mdoc "${month} ${day_of_month}, ${year}" PARENT_SCOPE)
endfunction()

# The times every format of the release holds: zip and rpm count from
# 1980, and 32-bit times wrap after 2106-02-07 06:28:15 UTC.
set(SIGUSR1_EPOCH_MIN 315532800)
set(SIGUSR1_EPOCH_MAX 4294967295)

# sigusr1_next_line(TEXT LINE NUMBER): the first line of TEXT's value into
# LINE, taken off TEXT, and NUMBER counted up: NEWS is read line by line, not
# as a CMake list, which would split a line at a semicolon and join lines
# across a bracket.
macro(sigusr1_next_line text line number)
	string(FIND "${${text}}" "\n" _sigusr1_at)
	if(_sigusr1_at EQUAL -1)
		set(${line} "${${text}}")
		set(${text} "")
	else()
		string(SUBSTRING "${${text}}" 0 ${_sigusr1_at} ${line})
		math(EXPR _sigusr1_at "${_sigusr1_at} + 1")
		string(SUBSTRING "${${text}}" ${_sigusr1_at} -1 ${text})
	endif()
	math(EXPR ${number} "${${number}} + 1")
endmacro()

# sigusr1_news_headings(NEWS): every heading of NEWS, "## VERSION,
# YYYY-MM-DD", checked whole: a real day of the calendar, within the range
# above and no later than today by this machine's clock in UTC (an exported
# SOURCE_DATE_EPOCH says what the files are dated, not what day it is);
# versions newest first, each dated no earlier than the one after it, none
# twice. A fault is refused with its line. NEWS_VERSION and NEWS_DAY are
# the first heading's.
function(sigusr1_news_headings news)
	file(READ ${news} text)
	set(kept "$ENV{SOURCE_DATE_EPOCH}")
	unset(ENV{SOURCE_DATE_EPOCH})
	string(TIMESTAMP today "%Y-%m-%d" UTC)
	set(ENV{SOURCE_DATE_EPOCH} "${kept}")
	set(number 0)
	set(last_version "")
	set(seen "")
	while(NOT text STREQUAL "")
		sigusr1_next_line(text line number)
		if(NOT line MATCHES "^##( |$)")
			continue()
		endif()
		set(where "${news}:${number}")
		if(NOT line MATCHES "^## ([0-9]+(\\.[0-9]+)*), ([^ ]+)$")
			message(FATAL_ERROR "${where}: \"${line}\" is no heading \"## VERSION, YYYY-MM-DD\"")
		endif()
		set(version ${CMAKE_MATCH_1})
		set(day ${CMAKE_MATCH_3})
		if(NOT day MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
			message(FATAL_ERROR "${where}: ${version} is dated ${day}, not YYYY-MM-DD")
		endif()
		math(EXPR y "1${CMAKE_MATCH_1} - 10000")
		math(EXPR m "1${CMAKE_MATCH_2} - 100")
		math(EXPR d "1${CMAKE_MATCH_3} - 100")
		set(length 31)
		math(EXPR by4 "${y} % 4")
		math(EXPR by100 "${y} % 100")
		math(EXPR by400 "${y} % 400")
		if(m EQUAL 2 AND by4 EQUAL 0 AND (NOT by100 EQUAL 0 OR by400 EQUAL 0))
			set(length 29)
		elseif(m EQUAL 2)
			set(length 28)
		elseif(m EQUAL 4 OR m EQUAL 6 OR m EQUAL 9 OR m EQUAL 11)
			set(length 30)
		endif()
		if(m LESS 1 OR m GREATER 12 OR d LESS 1 OR d GREATER length)
			message(FATAL_ERROR "${where}: ${version} is dated ${day}, which is no day of the calendar")
		endif()
		sigusr1_day_epoch(${day} epoch)
		if(epoch LESS SIGUSR1_EPOCH_MIN OR epoch GREATER SIGUSR1_EPOCH_MAX)
			message(FATAL_ERROR "${where}: ${version} is dated ${day}, outside 1980-01-01 to 2106-02-07, "
				"the days every format of the packages can hold")
		endif()
		if(day STRGREATER today)
			message(FATAL_ERROR "${where}: ${version} is dated ${day}, later than today, ${today} (UTC)")
		endif()
		# list(FIND), not IN_LIST: a script that includes this file may set no policies.
		list(FIND seen "${version}" at)
		if(NOT at EQUAL -1)
			message(FATAL_ERROR "${where}: ${version} has a heading already, above")
		endif()
		if(last_version STREQUAL "")
			set(NEWS_VERSION ${version} PARENT_SCOPE)
			set(NEWS_DAY ${day} PARENT_SCOPE)
		elseif(NOT version VERSION_LESS last_version)
			message(FATAL_ERROR "${where}: ${version} comes after ${last_version}, and NEWS runs newest first")
		elseif(day STRGREATER last_day)
			message(FATAL_ERROR "${where}: ${version} is dated ${day}, later than ${last_version}, dated ${last_day}")
		endif()
		list(APPEND seen ${version})
		set(last_version ${version})
		set(last_day ${day})
	endwhile()
	if(last_version STREQUAL "")
		message(FATAL_ERROR "${news} has no heading \"## VERSION, YYYY-MM-DD\" to date the release by")
	endif()
endfunction()

# sigusr1_release_epoch(NEWS VERSION): SIGUSR1_EPOCH, the time every date of
# the release takes: an exported SOURCE_DATE_EPOCH, else 00:00 UTC of the day
# NEWS's first heading gives this version, which must be the newest;
# SIGUSR1_EPOCH_FROM says which. Either is refused outside the range above.
function(sigusr1_release_epoch news version)
	sigusr1_news_headings(${news})
	if(NOT NEWS_VERSION STREQUAL version)
		message(FATAL_ERROR "${news} begins with version ${NEWS_VERSION}, not this one, ${version}")
	endif()
	set(exported "$ENV{SOURCE_DATE_EPOCH}")
	if(NOT exported STREQUAL "")
		if(NOT exported MATCHES "^[0-9]+$")
			message(FATAL_ERROR "SOURCE_DATE_EPOCH is \"${exported}\", not a number of seconds")
		endif()
		string(LENGTH "${exported}" digits)
		if(digits GREATER 10 OR exported LESS SIGUSR1_EPOCH_MIN OR exported GREATER SIGUSR1_EPOCH_MAX)
			message(FATAL_ERROR "SOURCE_DATE_EPOCH is ${exported}, outside ${SIGUSR1_EPOCH_MIN} to "
				"${SIGUSR1_EPOCH_MAX} (1980-01-01 to 2106-02-07 06:28:15 UTC), the times every format of "
				"the packages can hold")
		endif()
		set(SIGUSR1_EPOCH ${exported} PARENT_SCOPE)
		set(SIGUSR1_EPOCH_FROM "the exported SOURCE_DATE_EPOCH" PARENT_SCOPE)
	else()
		sigusr1_day_epoch(${NEWS_DAY} epoch)
		set(SIGUSR1_EPOCH ${epoch} PARENT_SCOPE)
		set(SIGUSR1_EPOCH_FROM "NEWS, ${NEWS_DAY}" PARENT_SCOPE)
	endif()
endfunction()
