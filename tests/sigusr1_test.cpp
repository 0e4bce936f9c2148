// Runs the sigusr1 executable against processes these tests start themselves
// and checks what a user sees: the signal and its sender, the bytes written,
// the exit status.
//
// Outside the sandbox the tool is only ever run with no operand, or with the
// plain pid of a process these tests started. Every other operand, 0, -1,
// negative numbers and those that must be refused above all, runs only while
// this process is init of a fresh PID namespace that is also a session of its
// own: a PID namespace keeps the process group it was made in, so without the
// session 0 would reach ctest and whatever else shares its group, and -1
// reaches no further than the namespace. A build that reads an operand wrong
// fails cases there and signals nothing outside.
#include "harness.hpp"

#include <gtest/gtest.h>

#include <elf.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

using namespace harness;

std::string tool;             // absolute path of the executable under test
std::string self;             // absolute path of this test program
int tool_sigusr1 = SIGUSR1;   // SIGUSR1's number on the platform the executable under test is for
std::string tool_platform;    // what its ELF header says of that platform, as the platform table's elf column
bool sandboxed = false;       // this process is init of a PID namespace of its own
std::string why_unsandboxed;
// The witness, outside the sandbox, in the process group the suite was
// started in: asked with a byte on witness_ask, it answers on witness_answer
// with a byte for each kind of signal that reached it since the last
// question.
int witness_ask = -1, witness_answer = -1;
// To the process that stays outside the sandbox: a signal's number on
// outside_send has it send the witness that signal, and a byte back on
// outside_sent says it did.
int outside_send = -1, outside_sent = -1;

// What reached the witness outside since the last question.
std::string signals_outside()
{
	char c = '?';
	std::string got;
	if (write(witness_ask, &c, 1) != 1)
		return "no witness to ask";
	while (read(witness_answer, &c, 1) == 1 && c != '.')
		got += c;
	return c == '.' ? got : got + " and no end";
}

// Has the process outside the sandbox send the witness sig.
bool send_from_outside(int sig)
{
	char c = static_cast<char>(sig);
	return write(outside_send, &c, 1) == 1 && read(outside_sent, &c, 1) == 1;
}

Outcome run(std::vector<std::string> argv, const Hook &hook = {}, const std::string &path = tool)
{
	return harness::run(std::move(argv), hook, path);
}

Outcome run_with(const std::string &operand, const Hook &hook = {})
{
	return run({tool, operand}, hook);
}

// A process that tells which SIGUSR1 signals reached it and who sent each.
// senders() stops it with SIGUSR2: the lower-numbered SIGUSR1 is taken first,
// so any that arrived before is in the report.
struct Reporter {
	pid_t pid;
	int fd;

	// pgid: -1 keeps the test's process group, 0 starts a new one, else joins it.
	explicit Reporter(pid_t pgid = -1)
	{
		sigset_t set, old;
		sigemptyset(&set);
		sigaddset(&set, SIGUSR1);
		sigaddset(&set, SIGUSR2);
		// Blocked before the fork, so no signal can reach the child unwatched.
		sigprocmask(SIG_BLOCK, &set, &old);
		int p[2];
		if (pipe2(p, O_CLOEXEC) != 0)
			broken("pipe2");
		pid = checked_fork();
		if (pid == 0) {
			if (pgid >= 0)
				setpgid(0, pgid);
			for (;;) {
				siginfo_t si;
				int sig = sigwaitinfo(&set, &si);
				if (sig < 0)
					continue;
				int record[2] = {sig, si.si_pid};
				if (write(p[1], record, sizeof record) != sizeof record || sig == SIGUSR2)
					_exit(0);
			}
		}
		if (pgid >= 0)
			setpgid(pid, pgid);
		sigprocmask(SIG_SETMASK, &old, nullptr);
		close(p[1]);
		fd = p[0];
	}

	std::vector<pid_t> senders()
	{
		std::vector<pid_t> who;
		kill(pid, SIGUSR2);
		int record[2];
		while (read(fd, record, sizeof record) == sizeof record)
			if (record[0] == SIGUSR1)
				who.push_back(record[1]);
		close(fd);
		wait_for(pid);
		pid = -1;
		return who;
	}

	~Reporter()
	{
		if (pid > 0) {
			kill_and_wait(pid);
			close(fd);
		}
	}
};

// An idle process, in the process group pgid (0: a new one) where one is given.
pid_t idler(pid_t pgid = -1)
{
	pid_t pid = harness::idler([pgid] {
		if (pgid >= 0)
			setpgid(0, pgid);
	});
	if (pgid >= 0)
		setpgid(pid, pgid);
	return pid;
}

// A target that the signal never reached is killed after five seconds, so
// that a broken tool fails the test instead of hanging it.
std::string reap(pid_t pid)
{
	int status;
	for (int waited = 0;; waited++) {
		if (has_ended(pid, status))
			return describe(status);
		if (waited == 500) {
			kill(pid, SIGKILL);
			return describe(wait_for(pid));
		}
		usleep(10000);
	}
}

Hook join_group(pid_t pgid)
{
	return [pgid](std::vector<std::string> &) { setpgid(0, pgid); };
}

// The number is the executable's own platform's, which qemu-user maps to the
// host's own SIGUSR1 on the way out: the targets see the host's number.
std::string confirmation(long target)
{
	return "Signal " + str(tool_sigusr1) + " sent to process " + str(target) + "\n";
}

const std::string killed_by_sigusr1 = "killed by signal " + str(SIGUSR1);

const std::string no_such_process = "Error sending signal: No such process\n";

const std::string help = "Usage: @ <pid>\n"
	"Send SIGUSR1 once to process <pid>; 0, -1 and -<pgid> reach groups, as kill(2),\n"
	"and are refused with anything after their digits.\n";

// A line shows this much of a program name or an operand, as the line shows
// it, and marks one cut there with "...".
constexpr size_t shown_max = 3840;

class Sandboxed : public testing::Test {
protected:
	void SetUp() override
	{
		if (!sandboxed)
			SKIP_CASE(why_unsandboxed, MaySkip::Nowhere);
	}
};

template <typename T>
class SandboxedWithParam : public Sandboxed, public testing::WithParamInterface<T> {};

// Names a case after its first field for the test listing.
template <typename T>
std::string case_name(const testing::TestParamInfo<T> &info) { return info.param.name; }

// --- The count test ------------------------------------------------------

struct CountCase {
	std::string name;
	int operands;
};
void PrintTo(const CountCase &c, std::ostream *os) { *os << c.name; }

class OperandCount : public testing::TestWithParam<CountCase> {};

TEST_P(OperandCount, AnythingButOneOperandGetsTheUsageLineAndSendsNothing)
{
	Reporter target;
	std::vector<std::string> argv{tool};
	for (int i = 0; i < GetParam().operands; i++)
		argv.push_back(str(target.pid));
	Outcome o = run(argv);
	EXPECT_EQ(o.out, "");
	EXPECT_EQ(o.err, "Usage: " + tool + " <pid>\n");
	EXPECT_EQ(o.status, "exit 1");
	EXPECT_EQ(target.senders(), std::vector<pid_t>{});
}

INSTANTIATE_TEST_SUITE_P(Cases, OperandCount,
	testing::Values(CountCase{"None", 0}, CountCase{"TwoLive", 2}, CountCase{"ThreeLive", 3}),
	case_name<CountCase>);

// --- The program name in the usage line ----------------------------------

struct NameCase {
	std::string name;
	std::vector<std::string> argv;   // argv[0] as invoked; "@" stands for the tool's path
	bool from_its_folder;            // run through ./ from the tool's own folder
	std::string shown;               // "@" stands for the tool's path
};
void PrintTo(const NameCase &c, std::ostream *os) { *os << c.name; }

class UsageName : public testing::TestWithParam<NameCase> {};

TEST_P(UsageName, ShowsTheNameAsInvoked)
{
	const NameCase &c = GetParam();
	std::string folder = tool.substr(0, tool.rfind('/'));
	std::string base = tool.substr(tool.rfind('/') + 1);
	auto expand = [&](const std::string &s) {
		if (s == "@")
			return tool;
		if (s == "./@")
			return "./" + base;
		return s;
	};
	std::vector<std::string> argv;
	for (auto &a : c.argv)
		argv.push_back(expand(a));
	Hook in_folder = [&](std::vector<std::string> &) {
		if (chdir(folder.c_str()) != 0)
			_exit(126);
	};
	Outcome o = c.from_its_folder ? run(argv, in_folder, "./" + base) : run(argv);
	EXPECT_EQ(o.out, "");
	EXPECT_EQ(o.err, "Usage: " + expand(c.shown) + " <pid>\n");
	EXPECT_EQ(o.status, "exit 1");
}

