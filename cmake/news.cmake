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

# sigusr1_release_epoch(NEWS VERSION): SIGUSR1_EPOCH, the time every date of
# the release takes: an exported SOURCE_DATE_EPOCH, else 00:00 UTC of the day
# NEWS's first heading, "## VERSION, YYYY-MM-DD", gives this version, which
# must be the newest; SIGUSR1_EPOCH_FROM says which.
function(sigusr1_release_epoch news version)
	file(STRINGS ${news} headings REGEX "^## ")
	list(LENGTH headings n)
	if(n EQUAL 0 OR NOT headings MATCHES "^## ([^,;]+), ([0-9]+-[0-9]+-[0-9]+)(;|$)")
		message(FATAL_ERROR "${news} has no heading \"## ${version}, YYYY-MM-DD\" to date the release by")
	elseif(NOT CMAKE_MATCH_1 STREQUAL version)
		message(FATAL_ERROR "${news} begins with version ${CMAKE_MATCH_1}, not this one, ${version}")
	endif()
	set(day ${CMAKE_MATCH_2})
	if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
		if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
			message(FATAL_ERROR "SOURCE_DATE_EPOCH is \"$ENV{SOURCE_DATE_EPOCH}\", not a number of seconds")
		endif()
		set(SIGUSR1_EPOCH $ENV{SOURCE_DATE_EPOCH} PARENT_SCOPE)
		set(SIGUSR1_EPOCH_FROM "the exported SOURCE_DATE_EPOCH" PARENT_SCOPE)
	else()
		sigusr1_day_epoch(${day} epoch)
		set(SIGUSR1_EPOCH ${epoch} PARENT_SCOPE)
		set(SIGUSR1_EPOCH_FROM "NEWS, ${day}" PARENT_SCOPE)
	endif()
endfunction()
