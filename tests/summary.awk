# Run by ctest after the tests (CTestCustom.cmake, in the build folder): how
# many cases passed, failed, skipped and did not run, and why each skipped,
# grouped by reason, read from the JUnit report ctest writes when asked
# (--output-junit junit.xml, which the presets set):
#   awk -v gtest=DIR -f summary.awk
# A test that runs a whole GoogleTest program writes that program's report to
# DIR/<test's name>.xml, and counts as the cases it holds. ctest's
# CTEST_CUSTOM_PRE_TEST removes both reports before the run, so that neither
# can be an earlier run's. A skip's reason is GoogleTest's message, the line
# after "FILE:LINE: Skipped", or a script's line "skipped: <why>".
function text(s) {
	gsub(/&lt;/, "<", s)
	gsub(/&gt;/, ">", s)
	gsub(/&quot;/, "\"", s)
	gsub(/&apos;/, "'", s)
	gsub(/&#x0A;/, "\n", s)
	gsub(/&amp;/, "\\&", s)
	return s
}
function attribute(line, name, start) {
	start = index(line, " " name "=\"")
	if (!start)
		return ""
	line = substr(line, start + length(name) + 3)
	return substr(line, 1, index(line, "\"") - 1)
}
function skip(why) {
	if (why == "")
		why = "no reason given"
	if (!(why in reasons))
		order[++groups] = why
	reasons[why]++
	skipped++
}
# A GoogleTest program's own report: 1 when there is one.
function program(file, line, before, result, failing, why) {
	if ((getline line < file) <= 0)
		return 0
	before = failed
	do {
		if (line ~ /^ *<testcase /) {
			result = attribute(line, "result")
			if (attribute(line, "status") == "notrun")
				result = "notrun"
			failing = 0
			why = ""
			if (line ~ /\/>$/)
				line = "</testcase>"
			while (line !~ /^ *<\/testcase>$/ && (getline line < file) > 0) {
				if (line ~ /^ *<failure /)
					failing = 1
				else if (line ~ /^ *<skipped /) {
					why = text(attribute(line, "message"))
					sub(/^[^\n]*\n/, "", why)
					sub(/\n.*/, "", why)
				}
			}
			if (failing)
				failed++
			else if (result == "skipped")
				skip(why)
			else if (result == "notrun")
				not_run++
			else
				passed++
		}
	} while ((getline line < file) > 0)
	close(file)
	# Ended otherwise than its cases say: a crash after them, a leak found.
	if (status == "fail" && failed == before)
		failed++
	return 1
}
function tally() {
	if (program(gtest "/" name ".xml"))
		return
	if (status == "run")
		passed++
	else if (status == "fail")
		failed++
	else if (status == "disabled" || kind == "Fixture dependency failed")
		not_run++
	else if (kind ~ /^SKIP_/)
		skip(why)
	else
		failed++
}
BEGIN {
	report = "junit.xml"
	if ((getline line < report) <= 0) {
		print "For the count of cases and why they skipped: ctest --output-junit junit.xml (the presets write it)\n"
		exit
	}
	do {
		if (line ~ /^\t<testcase /) {
			name = text(attribute(line, "name"))
			status = attribute(line, "status")
			kind = ""
			why = ""
			reason_next = said = 0
		} else if (line ~ /^\t\t<skipped /)
			kind = text(attribute(line, "message"))
		else if (line ~ /^\t<\/testcase>$/) {
			tally()
			tests++
		} else {
			sub(/^\t\t<system-out>/, "", line)
			if (said)
				;
			else if (reason_next) {
				why = text(line)
				said = 1
			} else if (line ~ /:[0-9]+: Skipped$/)
				reason_next = 1
			else if (line ~ /^skipped: /) {
				why = text(substr(line, 10))
				said = 1
			}
		}
	} while ((getline line < report) > 0)
	if (!tests)
		exit
	printf "%d cases: %d passed, %d failed, %d skipped", passed + failed + skipped + not_run, passed, failed, skipped
	if (not_run)
		printf ", %d not run", not_run
	printf "\n"
	# The largest group first.
	for (i = 1; i <= groups; i++)
		for (j = i; j > 1 && reasons[order[j]] > reasons[order[j - 1]]; j--) {
			t = order[j]
			order[j] = order[j - 1]
			order[j - 1] = t
		}
	for (i = 1; i <= groups; i++)
		printf "  %d skipped: %s\n", reasons[order[i]], order[i]
	print ""
}