INSTANTIATE_TEST_SUITE_P(Cases, UsageName,
	testing::Values(NameCase{"AbsolutePath", {"@"}, false, "@"},
		NameCase{"RelativePath", {"./@"}, true, "./@"},
		NameCase{"AnyNameCharacterForCharacter", {"my tools/../kick"}, false, "my tools/../kick"},
		NameCase{"BackslashQuotesAndUtf8Unescaped", {"a\\b\"c'd\xc3\xa9"}, false, "a\\b\"c'd\xc3\xa9"},
		NameCase{"EmptyArgumentVector", {}, false, "sigusr1"},
		NameCase{"EmptyName", {""}, false, "sigusr1"}),
	case_name<NameCase>);

// --- Sending to a live process -------------------------------------------

TEST(Send, ReachesTheTargetFromTheToolAndConfirms)
{
	Reporter target;
	Outcome o = run_with(str(target.pid));
	EXPECT_EQ(o.out, confirmation(target.pid));
	EXPECT_EQ(o.err, "");
	EXPECT_EQ(o.status, "exit 0");
	EXPECT_EQ(target.senders(), std::vector<pid_t>{o.pid});
}

TEST(Send, TargetAtDefaultDispositionEndsAndTheToolStillSucceeds)
{
	pid_t target = idler();
	Outcome o = run_with(str(target));
	EXPECT_EQ(o.out, confirmation(target));
	EXPECT_EQ(o.err, "");
	EXPECT_EQ(o.status, "exit 0");
	EXPECT_EQ(reap(target), killed_by_sigusr1);
}

TEST(Send, AnotherUsersProcessIsNotPermitted)
{
	NEEDS_USER(Who::Nobody);
	// The build tree may lie in a 0700 folder the other user cannot enter.
	TempDir dir("sigusr1-test");
	ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
	std::string copy = dir.path + "/sigusr1";
	{
		std::ifstream from(tool, std::ios::binary);
		std::ofstream to(copy, std::ios::binary);
		to << from.rdbuf();
	}
	ASSERT_EQ(chmod(copy.c_str(), 0755), 0);

	Reporter target;
	Outcome o = run({copy, str(target.pid)}, [](std::vector<std::string> &) { become(Who::Nobody); }, copy);
	EXPECT_EQ(o.out, "");
	EXPECT_EQ(o.err, "Error sending signal: Operation not permitted\n");
	EXPECT_EQ(o.status, "exit 1");
	EXPECT_EQ(target.senders(), std::vector<pid_t>{});
}

// --- Standard output that cannot take the line ---------------------------

struct OutputCase {
	std::string name;
	Hook setup;
	std::string status;
};
void PrintTo(const OutputCase &c, std::ostream *os) { *os << c.name; }

class UnwritableOutput : public testing::TestWithParam<OutputCase> {};

TEST_P(UnwritableOutput, TheSignalStillGoes)
{
	Reporter target;
	Outcome o = run_with(str(target.pid), GetParam().setup);
	EXPECT_EQ(o.err, "");
	EXPECT_EQ(o.status, GetParam().status);
	EXPECT_EQ(target.senders(), std::vector<pid_t>{o.pid});
}

// In the child: fd becomes a pipe that nobody reads any more.
void broken_pipe_on(int fd)
{
	int p[2];
	if (pipe(p) != 0)
		_exit(126);
	close(p[0]);
	dup2(p[1], fd);
}

// Standard outputs that cannot take a line.
const Hook closed_output = [](std::vector<std::string> &) { close(STDOUT_FILENO); };
const Hook full_output = [](std::vector<std::string> &) {
	int fd = open("/dev/full", O_WRONLY);
	if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0)
		_exit(126);
};
const Hook broken_pipe_ignored = [](std::vector<std::string> &) {
	signal(SIGPIPE, SIG_IGN);
	broken_pipe_on(STDOUT_FILENO);
};

INSTANTIATE_TEST_SUITE_P(Cases, UnwritableOutput,
	testing::Values(OutputCase{"Closed", closed_output, "exit 0"}, OutputCase{"Full", full_output, "exit 0"},
		OutputCase{"BrokenPipeWithSigpipeIgnored", broken_pipe_ignored, "exit 0"},
		// The inherited disposition is left alone, so the write ends the tool.
		OutputCase{"BrokenPipeWithSigpipeDefault",
			[](std::vector<std::string> &) { broken_pipe_on(STDOUT_FILENO); }, "killed by signal 13"}),
	case_name<OutputCase>);

// An error line that cannot be written: the status is still 1, but for a
// pipe whose reader has gone, where SIGPIPE at its default disposition ends
// the tool.
class UnwritableError : public testing::TestWithParam<OutputCase> {};

