# The release's day arithmetic (cmake/news.cmake) against date(1), for a
# table of days at the edges of months, leap years and centuries, and the
# release's time and both changelogs read from a NEWS of two versions:
#   cmake -DSOURCE=SOURCE_DIR -DWORK=FOLDER -P dates.cmake
cmake_minimum_required(VERSION 3.25)
include(${SOURCE}/cmake/news.cmake)
include(${SOURCE}/release/news.cmake)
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

## 1.1.0, 2027-03-01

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
foreach(case "NEWS|1.1.0||2027-03-01" "NEWS-1.0.0|1.0.0||2026-12-23" "NEWS|1.1.0|946684800|2000-01-01")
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

 -- A Maintainer <a@example.org>  Mon, 01 Mar 2027 00:00:00 +0000

sigusr1 (1.0.0) unstable; urgency=medium

  * First.

 -- A Maintainer <a@example.org>  Wed, 23 Dec 2026 00:00:00 +0000
]=])
set(rpm [=[
* Mon Mar 01 2027 A Maintainer <a@example.org> - 1.1.0-1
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
if(failed)
	message(FATAL_ERROR "the release's dates or changelogs are wrong")
endif()
