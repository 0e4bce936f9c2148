# The release's day arithmetic (cmake/news.cmake) against date(1), for a
# table of days at the edges of months, leap years and centuries, the
# release's time and both changelogs read from a NEWS of two versions, and
# a table of NEWS and SOURCE_DATE_EPOCH refused, each with its line:
#   cmake -DSOURCE=SOURCE_DIR -DWORK=FOLDER -P dates.cmake
# With -DREAD=NEWS -DVERSION=V it reads that NEWS as a build does, alone.
cmake_minimum_required(VERSION 3.25)
include(${SOURCE}/cmake/news.cmake)
include(${SOURCE}/release/news.cmake)
if(DEFINED READ)
	sigusr1_release_epoch(${READ} ${VERSION})
	sigusr1_changelogs(${READ} "A Maintainer <a@example.org>" ${READ}.changelog ${READ}.rpm-changelog)
	message("read, dated ${SIGUSR1_EPOCH}")
	return()
endif()
set(failed FALSE)
set(ENV{SOURCE_DATE_EPOCH} "")
set(ENV{LC_ALL} C)
set(ENV{TZ} UTC)
foreach(day 1970-01-01 1970-03-01 1972-02-29 1999-12-31 2000-01-01 2000-02-28 2000-02-29 2000-03-01
		2024-02-29 2026-12-23 2038-01-19 2100-02-28 2100-03-01 2400-02-29)
	execute_process(COMMAND date -u -d "${day} 00:00:00" +%s OUTPUT_VARIABLE want
		OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
	sigusr1_day_epoch(${day} got)
	sigusr1_dates(${got} back)
	execute_process(COMMAND date -u -d @${want} "+%a, %d %b %Y %H:%M:%S +0000;%a %b %d %Y;%B %-d, %Y"
		OUTPUT_VARIABLE words OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
	if(NOT got STREQUAL want)
		message("${day}: ${got} seconds, where date(1) says ${want}")
		set(failed TRUE)
	elseif(NOT "${back_day};${back_debian};${back_rpm};${back_mdoc}" STREQUAL "${day};${words}")
		message("${day}: dated back as ${back_day}, \"${back_debian}\", \"${back_rpm}\", \"${back_mdoc}\", where date(1) says ${words}")
		set(failed TRUE)
	else()
		message("${day}: ${got}, ${back_debian}")
	endif()
endforeach()

# The release is dated by its version's heading, the newest first in NEWS,
# or an exported SOURCE_DATE_EPOCH; both changelogs hold every version.
file(WRITE ${WORK}/NEWS [=[
# news

Each version, newest first.
  Not an item.

## 1.1.0, 2026-12-30

- Later; and on.
  Continued [with a bracket,
  closed] on a third line.
- 100% of %{name}, @PROJECT_VERSION@ and x@y.z@w kept as written.

## 1.0.0, 2026-12-23

- First.
]=])
file(WRITE ${WORK}/NEWS-1.0.0 [=[
## 1.0.0, 2026-12-23

- First.
]=])
foreach(case "NEWS|1.1.0||2026-12-30" "NEWS-1.0.0|1.0.0||2026-12-23" "NEWS|1.1.0|946684800|2000-01-01")
	string(REPLACE "|" ";" case "${case}")
	list(GET case 0 news)
	list(GET case 1 version)
	list(GET case 2 exported)
	list(GET case 3 want)
	set(ENV{SOURCE_DATE_EPOCH} "${exported}")
	sigusr1_release_epoch(${WORK}/${news} ${version})
	sigusr1_dates(${SIGUSR1_EPOCH} release)
	if(NOT release_day STREQUAL want)
		message("${version}${exported}: dated ${release_day} from ${SIGUSR1_EPOCH_FROM}, not ${want}")
		set(failed TRUE)
	else()
		message("${version}: ${release_day}, from ${SIGUSR1_EPOCH_FROM}")
	endif()
endforeach()

# Both changelogs whole: every item and its lines, as written.
set(ENV{SOURCE_DATE_EPOCH} "")
sigusr1_release_epoch(${WORK}/NEWS 1.1.0)
sigusr1_changelogs(${WORK}/NEWS "A Maintainer <a@example.org>" ${WORK}/changelog ${WORK}/rpm-changelog)
set(debian [=[
sigusr1 (1.1.0) unstable; urgency=medium

  * Later; and on.
    Continued [with a bracket,
    closed] on a third line.
  * 100% of %{name}, @PROJECT_VERSION@ and x@y.z@w kept as written.

 -- A Maintainer <a@example.org>  Wed, 30 Dec 2026 00:00:00 +0000

sigusr1 (1.0.0) unstable; urgency=medium

  * First.

 -- A Maintainer <a@example.org>  Wed, 23 Dec 2026 00:00:00 +0000
]=])
set(rpm [=[
* Wed Dec 30 2026 A Maintainer <a@example.org> - 1.1.0-1
- Later; and on.
  Continued [with a bracket,
  closed] on a third line.
- 100%% of %%{name}, @PROJECT_VERSION@ and x@y.z@w kept as written.
* Wed Dec 23 2026 A Maintainer <a@example.org> - 1.0.0-1
- First.
]=])
foreach(form debian rpm)
	set(file ${WORK}/changelog)
	if(form STREQUAL "rpm")
		set(file ${WORK}/rpm-changelog)
	endif()
	file(READ ${file} got)
	if(NOT got STREQUAL ${form})
		message("the ${form} changelog reads:\n${got}\ninstead of:\n${${form}}")
		set(failed TRUE)
	else()
		message("the ${form} changelog: every item whole")
	endif()
endforeach()

# NEWS as a build reads it, each fault once: the NEWS, the version the
# build is of, the SOURCE_DATE_EPOCH exported, and what the refusal says
# (CMake folds its lines), where empty that it is read.
set(one "## 1.0.0, 2026-12-23\n\n- First.\n")
set(two "## 1.1.0, 2026-12-30\n\n- Later.\n\n## 1.0.0, 2026-12-23\n\n- First.\n")
foreach(case
		"${one}|1.0.0||"
		"${two}|1.1.0||"
		"Intro free:\n* a star\n\ta tab\n one space\n\n${one}|1.0.0||"
		"## 1.0.0, 2024-02-29\n\n- Leap.\n  On.\n\n- Two.\n|1.0.0||"
		"## 1.0.0, 2026-02-30\n\n- First.\n|1.0.0||:1: 1.0.0 is dated 2026-02-30, which is no day of the calendar"
		"## 1.0.0, 2026-13-45\n\n- First.\n|1.0.0||:1: 1.0.0 is dated 2026-13-45, which is no day of the calendar"
		"## 1.0.0, 2025-02-29\n\n- First.\n|1.0.0||:1: 1.0.0 is dated 2025-02-29, which is no day of the calendar"
		"## 1.0.0, 26-12-23\n\n- First.\n|1.0.0||:1: 1.0.0 is dated 26-12-23, not YYYY-MM-DD"
		"## 1.0.0 2026-12-23\n\n- First.\n|1.0.0||:1: \"## 1.0.0 2026-12-23\" is no heading"
		"## 1.0.0, 2099-01-01\n\n- First.\n|1.0.0||:1: 1.0.0 is dated 2099-01-01, later than today"
		"## 1.0.0, 1979-12-31\n\n- First.\n|1.0.0||:1: 1.0.0 is dated 1979-12-31, outside 1980-01-01 to 2106-02-07"
		"## 1.0.0, 2026-12-23\n\n- First.\n\n## 1.1.0, 2026-12-30\n\n- Later.\n|1.0.0||:5: 1.1.0 comes after 1.0.0"
		"${one}\n${one}|1.0.0||:5: 1.0.0 has a heading already"
		"## 1.1.0, 2026-12-01\n\n- Later.\n\n${one}|1.1.0||:5: 1.0.0 is dated 2026-12-23, later than 1.1.0"
		"${one}\tA tab.\n|1.0.0||:4: \"\tA tab.\" is none of an entry's lines"
		"${one} One space.\n|1.0.0||:4: \" One space.\" is none of an entry's lines"
		"${one}\nA paragraph.\n|1.0.0||:5: \"A paragraph.\" is none of an entry's lines"
		"${one}* A star.\n|1.0.0||:4: \"* A star.\" is none of an entry's lines"
		"${one}\n  After a blank line.\n|1.0.0||:5: \"  After a blank line.\" is none of an entry's lines"
		"${one}### Below.\n|1.0.0||:4: \"### Below.\" is none of an entry's lines"
		"${one}|1.0.0|315532800|"
		"${one}|1.0.0|4294967295|"
		"${one}|1.0.0|0|SOURCE_DATE_EPOCH is 0, outside 315532800 to 4294967295"
		"${one}|1.0.0|315532799|SOURCE_DATE_EPOCH is 315532799, outside"
		"${one}|1.0.0|4294967296|SOURCE_DATE_EPOCH is 4294967296, outside"
		"${one}|1.0.0|253402300800|SOURCE_DATE_EPOCH is 253402300800, outside"
		"${one}|1.0.0|99999999999999999999999|SOURCE_DATE_EPOCH is 99999999999999999999999, outside"
		"${one}|1.0.0|-946684800|SOURCE_DATE_EPOCH is \"-946684800\", not a number of seconds"
		"${one}|1.0.0|1e9|SOURCE_DATE_EPOCH is \"1e9\", not a number of seconds")
	string(REPLACE "|" ";" case "${case}")
	list(GET case 0 news)
	list(GET case 1 version)
	list(GET case 2 exported)
	list(GET case 3 want)
	file(WRITE ${WORK}/case.news "${news}")
	execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${exported}
			${CMAKE_COMMAND} -DSOURCE=${SOURCE} -DREAD=${WORK}/case.news -DVERSION=${version} -P ${CMAKE_CURRENT_LIST_FILE}
		RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
	string(REGEX REPLACE "[ \n]+" " " folded "${out}")
	string(REPLACE "\n" "/" shown "${news}")
	if(want STREQUAL "")
		if(NOT status EQUAL 0)
			message("${shown} (${exported}): refused, where it is to be read:\n${out}")
			set(failed TRUE)
		else()
			message("read: ${shown} (${exported})")
		endif()
	elseif(status EQUAL 0)
		message("${shown} (${exported}): read, where it is to be refused with: ${want}")
		set(failed TRUE)
	else()
		string(REGEX REPLACE "[ \n]+" " " want "${want}")
		string(FIND "${folded}" "${want}" at)
		if(at EQUAL -1)
			message("${shown} (${exported}): refused otherwise than with \"${want}\":\n${out}")
			set(failed TRUE)
		else()
			message("refused: ${shown} (${exported}): ${want}")
		endif()
	endif()
endforeach()

if(failed)
	message(FATAL_ERROR "the release's dates or changelogs are wrong")
endif()