TEST_P(UnwritableError, TheStatusSaysWhatHappened)
{
	Outcome o = run({tool}, GetParam().setup);
	EXPECT_EQ(o.out, "");
	EXPECT_EQ(o.status, GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnwritableError,
	testing::Values(
		OutputCase{"Closed", [](std::vector<std::string> &) { close(STDERR_FILENO); }, "exit 1"},
		OutputCase{"BrokenPipeWithSigpipeIgnored",
			[](std::vector<std::string> &) {
				signal(SIGPIPE, SIG_IGN);
				broken_pipe_on(STDERR_FILENO);
			},
			"exit 1"},
		OutputCase{"BrokenPipeWithSigpipeDefault",
			[](std::vector<std::string> &) { broken_pipe_on(STDERR_FILENO); }, "killed by signal 13"}),
	case_name<OutputCase>);

// --- Conversion of the operand -------------------------------------------

struct ConversionCase {
	std::string name;
	bool group;           // the target is a process group of two, named by -id
	std::string before;   // written before the target's identifier
	std::string after;    // written after it
};
void PrintTo(const ConversionCase &c, std::ostream *os) { *os << c.name; }

class Conversion : public SandboxedWithParam<ConversionCase> {};

TEST_P(Conversion, SendsToTheConvertedNumberAndPrintsIt)
{
	const ConversionCase &c = GetParam();
	Reporter first(c.group ? 0 : -1);
	Reporter second(c.group ? first.pid : -1);
	Outcome o = run_with(c.before + str(first.pid) + c.after);
	long target = c.group ? -first.pid : first.pid;
	EXPECT_EQ(o.out, confirmation(target));
	EXPECT_EQ(o.err, "");
	EXPECT_EQ(o.status, "exit 0");
	EXPECT_EQ(first.senders(), std::vector<pid_t>{o.pid});
	EXPECT_EQ(second.senders(), c.group ? std::vector<pid_t>{o.pid} : std::vector<pid_t>{});
}

INSTANTIATE_TEST_SUITE_P(Cases, Conversion,
	testing::Values(ConversionCase{"Plain", false, "", ""},
		ConversionCase{"LeadingBlanks", false, "   ", ""},
		ConversionCase{"EveryKindOfWhiteSpace", false, " \t\n\v\f\r", ""},
		ConversionCase{"PlusSign", false, "+", ""},
		ConversionCase{"LeadingZerosStayDecimal", false, "0000", ""},
		ConversionCase{"TrailingLetters", false, "", "abc"},
		ConversionCase{"TrailingBlankAndNumber", false, "", " 99"},
		ConversionCase{"TrailingDecimalPoint", false, "", ".5"},
		ConversionCase{"TrailingSlashIsNoDigit", false, "", "/"},
		ConversionCase{"TrailingColonIsNoDigit", false, "", ":"},
		ConversionCase{"AllAtOnce", false, "\t +00", "x"},
		ConversionCase{"NegativeNamesAGroup", true, "-", ""},
		ConversionCase{"NegativeWithBlanksAndZeros", true, " \t-000", ""}),
	case_name<ConversionCase>);

// --- Operands refused, and targets that do not exist ----------------------

struct FailureCase {
	std::string name;
	std::string operand;
	std::string err;
};
void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

class Failure : public SandboxedWithParam<FailureCase> {};

// A wrong conversion to 0 or -1 would reach the witness, which shares the
// tool's process group, and the tool itself.
TEST_P(Failure, SaysWhyAndSendsNothing)
{
	Reporter witness(0);
	Outcome o = run_with(GetParam().operand, join_group(witness.pid));
	EXPECT_EQ(o.out, "");
	EXPECT_EQ(o.err, GetParam().err);
	EXPECT_EQ(o.status, "exit 1");
	EXPECT_EQ(witness.senders(), std::vector<pid_t>{});
}

FailureCase no_number(std::string name, std::string operand, std::string shown)
{
	return {std::move(name), std::move(operand), "Invalid pid \"" + shown + "\": not a decimal number\n"};
}

FailureCase out_of_range(std::string name, std::string operand)
{
	std::string shown = operand;
	return {std::move(name), std::move(operand), "Invalid pid \"" + shown + "\": out of range\n"};
}

FailureCase missing(std::string name, std::string operand)
{
	return {std::move(name), std::move(operand), no_such_process};
}

FailureCase trailing(std::string name, std::string operand, std::string shown)
{
	return {std::move(name), std::move(operand),
		"Invalid pid \"" + shown + "\": a group target takes nothing after its digits\n"};
}

INSTANTIATE_TEST_SUITE_P(NoNumber, Failure,
	testing::Values(no_number("Empty", "", ""),
		no_number("Blank", " ", " "),
		no_number("Letters", "abc", "abc"),
		no_number("PlusAlone", "+", "+"),
		no_number("MinusAlone", "-", "-"),
		no_number("LongerThanHelp", "--helpx", "--helpx"),
		no_number("ShortOptionNotKnown", "-v", "-v"),
		no_number("EndOfOptions", "--", "--"),
		no_number("HelpInCapitals", "--HELP", "--HELP"),
		no_number("EscapeBeforeDigitsIsNoWhiteSpace", "\x1b" "5", "\\0335"),
		no_number("DeleteEscaped", "\x7f", "\\177"),
		// No byte outside printable ASCII reaches the terminal as it is, in
		// any locale: C1 controls alone or as UTF-8, and UTF-8 of any kind.
		no_number("Byte128Escaped", "\x80", "\\200"),
		no_number("Byte159Escaped", "\x9f", "\\237"),
		no_number("Byte160Escaped", "\xa0", "\\240"),
		no_number("Byte255Escaped", "\xff", "\\377"),
		no_number("C1ControlsAsUtf8Escaped", "\xc2\x80\xc2\x9f", "\\302\\200\\302\\237"),
		no_number("PrintableUtf8Escaped", "\xc3\xa9", "\\303\\251"),
		no_number("CsiClearsNoScreen", "\x9b" "2J\x9b" "31mX", "\\2332J\\23331mX"),
		no_number("LetterBeforeDigits", "x12", "x12"),
		// The bytes either side of the white space, digits and bytes shown as they are.
		no_number("BackspaceBeforeDigitsIsNoWhiteSpace", "\b" "5", "\\0105"),
		no_number("ShiftOutBeforeDigitsIsNoWhiteSpace", "\x0e" "5", "\\0165"),
		no_number("SlashIsNoDigit", "/5", "/5"),
		no_number("ColonIsNoDigit", ":5", ":5"),
		no_number("UnitSeparatorEscaped", "\x1f", "\\037"),
		no_number("TildeAsItIs", "~", "~"),
		no_number("LongerThanShortHelp", "-hx", "-hx"),
		no_number("LongerThanVersion", "--versionx", "--versionx"),
		no_number("ShorterThanVersion", "--versio", "--versio"),
		FailureCase{"LongerThanALineShows", std::string(70000, 'x'),
			"Invalid pid \"" + std::string(shown_max, 'x') + "\"...: not a decimal number\n"},
		no_number("BlankAfterSign", "- 5", "- 5"),
		no_number("TwoSigns", "+-5", "+-5"),
		no_number("ControlBytesEscaped", "\t\n\x1b[1m", "\\011\\012\\033[1m"),
		no_number("QuoteAndBackslashEscaped", "\"a\\b\"", "\\\"a\\\\b\\\"")),
	case_name<FailureCase>);

INSTANTIATE_TEST_SUITE_P(OutOfRange, Failure,
	testing::Values(out_of_range("JustAboveMax", "2147483648"),
		out_of_range("JustBelowMin", "-2147483649"),
		out_of_range("WrapsToMinusOne", "4294967295"),
		out_of_range("WrapsToZero", "4294967296"),
		out_of_range("SixtyFourBitMinusOne", "18446744073709551615"),
		out_of_range("TwentyDigits", "99999999999999999999"),
		out_of_range("TwentyDigitsNegative", "-99999999999999999999"),
		out_of_range("TenTimesTheMin", "-21474836480"),
		out_of_range("ManyDigitsAfterZeros", "0000000000000000000000000000012345678901234")),
	case_name<FailureCase>);

// 4194304 is above the kernel's highest possible process identifier.
INSTANTIATE_TEST_SUITE_P(NoSuchTarget, Failure,
	testing::Values(missing("AboveTheHighestPid", "4194304"),
		missing("LargestInRange", "2147483647"),
		missing("TrailingTextAfterAMissingPid", "4194304x"),
		missing("SmallestInRange", "-2147483648"),
		missing("Group", "-4194304")),
	case_name<FailureCase>);

// A number that reaches more than one process must stand alone: what atoi
// would read of these is 0 (the caller's group), -1 (everything) or a group.
INSTANTIATE_TEST_SUITE_P(GroupWithTrailing, Failure,
	testing::Values(trailing("HexLookingZero", "0x9", "0x9"),
		trailing("ZeroAndBlank", "0 ", "0 "),
		trailing("ZeroAndNewline", "0\n", "0\\012"),
		trailing("PlusZeroAndLetter", "+0x", "+0x"),
		trailing("MinusZeroAndDigitsAfterADot", "-0.5", "-0.5"),
		trailing("ManyZerosAndLetters", "000abc", "000abc"),
		trailing("MinusOneAndLetters", "-1abc", "-1abc"),
		trailing("MinusOneAndDecimals", "-1.5", "-1.5"),
		trailing("MinusOneAndBlankAndNumber", " -1 2", " -1 2"),
		trailing("GroupAndNewline", "-42\n", "-42\\012"),
		trailing("MissingGroupAndColon", " -4194304:", " -4194304:"),
		trailing("SmallestInRangeAndLetter", "-2147483648x", "-2147483648x")),
	case_name<FailureCase>);

// --- Each line whole ----------------------------------------------------------

std::string replaced(std::string s, const std::string &what, const std::string &with)
{
	for (auto at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
		s.replace(at, what.size(), with);
	return s;
}

// The kernel takes no argument longer than this (MAX_ARG_STRLEN less the NUL).
constexpr size_t longest_argument = 32 * 4096 - 1;

const std::string esc = "\x1b";

std::string times(size_t count, const std::string &s)
{
	std::string all;
	for (size_t i = 0; i < count; i++)
		all += s;
	return all;
}

// Whatever its length, each line is one write of at most PIPE_BUF bytes, so
// that no other writer to the same pipe, terminal or log can cut into it: on
// a socket that keeps the bounds of each write, it arrives as one message.
// "{tool}" stands for the tool's path, "{pid}" for a live target's pid,
// "{sig}" for the number of SIGUSR1.
struct WriteCase {
	std::string name;
	std::vector<std::string> argv;
	int fd;   // where the line goes
	std::string line;
};
void PrintTo(const WriteCase &c, std::ostream *os) { *os << c.name; }

class OneWrite : public SandboxedWithParam<WriteCase> {};

TEST_P(OneWrite, EachLineArrivesInOnePiece)
{
	const WriteCase &c = GetParam();
	Reporter target;
	auto fill = [&](const std::string &s) {
		return replaced(replaced(replaced(s, "{tool}", tool), "{pid}", str(target.pid)), "{sig}", str(tool_sigusr1));
	};
	std::vector<std::string> argv;
	for (auto &a : c.argv)
		argv.push_back(fill(a));
	int sock[2];
	ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sock), 0);
	int size = 1 << 20;
	setsockopt(sock[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
	setsockopt(sock[0], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
	Outcome o = run(argv, [&](std::vector<std::string> &) { dup2(sock[1], c.fd); });
	close(sock[1]);
	std::vector<std::string> writes;
	std::string buf(1 << 20, '\0');
	for (ssize_t n; (n = recv(sock[0], buf.data(), buf.size(), MSG_DONTWAIT)) > 0;)
		writes.emplace_back(buf, 0, static_cast<size_t>(n));
	close(sock[0]);
	EXPECT_EQ(o.status, c.fd == STDOUT_FILENO ? "exit 0" : "exit 1");
	ASSERT_EQ(writes.size(), 1U) << "written in " << writes.size() << " pieces";
	EXPECT_LE(writes[0].size(), size_t{PIPE_BUF});
	EXPECT_EQ(writes[0], fill(c.line));
}

WriteCase usage_of(std::string name, size_t length, const std::string &shown)
{
	return {std::move(name), {std::string(length, 'n')}, STDERR_FILENO, "Usage: " + shown + " <pid>\n"};
}

WriteCase help_of(std::string name, size_t length, const std::string &shown)
{
	return {std::move(name), {std::string(length, 'n'), "--help"}, STDOUT_FILENO, replaced(help, "@", shown)};
}

WriteCase refusal_of(std::string name, const std::string &operand, const std::string &shown)
{
	return {std::move(name), {"{tool}", operand}, STDERR_FILENO, "Invalid pid " + shown + ": not a decimal number\n"};
}

INSTANTIATE_TEST_SUITE_P(Cases, OneWrite,
	testing::Values(WriteCase{"Confirmation", {"{tool}", "{pid}"}, STDOUT_FILENO, "Signal {sig} sent to process {pid}\n"},
		WriteCase{"Failure", {"{tool}", "4194304"}, STDERR_FILENO, no_such_process},
		WriteCase{"Usage", {"{tool}"}, STDERR_FILENO, "Usage: {tool} <pid>\n"},
		WriteCase{"Help", {"{tool}", "--help"}, STDOUT_FILENO, replaced(help, "@", "{tool}")},
		WriteCase{"Version", {"{tool}", "--version"}, STDOUT_FILENO, "sigusr1 " SIGUSR1_VERSION "\n"},
		WriteCase{"Refusal", {"{tool}", "x"}, STDERR_FILENO, "Invalid pid \"x\": not a decimal number\n"},
		// Either side of the bound: a name or operand that fits is shown
		// whole, one byte more and it is cut at the bound.
		usage_of("UsageNameJustUnder", shown_max - 1, std::string(shown_max - 1, 'n')),
		usage_of("UsageNameAtTheBound", shown_max, std::string(shown_max, 'n')),
		usage_of("UsageNameJustOver", shown_max + 1, std::string(shown_max, 'n') + "..."),
		usage_of("UsageNameAtTheKernelsLimit", longest_argument, std::string(shown_max, 'n') + "..."),
		help_of("HelpNameAtTheBound", shown_max, std::string(shown_max, 'n')),
		help_of("HelpNameJustOver", shown_max + 1, std::string(shown_max, 'n') + "..."),
		help_of("HelpNameAtTheKernelsLimit", longest_argument, std::string(shown_max, 'n') + "..."),
		refusal_of("OperandJustUnder", std::string(shown_max - 1, 'x'), "\"" + std::string(shown_max - 1, 'x') + "\""),
		refusal_of("OperandAtTheBound", std::string(shown_max, 'x'), "\"" + std::string(shown_max, 'x') + "\""),
		refusal_of("OperandJustOver", std::string(shown_max + 1, 'x'), "\"" + std::string(shown_max, 'x') + "\"..."),
		// Escaped, a byte takes four: the bound counts what is shown.
		refusal_of("EscapedAtTheBound", times(shown_max / 4, esc), "\"" + times(shown_max / 4, "\\033") + "\""),
		refusal_of("EscapedJustOver", times(shown_max / 4 + 1, esc), "\"" + times(shown_max / 4, "\\033") + "\"..."),
		refusal_of("EscapedJustOverByOneByte", times(shown_max / 4, esc) + "x",
			"\"" + times(shown_max / 4, "\\033") + "\"..."),
		// An escape that would cross the bound is left out whole.
		refusal_of("NoEscapeCutInTwo", "x" + times(shown_max / 4, esc),
			"\"x" + times(shown_max / 4 - 1, "\\033") + "\"..."),
		refusal_of("QuotesAtTheBound", std::string(shown_max / 2, '"'), "\"" + times(shown_max / 2, "\\\"") + "\""),
		refusal_of("BackslashesJustOver", std::string(shown_max / 2 + 1, '\\'),
			"\"" + times(shown_max / 2, "\\\\") + "\"..."),
		refusal_of("EscapedAtTheKernelsLimit", times(longest_argument, esc),
			"\"" + times(shown_max / 4, "\\033") + "\"...")),
	case_name<WriteCase>);

// One copy of the tool with what it writes, on standard output or error alike.
struct Copy {
	std::vector<std::string> argv;
	std::string line;
	int status;
};

// Copies with program names and operands of every length from one byte to
// the kernel's limit, plain and escaped, at the bound and either side of it,
// and the short lines beside them: hundreds in all.
std::vector<Copy> copies_of_every_length(pid_t target)
{
	std::vector<size_t> lengths = {shown_max / 4 - 1, shown_max / 4, shown_max / 4 + 1, shown_max - 1, shown_max,
		shown_max + 1, longest_argument};
	for (size_t length = 1; length < longest_argument; length = length * 3 / 2 + 1)
		lengths.push_back(length);
	std::vector<Copy> copies;
	while (copies.size() < 300) {
		for (size_t n : lengths) {
			std::string name(n, 'n'), plain(n, 'x'), escaped = times(n, esc);
			std::string name_shown = n > shown_max ? name.substr(0, shown_max) + "..." : name;
			std::string plain_shown = n > shown_max ? "\"" + plain.substr(0, shown_max) + "\"..." : "\"" + plain + "\"";
			std::string escaped_shown = n > shown_max / 4 ? "\"" + times(shown_max / 4, "\\033") + "\"..."
								   : "\"" + times(n, "\\033") + "\"";
			copies.push_back({{name}, "Usage: " + name_shown + " <pid>\n", 1});
			copies.push_back({{name, "--help"}, replaced(help, "@", name_shown), 0});
			copies.push_back({{tool, plain}, "Invalid pid " + plain_shown + ": not a decimal number\n", 1});
			copies.push_back({{tool, escaped}, "Invalid pid " + escaped_shown + ": not a decimal number\n", 1});
		}
		copies.push_back({{tool, str(target)}, confirmation(target), 0});
		copies.push_back({{tool, "4194304"}, no_such_process, 1});
	}
	return copies;
}

// Many copies at once, each writing its lines to one pipe that is read
// slowly, or to one file opened for appending, as a shared log is: every
// line arrives whole, and none is longer than PIPE_BUF.
enum class Sink { SlowPipe, AppendedFile };

class ManyAtOnce : public SandboxedWithParam<Sink> {};

TEST_P(ManyAtOnce, LeaveEveryLineWhole)
{
	Reporter target;
	std::vector<Copy> copies = copies_of_every_length(target.pid);
	TempDir dir("sigusr1-log");
	std::string log = dir.path + "/log";
	int fds[2] = {-1, -1};
	if (GetParam() == Sink::SlowPipe)
		ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
	else
		fds[1] = open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
	ASSERT_GE(fds[1], 0);
	// Each copy waits until the pipe closes, so that all start at once.
	int go[2];
	ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
	std::vector<pid_t> started;
	for (auto &c : copies) {
		std::vector<std::string> argv = c.argv;
		pid_t pid = checked_fork();
		if (pid == 0) {
			reset_signals();
			close(go[1]);
			char byte;
			while (read(go[0], &byte, 1) < 0 && errno == EINTR) {
			}
			dup2(fds[1], STDOUT_FILENO);
			dup2(fds[1], STDERR_FILENO);
			exec(tool, argv);
		}
		started.push_back(pid);
	}
	close(go[0]);
	close(go[1]);
	close(fds[1]);
	std::string text;
	if (GetParam() == Sink::SlowPipe) {
		char buf[512];
		for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) != 0;) {
			if (n > 0)
				text.append(buf, static_cast<size_t>(n));
			usleep(200);
		}
		close(fds[0]);
	}
	for (size_t i = 0; i < copies.size(); i++)
		EXPECT_EQ(describe(wait_for(started[i])), "exit " + str(copies[i].status)) << copies[i].line.substr(0, 60);
	if (GetParam() == Sink::AppendedFile) {
		std::ifstream in(log, std::ios::binary);
		text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	}
	// What each copy wrote: a line, or the help's three.
	std::vector<std::string> got, want;
	for (size_t at = 0; at < text.size();) {
		size_t end = text.find('\n', at);
		end = end == std::string::npos ? text.size() : end + 1;
		if (!got.empty() && (text.compare(at, 8, "Send SIG") == 0 || text.compare(at, 8, "and are ") == 0))
			got.back() += text.substr(at, end - at);
		else
			got.push_back(text.substr(at, end - at));
		at = end;
	}
	for (auto &c : copies) {
		EXPECT_LE(c.line.size(), size_t{PIPE_BUF}) << c.line.substr(0, 60);
		want.push_back(c.line);
	}
	std::sort(got.begin(), got.end());
	std::sort(want.begin(), want.end());
	std::vector<std::string> cut;
	std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(cut));
	EXPECT_EQ(cut.size(), 0U) << "lines cut into by others, the first: " << (cut.empty() ? "" : cut[0].substr(0, 80));
	EXPECT_TRUE(got == want) << got.size() << " lines of " << want.size() << " expected";
}

INSTANTIATE_TEST_SUITE_P(Cases, ManyAtOnce, testing::Values(Sink::SlowPipe, Sink::AppendedFile),
	[](const testing::TestParamInfo<Sink> &info) {
		return std::string(info.param == Sink::SlowPipe ? "IntoASlowPipe" : "IntoAFileOpenedForAppending");
	});

// A stop and a continue while the tool waits for room in a full pipe leave
// its line whole: a write of at most PIPE_BUF bytes waits for room for all
// of it.
using StoppedWriter = Sandboxed;

TEST_F(StoppedWriter, LeavesTheLineWhole)
{
	int p[2];
	ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
	ASSERT_EQ(fcntl(p[1], F_SETPIPE_SZ, 4096), 4096);
	// Filled first, so that the help, near PIPE_BUF bytes, must wait for the reader.
	const std::string filler(3000, 'f');
	ASSERT_EQ(write(p[1], filler.data(), filler.size()), 3000);
	std::vector<std::string> argv{std::string(shown_max, 'n'), "--help"};
	pid_t pid = checked_fork();
	if (pid == 0) {
		reset_signals();
		dup2(p[1], STDOUT_FILENO);
		exec(tool, argv);
	}
	close(p[1]);
	std::string got;
	char buf[1024];
	for (ssize_t n = 1; n > 0;) {
		// Only while the filler is there, when the tool can be nowhere but
		// in its write: past it, a stop could meet the sanitizers' leak
		// check, whose tracer leaves a stopped process stopped.
		if (got.size() < filler.size()) {
			usleep(2000);
			kill(pid, SIGSTOP);
			kill(pid, SIGCONT);
		}
		n = read(p[0], buf, sizeof buf);
		if (n > 0)
			got.append(buf, static_cast<size_t>(n));
	}
	close(p[0]);
	EXPECT_EQ(describe(wait_for(pid)), "exit 0");
	EXPECT_TRUE(got == filler + replaced(help, "@", argv[0])) << "the help came out otherwise";
}

// A full standard output or error that does not block takes nothing: the
// tool ends at once, with the status it has where a line is lost (the
// answers, whose whole job is the line, with 1), and the signal goes all
// the same. "{pid}" stands for a live target's pid.
struct FullCase {
	std::string name;
	std::vector<std::string> operands;
	int fd;   // the full one
	std::string status;
	bool sent;
};
void PrintTo(const FullCase &c, std::ostream *os) { *os << c.name; }

class FullNonBlocking : public SandboxedWithParam<FullCase> {};

TEST_P(FullNonBlocking, EndsAtOnce)
{
	const FullCase &c = GetParam();
	Reporter target;
	int p[2];
	ASSERT_EQ(pipe2(p, O_CLOEXEC | O_NONBLOCK), 0);
	char block[4096] = {};
	while (write(p[1], block, sizeof block) > 0) {
	}
	ASSERT_EQ(errno, EAGAIN);
	std::vector<std::string> argv{tool};
	for (auto &a : c.operands)
		argv.push_back(a == "{pid}" ? str(target.pid) : a);
	// A tool that tries again and again is ended, and says so in its status.
	Outcome o = run(argv, [&](std::vector<std::string> &) {
		dup2(p[1], c.fd);
		alarm(5);
	});
	close(p[0]);
	close(p[1]);
	EXPECT_EQ(o.status, c.status);
	EXPECT_EQ(c.fd == STDOUT_FILENO ? o.err : o.out, "");
	EXPECT_EQ(target.senders(), c.sent ? std::vector<pid_t>{o.pid} : std::vector<pid_t>{});
}

INSTANTIATE_TEST_SUITE_P(Cases, FullNonBlocking,
	testing::Values(FullCase{"Confirmation", {"{pid}"}, STDOUT_FILENO, "exit 0", true},
		FullCase{"Help", {"--help"}, STDOUT_FILENO, "exit 1", false},
		FullCase{"Version", {"--version"}, STDOUT_FILENO, "exit 1", false},
		FullCase{"Usage", {}, STDERR_FILENO, "exit 1", false},
		FullCase{"Refusal", {"x"}, STDERR_FILENO, "exit 1", false},
		FullCase{"RefusalAtTheKernelsLimit", {times(longest_argument, esc)}, STDERR_FILENO, "exit 1", false},
		FullCase{"Failure", {"4194304"}, STDERR_FILENO, "exit 1", false}),
	case_name<FullCase>);

// --- A file at its size limit -------------------------------------------

// Output into a file that may grow by fewer bytes than the tool writes, with
// SIGXFSZ ignored as a caller may leave it: the short write is a failure.
struct LimitCase {
	std::string name;
	std::vector<std::string> operands;
	int fd;
};
void PrintTo(const LimitCase &c, std::ostream *os) { *os << c.name; }

class FileSizeLimit : public testing::TestWithParam<LimitCase> {};

TEST_P(FileSizeLimit, ShortWriteFails)
{
	const LimitCase &c = GetParam();
	TempDir dir("sigusr1-limit");
	std::string file = dir.path + "/out";
	int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	ASSERT_GE(fd, 0);
	ASSERT_EQ(write(fd, "12345", 5), 5);
	std::vector<std::string> argv{tool};
	argv.insert(argv.end(), c.operands.begin(), c.operands.end());
	Outcome o = run(argv, [&](std::vector<std::string> &) {
		dup2(fd, c.fd);
		signal(SIGXFSZ, SIG_IGN);
		rlimit limit{10, 10};
		if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
			_exit(125);
	});
	close(fd);
	EXPECT_EQ(o.status, "exit 1");
	EXPECT_EQ(c.fd == STDOUT_FILENO ? o.err : o.out, "");
	std::ifstream in(file);
	std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	EXPECT_EQ(got.size(), 10U) << got;
}

INSTANTIATE_TEST_SUITE_P(Cases, FileSizeLimit,
	testing::Values(LimitCase{"Help", {"--help"}, STDOUT_FILENO}, LimitCase{"Version", {"--version"}, STDOUT_FILENO},
		LimitCase{"Usage", {}, STDERR_FILENO}, LimitCase{"Refusal", {"x"}, STDERR_FILENO}),
	case_name<LimitCase>);

// --- Help and version ------------------------------------------------------

struct AnswerCase {
	std::string name;
	std::string operand;
	std::string out;   // "@" stands for the tool's path
};
void PrintTo(const AnswerCase &c, std::ostream *os) { *os << c.name; }

class Answer : public SandboxedWithParam<AnswerCase> {};

TEST_P(Answer, PrintsOnStandardOutputAndSendsNothing)
{
	Reporter witness(0);
	Outcome o = run_with(GetParam().operand, join_group(witness.pid));
	std::string out = GetParam().out;
	if (auto at = out.find('@'); at != std::string::npos)
		out.replace(at, 1, tool);
	EXPECT_EQ(o.out, out);
	EXPECT_EQ(o.err, "");
	EXPECT_EQ(o.status, "exit 0");
	EXPECT_EQ(witness.senders(), std::vector<pid_t>{});
}

INSTANTIATE_TEST_SUITE_P(Cases, Answer,
	testing::Values(AnswerCase{"Help", "--help", help},
		AnswerCase{"ShortHelp", "-h", help},
		AnswerCase{"Version", "--version", "sigusr1 " SIGUSR1_VERSION "\n"}),
	case_name<AnswerCase>);

// An answer whose text could not be written has failed at its one job: its
// status is 1, or SIGPIPE's where the reader has gone and SIGPIPE is at its
// default disposition.
class UnwritableAnswer : public SandboxedWithParam<std::tuple<const char *, OutputCase>> {};

TEST_P(UnwritableAnswer, EndsWithStatusOne)
{
	auto [operand, c] = GetParam();
	Outcome o = run_with(operand, c.setup);
	EXPECT_EQ(o.err, "");
	EXPECT_EQ(o.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnwritableAnswer,
	testing::Combine(testing::Values("--help", "-h", "--version"),
		testing::Values(OutputCase{"Closed", closed_output, "exit 1"}, OutputCase{"Full", full_output, "exit 1"},
			OutputCase{"BrokenPipeWithSigpipeIgnored", broken_pipe_ignored, "exit 1"},
			OutputCase{"BrokenPipeWithSigpipeDefault",
				[](std::vector<std::string> &) { broken_pipe_on(STDOUT_FILENO); }, "killed by signal 13"})),
	[](const testing::TestParamInfo<std::tuple<const char *, OutputCase>> &info) {
		std::string operand = std::get<0>(info.param);
		return std::string(operand == "--version" ? "Version" : operand == "-h" ? "ShortHelp" : "Help") +
			std::get<1>(info.param).name;
	});

// --- The tool among its own targets --------------------------------------

enum class Aim { OwnPid, Zero, MinusOwnGroup };
enum class Inherited { Default, Ignored, Blocked };

using SelfCase = std::tuple<Aim, Inherited>;

class Self : public SandboxedWithParam<SelfCase> {};

// The tool joins a group made for it, led by a witness.
TEST_P(Self, InheritedDispositionDecides)
{
	auto [aim, inherited] = GetParam();
	Reporter witness(0);
	Hook setup = [&](std::vector<std::string> &argv) {
		setpgid(0, witness.pid);
		if (aim == Aim::OwnPid)
			argv[1] = str(getpid());
		if (inherited == Inherited::Ignored)
			signal(SIGUSR1, SIG_IGN);
		if (inherited == Inherited::Blocked) {
			sigset_t set;
			sigemptyset(&set);
			sigaddset(&set, SIGUSR1);
			sigprocmask(SIG_BLOCK, &set, nullptr);
		}
	};
	std::string operand = aim == Aim::Zero ? "0" : aim == Aim::MinusOwnGroup ? str(-witness.pid) : "";
	Outcome o = run_with(operand, setup);
	long target = aim == Aim::OwnPid ? o.pid : aim == Aim::Zero ? 0 : -witness.pid;

	if (inherited == Inherited::Default) {
		EXPECT_EQ(o.out, "");
		EXPECT_EQ(o.status, killed_by_sigusr1);
	} else {
		EXPECT_EQ(o.out, confirmation(target));
		EXPECT_EQ(o.status, "exit 0");
	}
	EXPECT_EQ(o.err, "");
	EXPECT_EQ(witness.senders(), aim == Aim::OwnPid ? std::vector<pid_t>{} : std::vector<pid_t>{o.pid});
}

std::string self_name(const testing::TestParamInfo<SelfCase> &info)
{
	const char *aims[] = {"OwnPid", "Zero", "MinusOwnGroup"};
	const char *states[] = {"Default", "Ignored", "Blocked"};
	return std::string(aims[static_cast<int>(std::get<0>(info.param))]) + "With" +
		states[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Cases, Self,
	testing::Combine(testing::Values(Aim::OwnPid, Aim::Zero, Aim::MinusOwnGroup),
		testing::Values(Inherited::Default, Inherited::Ignored, Inherited::Blocked)),
	self_name);

// --- Group targets written alone ----------------------------------------

struct AloneCase {
	std::string name;
	std::string operand;
};
void PrintTo(const AloneCase &c, std::ostream *os) { *os << c.name; }

// Any way of writing 0 alone names the tool's own group.
class ZeroAlone : public SandboxedWithParam<AloneCase> {};

TEST_P(ZeroAlone, ReachesTheToolsOwnGroup)
{
	Reporter witness(0);
	Outcome o = run_with(GetParam().operand, [&](std::vector<std::string> &) {
		setpgid(0, witness.pid);
		signal(SIGUSR1, SIG_IGN);
	});
	EXPECT_EQ(o.out, confirmation(0));
	EXPECT_EQ(o.err, "");
	EXPECT_EQ(o.status, "exit 0");
	EXPECT_EQ(witness.senders(), std::vector<pid_t>{o.pid});
}

INSTANTIATE_TEST_SUITE_P(Cases, ZeroAlone,
	testing::Values(AloneCase{"Plus", "+0"}, AloneCase{"Minus", "-0"}, AloneCase{"Zeros", "000"},
		AloneCase{"AfterWhiteSpace", " \t\n0"}),
	case_name<AloneCase>);

// Every process the caller may signal.
class Everyone : public SandboxedWithParam<AloneCase> {};

TEST_P(Everyone, MinusOneReachesAllButInitAndTheTool)
{
	Reporter watcher;
	pid_t same_group = idler();
	pid_t own_group = idler(0);
	Outcome o = run_with(GetParam().operand, join_group(0));
	EXPECT_EQ(o.out, confirmation(-1));
	EXPECT_EQ(o.err, "");
	EXPECT_EQ(o.status, "exit 0");
	EXPECT_EQ(watcher.senders(), std::vector<pid_t>{o.pid});
	EXPECT_EQ(reap(same_group), killed_by_sigusr1);
	EXPECT_EQ(reap(own_group), killed_by_sigusr1);
}

INSTANTIATE_TEST_SUITE_P(Cases, Everyone,
	testing::Values(AloneCase{"Plain", "-1"}, AloneCase{"AfterBlanks", "  -1"}, AloneCase{"Zeros", "-0001"}),
	case_name<AloneCase>);

// --- Nothing outside the sandbox -------------------------------------------

// A process outside the namespace, in the process group the suite was
// started in, gets nothing from the widest operands sent inside.
class Outside : public SandboxedWithParam<AloneCase> {};

TEST_P(Outside, WidestTargetsReachNothingOutside)
{
	EXPECT_EQ(signals_outside(), "") << "before the case";
	Reporter inside;
	Outcome o = run_with(GetParam().operand, [](std::vector<std::string> &) { signal(SIGUSR1, SIG_IGN); });
	EXPECT_EQ(o.out, confirmation(std::stol(GetParam().operand)));
	EXPECT_EQ(o.status, "exit 0");
	EXPECT_EQ(inside.senders(), std::vector<pid_t>{o.pid});
	EXPECT_EQ(signals_outside(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, Outside,
	testing::Values(AloneCase{"Zero", "0"}, AloneCase{"MinusOne", "-1"}), case_name<AloneCase>);

// The witness sees each signal sent to it from outside the sandbox, and a
// question takes what it saw.
struct WitnessCase {
	std::string name;
	int sig;
	std::string seen;
};
void PrintTo(const WitnessCase &c, std::ostream *os) { *os << c.name; }

class Witness : public SandboxedWithParam<WitnessCase> {};

TEST_P(Witness, CountsWhatReachesItFromOutside)
{
	ASSERT_EQ(signals_outside(), "") << "before the case";
	ASSERT_TRUE(send_from_outside(GetParam().sig)) << "the process outside did not answer";
	EXPECT_EQ(signals_outside(), GetParam().seen);
	EXPECT_EQ(signals_outside(), "") << "asked again";
}

INSTANTIATE_TEST_SUITE_P(Cases, Witness,
	testing::Values(WitnessCase{"Sigusr1", SIGUSR1, "U"}, WitnessCase{"Sigusr2", SIGUSR2, "2"},
		WitnessCase{"AnyOther", SIGHUP, "*"}),
	case_name<WitnessCase>);

// After the last case the witness is asked once more: a signal that reached
// it and that no case asked about fails the run. The suite runs again, with
// no case, after having the witness sent SIGUSR1 (SIGUSR1_TEST_SEND_OUTSIDE).
using WitnessAtTheEnd = Sandboxed;

TEST_F(WitnessAtTheEnd, ASignalNoCaseAskedAboutFailsTheRun)
{
	Outcome o = run({self, "--gtest_filter=-*"},
		[](std::vector<std::string> &) { setenv("SIGUSR1_TEST_SEND_OUTSIDE", "1", 1); }, self);
	EXPECT_EQ(o.status, "exit 1") << o.out << o.err;
	EXPECT_NE(o.err.find("signals reached a process outside the sandbox: U\n"), std::string::npos) << o.err;
}

// --- The harness's own promises -----------------------------------------

// The sandbox's init that dies by a signal fails the run: the test program
// leaves with the status a shell gives it, 128 and the signal's number
// (SIGUSR1_TEST_ABORT_IN_SANDBOX has it abort there, as the harness does
// where a call it relies on fails; the kernel keeps from a namespace's
// init any signal it does not handle, so the init handles them and says
// which ended it).
using SandboxInit = Sandboxed;

TEST_F(SandboxInit, ThatAbortsFailsTheRun)
{
	Outcome o = run({self, "--gtest_filter=-*"},
		[](std::vector<std::string> &) { setenv("SIGUSR1_TEST_ABORT_IN_SANDBOX", "1", 1); }, self);
	EXPECT_EQ(o.status, "exit " + str(128 + SIGABRT)) << o.out << o.err;
	EXPECT_NE(o.err.find("the sandbox's init ended by signal " + str(SIGABRT) + "\n"), std::string::npos) << o.err;
}

// Under CI a case may skip only where its kind allows: CI must be "true",
// exactly, for the rule to hold, and a case that needs root skips there
// only as another user. The case runs this program again with
// SIGUSR1_TEST_SKIP naming a kind, and there it skips as that kind.
struct SkipRuleCase {
	std::string name;
	const char *ci;   // null: unset
	MaySkip may;
	Who who;
	bool fails;
};
void PrintTo(const SkipRuleCase &c, std::ostream *os) { *os << c.name; }

class SkipRule : public testing::TestWithParam<SkipRuleCase> {};

const char *const skip_kinds[] = {"nowhere", "without-root", "anywhere"};

TEST_P(SkipRule, FailsUnderCiWhereTheCaseMustRun)
{
	if (const char *kind = getenv("SIGUSR1_TEST_SKIP")) {
		MaySkip may = std::string(kind) == "nowhere" ? MaySkip::Nowhere
			: std::string(kind) == "without-root"  ? MaySkip::WithoutRoot
							       : MaySkip::Anywhere;
		SKIP_CASE(std::string("told to skip as ") + kind, may);
	}
	const SkipRuleCase &c = GetParam();
	NEEDS_USER(c.who);
	// Where the other user can run it.
	TempDir dir("sigusr1-self");
	ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
	std::string copy = dir.path + "/sigusr1_test";
	std::filesystem::copy_file(self, copy);
	ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
	std::string test = testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() +
		std::string(".") + testing::UnitTest::GetInstance()->current_test_info()->name();
	Outcome o = run({copy, "--gtest_filter=" + test}, [&](std::vector<std::string> &) {
		if (c.ci)
			setenv("CI", c.ci, 1);
		else
			unsetenv("CI");
		setenv("SIGUSR1_TEST_SKIP", skip_kinds[static_cast<int>(c.may)], 1);
		// Any file the other user can read will do: no case of this run sends.
		setenv("SIGUSR1_UNDER_TEST", copy.c_str(), 1);
		unsetenv("SIGUSR1_UNDER_TEST_ELF");
		become(c.who);
	}, copy);
	if (c.fails) {
		EXPECT_EQ(o.status, "exit 1") << o.out << o.err;
		EXPECT_NE(o.out.find("under CI this case must run, but told to skip as "), std::string::npos) << o.out;
		EXPECT_NE(o.out.find("[  FAILED  ] 1 test"), std::string::npos) << o.out;
	} else {
		EXPECT_EQ(o.status, "exit " + str(harness::skipped_status)) << o.out << o.err;
		EXPECT_NE(o.out.find(": Skipped\ntold to skip as "), std::string::npos) << o.out;
		EXPECT_NE(o.out.find("[  SKIPPED ] 1 test"), std::string::npos) << o.out;
	}
}

INSTANTIATE_TEST_SUITE_P(Cases, SkipRule,
	testing::Values(SkipRuleCase{"CiNowhere", "true", MaySkip::Nowhere, Who::Tests, true},
		SkipRuleCase{"CiNowhereAsUser", "true", MaySkip::Nowhere, Who::Unprivileged, true},
		SkipRuleCase{"CiWithoutRoot", "true", MaySkip::WithoutRoot, Who::Tests, privileged()},
		SkipRuleCase{"CiWithoutRootAsUser", "true", MaySkip::WithoutRoot, Who::Unprivileged, false},
		SkipRuleCase{"CiAnywhere", "true", MaySkip::Anywhere, Who::Tests, false},
		SkipRuleCase{"CiAnywhereAsUser", "true", MaySkip::Anywhere, Who::Unprivileged, false},
		SkipRuleCase{"NoCi", nullptr, MaySkip::Nowhere, Who::Tests, false},
		SkipRuleCase{"CiEmpty", "", MaySkip::Nowhere, Who::Tests, false},
		SkipRuleCase{"CiFalse", "false", MaySkip::Nowhere, Who::Tests, false},
		SkipRuleCase{"CiOne", "1", MaySkip::Nowhere, Who::Tests, false},
		SkipRuleCase{"CiInCapitals", "TRUE", MaySkip::Nowhere, Who::Tests, false},
		SkipRuleCase{"CiWithABlank", "true ", MaySkip::Nowhere, Who::Tests, false}),
	case_name<SkipRuleCase>);

// What a program run by run() or an idle process starts with: no signal
// blocked, and the ones the suite may change (SIGUSR1, SIGUSR2, SIGPIPE) at
// their default disposition, whatever the suite had; as nobody, no group of
// root's. Each reads its own /proc status.
std::string status_line(const std::string &status, const std::string &key)
{
	auto at = status.find("\n" + key + ":");
	if (at == std::string::npos)
		return "no " + key;
	auto end = status.find('\n', at + 1);
	return status.substr(at + 1, end - at - 1);
}

// Which of the suite's signals a SigIgn line holds.
std::string ignored(const std::string &status)
{
	std::string line = status_line(status, "SigIgn");
	unsigned long long mask = std::stoull(line.substr(line.find('\t') + 1), nullptr, 16);
	std::string which;
	for (int sig : {SIGUSR1, SIGUSR2, SIGPIPE})
		if (mask >> (sig - 1) & 1)
			which += " " + str(sig);
	return which;
}

class Started : public testing::Test {
protected:
	void SetUp() override
	{
		// As a test program may have them: SIGPIPE ignored, SIGUSR1 blocked.
		sigset_t usr1;
		sigemptyset(&usr1);
		sigaddset(&usr1, SIGUSR1);
		sigprocmask(SIG_BLOCK, &usr1, &mask);
		pipe_was = signal(SIGPIPE, SIG_IGN);
		usr2_was = signal(SIGUSR2, SIG_IGN);
	}
	void TearDown() override
	{
		signal(SIGUSR2, usr2_was);
		signal(SIGPIPE, pipe_was);
		sigprocmask(SIG_SETMASK, &mask, nullptr);
	}
	sigset_t mask{};
	sighandler_t pipe_was = SIG_DFL, usr2_was = SIG_DFL;
};

TEST_F(Started, ProgramsRunWithDefaultSignals)
{
	Outcome o = run({"cat", "/proc/self/status"}, {}, "cat");
	ASSERT_EQ(o.status, "exit 0") << o.err;
	EXPECT_EQ(ignored(o.out), "");
	EXPECT_EQ(status_line(o.out, "SigBlk"), "SigBlk:\t0000000000000000");
}

TEST_F(Started, IdleProcessesStartWithDefaultSignals)
{
	pid_t pid = idler();
	std::ifstream in("/proc/" + str(pid) + "/status");
	std::string status((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	kill_and_wait(pid);
	EXPECT_EQ(ignored(status), "");
	EXPECT_EQ(status_line(status, "SigBlk"), "SigBlk:\t0000000000000000");
}

TEST(StartedAsNobody, HoldsNoGroupOfRoots)
{
	NEEDS_USER(Who::Nobody);
	// As a suite run by a user in groups of its own, root's among them.
	Outcome o = run({"cat", "/proc/self/status"}, [](std::vector<std::string> &) {
		const gid_t groups[] = {0, 100};
		if (setgroups(2, groups) != 0)
			_exit(126);
		become(Who::Nobody);
	}, "cat");
	ASSERT_EQ(o.status, "exit 0") << o.err;
	const std::string n = str(nobody);
	EXPECT_EQ(status_line(o.out, "Uid"), "Uid:\t" + n + "\t" + n + "\t" + n + "\t" + n);
	EXPECT_EQ(status_line(o.out, "Gid"), "Gid:\t" + n + "\t" + n + "\t" + n + "\t" + n);
	std::string groups = status_line(o.out, "Groups");
	EXPECT_EQ(groups.find_first_not_of(" \t", sizeof "Groups:" - 1), std::string::npos) << groups;
}

// A program that leaves a process behind holding its pipes: run() returns
// once the program has ended and what it wrote is read, not when the pipes
// close ten seconds later.
TEST(Run, ReturnsWhenTheProgramEndsThoughAChildHoldsItsPipes)
{
	timespec start, now;
	clock_gettime(CLOCK_MONOTONIC, &start);
	Outcome o = run({"sh", "-c", "sleep 10 & echo $!; echo ran"}, {}, "sh");
	clock_gettime(CLOCK_MONOTONIC, &now);
	auto newline = o.out.find('\n');
	ASSERT_NE(newline, std::string::npos) << o.out;
	pid_t left = std::stoi(o.out.substr(0, newline));
	if (left > 1)
		kill(left, SIGKILL);
	EXPECT_EQ(o.out.substr(newline + 1), "ran\n");
	EXPECT_EQ(o.status, "exit 0");
	EXPECT_LT(now.tv_sec - start.tv_sec, 5) << "run() waited for the pipes to close";
}

// A platform's suite given another platform's executable fails at once,
// naming both; given its own, it runs.
// Each case changes one part of what the executable is, or none.
struct ElfCase {
	std::string name;
	std::function<std::string(std::string)> want;
};
void PrintTo(const ElfCase &c, std::ostream *os) { *os << c.name; }

std::string swapped(std::string s, const std::string &one, const std::string &other)
{
	if (auto at = s.find(one); at != std::string::npos)
		return s.replace(at, one.size(), other);
	if (auto at = s.find(other); at != std::string::npos)
		return s.replace(at, other.size(), one);
	return s + one;
}

class UnderTest : public testing::TestWithParam<ElfCase> {};

TEST_P(UnderTest, IsThePlatformItsRowNames)
{
	const std::string &own = tool_platform;
	std::string want = GetParam().want(own);
	Outcome o = run({self, "--gtest_filter=Cases/UsageName.ShowsTheNameAsInvoked/EmptyName"}, [&](std::vector<std::string> &) {
		setenv("SIGUSR1_UNDER_TEST", tool.c_str(), 1);
		setenv("SIGUSR1_UNDER_TEST_ELF", want.c_str(), 1);
	}, self);
	std::string named = tool + " is a " + own + " executable, not the " + want + " one under test\n";
	if (want == own) {
		EXPECT_EQ(o.status, "exit 0") << o.out << o.err;
	} else {
		EXPECT_EQ(o.status, "exit 1") << o.out << o.err;
		EXPECT_NE(o.err.find(named), std::string::npos) << o.err;
	}
}

INSTANTIATE_TEST_SUITE_P(Cases, UnderTest,
	testing::Values(ElfCase{"ItsOwn", [](std::string s) { return s; }},
		ElfCase{"AnotherMachine", [](std::string s) { return "sparc" + s.substr(s.find('/')); }},
		ElfCase{"AnotherClass", [](std::string s) { return swapped(s, "/64/", "/32/"); }},
		ElfCase{"AnotherByteOrder", [](std::string s) { return swapped(s, "/lsb", "/msb"); }},
		ElfCase{"AnotherFloatConvention", [](std::string s) { return swapped(s, "/hard", "/soft"); }}),
	case_name<ElfCase>);

// A variable the suite is told, set but empty, names nothing: the suite
// refuses it, naming it, before any case runs, and takes it neither as
// unset (ctest's default, the build's own executable) nor as a path.
struct ToldCase {
	std::string name;
	std::string variable;
};
void PrintTo(const ToldCase &c, std::ostream *os) { *os << c.name; }

class Told : public testing::TestWithParam<ToldCase> {};

TEST_P(Told, RefusesAnEmptyValue)
{
	const std::string &variable = GetParam().variable;
	Outcome o = run({self, "--gtest_filter=Cases/UsageName.ShowsTheNameAsInvoked/EmptyName"}, [&](std::vector<std::string> &) {
		setenv(variable.c_str(), "", 1);
	}, self);
	EXPECT_EQ(o.status, "exit 2") << o.out << o.err;
	EXPECT_EQ(o.err, variable + " is set but empty: give it a value, or unset it\n");
	EXPECT_EQ(o.out, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, Told,
	testing::Values(ToldCase{"UnderTest", "SIGUSR1_UNDER_TEST"}, ToldCase{"UnderTestElf", "SIGUSR1_UNDER_TEST_ELF"},
		ToldCase{"Records", "SIGUSR1_TEST_RECORDS"}),
	case_name<ToldCase>);

// The witness: it keeps every signal that can be blocked pending and names
// each kind pending when asked ('U' for SIGUSR1, '2' for SIGUSR2, '*' for
// any other), then '.'; it ends when the question pipe closes.
pid_t start_witness()
{
	int ask[2], answer[2];
	if (pipe2(ask, O_CLOEXEC) != 0 || pipe2(answer, O_CLOEXEC) != 0)
		broken("pipe2");
	sigset_t all, old;
	sigfillset(&all);
	sigprocmask(SIG_BLOCK, &all, &old);
	pid_t pid = checked_fork();
	if (pid == 0) {
		close(ask[1]);
		close(answer[0]);
		for (char c; read(ask[0], &c, 1) == 1;) {
			sigset_t pending;
			sigpending(&pending);
			std::string reply;
			for (int sig = 1; sig < NSIG; sig++) {
				if (sigismember(&pending, sig) != 1)
					continue;
				reply += sig == SIGUSR1 ? 'U' : sig == SIGUSR2 ? '2' : '*';
				sigset_t one;
				sigemptyset(&one);
				sigaddset(&one, sig);
				timespec now{};
				sigtimedwait(&one, nullptr, &now);
			}
			reply += '.';
			if (write(answer[1], reply.data(), reply.size()) != static_cast<ssize_t>(reply.size()))
				_exit(1);
		}
		_exit(0);
	}
	sigprocmask(SIG_SETMASK, &old, nullptr);
	close(ask[0]);
	close(answer[1]);
	witness_ask = ask[1];
	witness_answer = answer[0];
	return pid;
}

// Enters the sandbox, with the witness outside, or says why not. The
// process that stays outside sends the witness what the cases ask for until
// the sandbox is gone. The sanitizers' leak check, in this process and in
// the tool, reads the threads of the sandbox's own /proc, where it can have
// one.
void enter_sandbox()
{
	pid_t witness = start_witness();
	int send[2], sent[2];
	if (pipe2(send, O_CLOEXEC) != 0 || pipe2(sent, O_CLOEXEC) != 0)
		broken("pipe2");
	auto close_all = [&] {
		for (int fd : {witness_ask, witness_answer, send[0], send[1], sent[0], sent[1]})
			close(fd);
	};
	why_unsandboxed = continue_in_sandbox(false, [&] {
		for (int fd : {witness_ask, witness_answer, send[1], sent[0]})
			close(fd);
		for (char sig; read(send[0], &sig, 1) == 1;)
			if (kill(witness, sig) != 0 || write(sent[1], "", 1) != 1)
				broken("sending the witness a signal");
	});
	sandboxed = why_unsandboxed.empty();
	if (!sandboxed) {
		close_all();
		witness_ask = witness_answer = -1;
		wait_for(witness);
		return;
	}
	close(send[0]);
	close(sent[1]);
	outside_send = send[1];
	outside_sent = sent[0];
}

// A file's first bytes as a 32-bit ELF header, whose e_ident and e_machine
// lie where they do in a 64-bit one; all zeros for a file that is no ELF.
Elf32_Ehdr header_of(const std::string &path)
{
	Elf32_Ehdr header{};
	std::ifstream(path, std::ios::binary).read(reinterpret_cast<char *>(&header), sizeof header);
	if (memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
		header = {};
	return header;
}

// A field of the header, in the file's byte order.
unsigned long field(const Elf32_Ehdr &header, const void *at, size_t size)
{
	auto bytes = static_cast<const unsigned char *>(at);
	bool msb = header.e_ident[EI_DATA] == ELFDATA2MSB;
	unsigned long value = 0;
	for (size_t i = 0; i < size; i++)
		value = value << 8 | bytes[msb ? i : size - 1 - i];
	return value;
}

// The machine the header names: EM_NONE for a file that is no ELF.
int machine_of(const Elf32_Ehdr &header)
{
	return static_cast<int>(field(header, &header.e_machine, sizeof header.e_machine));
}

// What the header says of the platform, in the words of the platform
// table's elf column: the machine, the class, the byte order and, for ARM,
// the float convention.
std::string platform_of(const Elf32_Ehdr &header)
{
	if (header.e_ident[EI_MAG0] != ELFMAG0)
		return "no ELF file";
	static const std::pair<int, const char *> names[] = {{EM_X86_64, "x86-64"}, {EM_AARCH64, "aarch64"},
		{EM_ARM, "arm"}, {EM_386, "i386"}, {EM_PPC64, "ppc64"}, {EM_S390, "s390"}, {EM_RISCV, "riscv"},
		{EM_MIPS, "mips"}};
	int machine = machine_of(header);
	std::string said = "machine " + str(machine);
	for (auto &[number, name] : names)
		if (number == machine)
			said = name;
	said += header.e_ident[EI_CLASS] == ELFCLASS64 ? "/64" : header.e_ident[EI_CLASS] == ELFCLASS32 ? "/32" : "/?";
	said += header.e_ident[EI_DATA] == ELFDATA2MSB ? "/msb" : "/lsb";
	if (machine == EM_ARM) {
		unsigned long flags = field(header, &header.e_flags, sizeof header.e_flags);
		said += flags & EF_ARM_ABI_FLOAT_HARD ? "/hard" : flags & EF_ARM_ABI_FLOAT_SOFT ? "/soft" : "/no float convention";
	}
	return said;
}

// SIGUSR1's number on a machine: Linux keeps the numbers of the systems it
// was first ported beside.
int sigusr1_of(int machine)
{
	switch (machine) {
	case EM_NONE:
		return SIGUSR1;
	case EM_MIPS:
	case EM_MIPS_RS3_LE:
	case EM_PARISC:
		return 16;
	case EM_SPARC:
	case EM_SPARC32PLUS:
	case EM_SPARCV9:
	case EM_ALPHA:
		return 30;
	default:
		return 10;
	}
}

} // namespace

int main(int argc, char **argv)
{
	harness::init(argc, argv);
	if (GTEST_FLAG_GET(list_tests))
		return RUN_ALL_TESTS();
	char path[PATH_MAX];
	const char *chosen = needed("SIGUSR1_UNDER_TEST");
	if (!realpath(chosen, path)) {
		perror(chosen);
		return 1;
	}
	tool = path;
	if (!realpath("/proc/self/exe", path)) {
		perror("/proc/self/exe");
		return 1;
	}
	self = path;
	Elf32_Ehdr header = header_of(tool);
	tool_sigusr1 = sigusr1_of(machine_of(header));
	tool_platform = platform_of(header);
	// A platform's suite must test that platform's executable, whatever
	// names it: the caller's where it names one, else the build's own.
	const char *want = given("SIGUSR1_UNDER_TEST") ? given("SIGUSR1_UNDER_TEST_ELF") : told("SIGUSR1_UNDER_TEST_ELF");
	if (want) {
		if (tool_platform != want) {
			fprintf(stderr, "%s is a %s executable, not the %s one under test\n", tool.c_str(),
				tool_platform.c_str(), want);
			return 1;
		}
	}

	// Where there is a sandbox, the cases run in its init, and this process
	// leaves with its status once it is gone.
	enter_sandbox();
	if (sandboxed && getenv("SIGUSR1_TEST_SEND_OUTSIDE") && !send_from_outside(SIGUSR1))
		return 1;
	if (sandboxed && getenv("SIGUSR1_TEST_ABORT_IN_SANDBOX"))
		abort();
	int failed = RUN_ALL_TESTS();
	// Whatever the cases said, a signal that got out of the sandbox fails the run.
	if (sandboxed) {
		if (std::string got = signals_outside(); !got.empty()) {
			fprintf(stderr, "signals reached a process outside the sandbox: %s\n", got.c_str());
			return 1;
		}
	}
	return harness::outcome(failed);
}
