// Runs the completion files for sigusr1 in the real shells, as each shell
// calls them, against processes these tests start themselves. Nothing here
// sends a signal but SIGKILL to the tests' own processes.
//
// The cases run in a PID namespace of their own where the host allows one,
// so that the /proc the shells read holds the tests' processes alone, however
// many the host has.
#include "harness.hpp"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace harness;

bool sandboxed = false;   // this process is init of a PID namespace of its own
std::string why_unsandboxed;

// In the sandbox a target's pid has four digits, none of whose tails begins
// another process's pid: the shells and every other process there have
// pids of one digit, or above it.
pid_t first_target_pid() { return sandboxed ? 4321 : 0; }

// An idle process that the test kills when it is done; its name is
// "idle-PID" unless one is given.
struct Idler {
	pid_t pid;
	explicit Idler(Who as = Who::Tests, const std::string &name = "")
	{
		pid = harness::idler([as, name] {
			if (!name.empty())
				prctl(PR_SET_NAME, name.c_str());
			become(as);
		}, first_target_pid());
	}
	// With the real, effective and saved user IDs given, as root sets them.
	explicit Idler(std::array<uid_t, 3> ids)
	{
		pid = harness::idler([ids] {
			if (setresuid(ids[0], ids[1], ids[2]) != 0)
				_exit(125);
		}, first_target_pid());
	}
	~Idler() { kill_and_wait(pid); }
	Idler(const Idler &) = delete;
	Idler &operator=(const Idler &) = delete;
	std::string str() const { return std::to_string(pid); }
	std::string name() const { return "idle-" + str(); }
};

// The files laid out under a prefix as an install lays them out, the shell
// programs that drive the shells (drivers/), and a folder to run the shells
// in that holds one file, which must never be offered.
struct Prefix {
	std::string root, bin, bash, zsh, fish, drivers, home, work;
	Prefix()
	{
		// What it is told first: a value refused ends the program, which
		// would leave the folder behind.
		const char *files[] = {needed("SIGUSR1_UNDER_TEST"), needed("SIGUSR1_BASH_COMPLETION"),
			needed("SIGUSR1_ZSH_COMPLETION"), needed("SIGUSR1_FISH_COMPLETION"), needed("SIGUSR1_TEST_DRIVERS")};
		char tmpl[] = "/tmp/sigusr1-completion-XXXXXX";
		root = mkdtemp(tmpl);
		bin = root + "/bin";
		bash = root + "/share/bash-completion/completions";
		zsh = root + "/share/zsh/vendor-completions";
		fish = root + "/share/fish/vendor_completions.d";
		drivers = root + "/drivers";
		home = root + "/home";
		work = root + "/work";
		for (auto &d : {bin, bash, zsh, fish, drivers, home, work})
			fs::create_directories(d);
		// Copies, not links: the source tree may lie where nobody cannot read.
		// The installed suite's runner names an install's files instead.
		copy(files[0], bin + "/sigusr1", fs::perms(0755));
		copy(files[1], bash + "/sigusr1", fs::perms(0644));
		copy(files[2], zsh + "/_sigusr1", fs::perms(0644));
		copy(files[3], fish + "/sigusr1.fish", fs::perms(0644));
		for (auto &driver : fs::directory_iterator(files[4]))
			copy(driver.path(), drivers + "/" + driver.path().filename().string(), fs::perms(0644));
		std::ofstream(work + "/witness-file");
		// Shells run as nobody too, and fish writes to its home.
		for (auto &d : {root, work})
			chmod(d.c_str(), 0755);
		mkdir((home + "/nobody").c_str(), 0700);
		// Where nobody is not mapped, no case runs as nobody.
		if (chown((home + "/nobody").c_str(), nobody, nobody) != 0 && can_start_as(Who::Nobody))
			harness::broken("chown " + home + "/nobody");
		// For shells whose user IDs a case sets by hand.
		mkdir((home + "/any").c_str(), 0700);
		chmod((home + "/any").c_str(), 01777);
	}
	static void copy(const std::string &from, const std::string &to, fs::perms mode)
	{
		fs::copy_file(from, to);
		fs::permissions(to, mode);
	}
	~Prefix() { fs::remove_all(root); }
};

const Prefix &prefix()
{
	static Prefix p;
	return p;
}

// Runs argv in the prefix's work folder with the prefix's bin first on PATH,
// as who. In the child, setup runs first.
Outcome shell(const std::vector<std::string> &argv, Who who = Who::Tests, const std::function<void()> &setup = {})
{
	// Laid out here, not first in the child, which would leave it behind.
	const Prefix &p = prefix();
	bool as_nobody = is_nobody(who);
	uid_t tests_uid = geteuid();
	return run(argv, [&](std::vector<std::string> &args) {
		if (setup)
			setup();
		if (chdir(p.work.c_str()) != 0)
			_exit(126);
		// A home of its own for each pair of user IDs a case sets by hand:
		// what fish makes in one is no other's to write in.
		std::string home = p.home;
		if (as_nobody) {
			home += "/nobody";
		} else if (geteuid() != tests_uid) {
			home += "/any/" + str(getuid()) + "-" + str(geteuid());
			mkdir(home.c_str(), 0700);
		}
		setenv("HOME", home.c_str(), 1);
		setenv("PATH", (p.bin + ":/usr/bin:/bin").c_str(), 1);
		setenv("XDG_DATA_DIRS", (p.root + "/share").c_str(), 1);
		unsetenv("XDG_CONFIG_HOME");
		unsetenv("XDG_DATA_HOME");
		become(who);
		// bash -p keeps an effective user ID other than the real one, which
		// bash would otherwise drop, but then ignores GLOBIGNORE: it is given
		// only where the two differ, after bash's long options.
		if (args[0] == "bash" && getuid() != geteuid())
			args.insert(std::find_if(args.begin() + 1, args.end(), [](auto &a) { return a.rfind("--", 0) != 0; }),
				"-p");
	}, argv[0]);
}

std::vector<std::string> lines(const std::string &text)
{
	std::vector<std::string> v;
	std::istringstream in(text);
	for (std::string l; std::getline(in, l);)
		if (!l.empty())
			v.push_back(l);
	return v;
}

long count(const std::vector<std::string> &v, const std::string &s) { return std::count(v.begin(), v.end(), s); }

// Only what differs between two states of a shell: the lines before that are
// not after ("- "), then those after that were not before ("+ ").
std::string changed(const std::vector<std::string> &before, const std::vector<std::string> &after)
{
	std::string said;
	for (auto &l : before)
		if (count(after, l) == 0)
			said += "- " + l + "\n";
	for (auto &l : after)
		if (count(before, l) == 0)
			said += "+ " + l + "\n";
	return said;
}

std::string single_quoted(const std::string &s) { return "'" + s + "'"; }

// --- bash ------------------------------------------------------------------

// A Tab on `words`, the cursor in word number cword just after the text
// `cur`, as bash calls a completion function: COMP_* set, and the command,
// the word up to the cursor and the word before it as arguments. `settings`
// run first, as the user's start-up files would. Prints the candidates, then
// the shell's settings if the completion changed them, then "alive" if the
// shell is still there; the shell's status and standard error come back too.
// `tabs` presses Tab that many times.
struct Tab {
	std::vector<std::string> words;
	int cword;
	std::string cur;
	std::string settings;
	int tabs = 1;
};

struct BashResult {
	std::vector<std::string> candidates;
	std::string changed;
	bool alive = false;
	std::string status;
	std::string err;
};

BashResult bash_tab(const Tab &t, Who who = Who::Tests, const std::function<void()> &setup = {})
{
	std::string line;
	size_t point = 0;
	for (size_t i = 0; i < t.words.size(); i++) {
		if (i > 0)
			line += ' ';
		if (static_cast<int>(i) == t.cword)
			point = line.size() + t.cur.size();
		line += t.words[i];
	}
	std::string prev = t.cword > 0 ? t.words[static_cast<size_t>(t.cword) - 1] : "";
	std::vector<std::string> argv{"bash", "--norc", "--noprofile", prefix().drivers + "/tab.bash",
		prefix().bash + "/sigusr1", t.settings, str(t.tabs), str(t.cword), line, str(static_cast<long>(point)),
		t.cur, prev};
	argv.insert(argv.end(), t.words.begin(), t.words.end());
	auto o = shell(argv, who, setup);
	const std::string &out = o.out;
	BashResult r;
	r.status = o.status;
	r.err = o.err;
	auto at = out.find("@@before\n");
	if (at != std::string::npos) {
		auto split = out.find("@@after\n", at);
		r.changed = changed(lines(out.substr(at, split - at)), lines(out.substr(split, out.find("@@alive") - split)));
	}
	r.alive = out.find("@@alive\n") != std::string::npos;
	std::istringstream listed(out.substr(0, std::min(at, out.find("@@alive"))));
	for (std::string l; std::getline(listed, l);)
		r.candidates.push_back(l);
	return r;
}

struct SettingCase {
	std::string name;
	std::string settings;
};
void PrintTo(const SettingCase &c, std::ostream *os) { *os << c.name; }

// As the tests' user and as a user without privilege, whose completion
// reads each process's status.
const auto both_users = testing::Values(Who::Tests, Who::Unprivileged);

std::string user_name(Who who) { return who == Who::Tests ? "AsTestUser" : "AsUser"; }

class BashSettings : public testing::TestWithParam<std::tuple<Who, SettingCase>> {};

TEST_P(BashSettings, OffersTheTargetAndLeavesTheShellAsItWas)
{
	auto [who, c] = GetParam();
	const std::string bash_completion = "/usr/share/bash-completion/bash_completion";
	if (c.settings.find(bash_completion) != std::string::npos && access(bash_completion.c_str(), R_OK) != 0)
		SKIP_CASE("the bash-completion package is not installed", MaySkip::Nowhere);
	NEEDS_USER(Who::Unprivileged);
	Idler target(Who::Unprivileged);
	auto r = bash_tab({{"sigusr1", ""}, 1, "", c.settings}, who);
	EXPECT_TRUE(r.alive) << "the shell ended";
	EXPECT_EQ(r.changed, "");
	EXPECT_EQ(count(r.candidates, target.str()), 1);
	EXPECT_EQ(count(r.candidates, std::to_string(getpid())), who == Who::Unprivileged && privileged() ? 0 : 1);
	for (auto &c : r.candidates)
		EXPECT_EQ(c.find_first_not_of("0123456789"), std::string::npos) << c;
	auto sorted = r.candidates;
	std::sort(sorted.begin(), sorted.end());
	EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a candidate twice";
}

INSTANTIATE_TEST_SUITE_P(Cases, BashSettings,
	testing::Combine(both_users, testing::Values(
		SettingCase{"Plain", ""},
		SettingCase{"BashCompletionLoaded", "source /usr/share/bash-completion/bash_completion"},
		SettingCase{"Errexit", "set -e"},
		SettingCase{"Nounset", "set -u"},
		SettingCase{"Noglob", "set -f"},
		SettingCase{"Posix", "set -o posix"},
		SettingCase{"Failglob", "shopt -s failglob"},
		SettingCase{"Nullglob", "shopt -s nullglob"},
		SettingCase{"Nocaseglob", "shopt -s nocaseglob"},
		SettingCase{"Extglob", "shopt -s extglob"},
		SettingCase{"Dotglob", "shopt -s dotglob"},
		SettingCase{"IfsColon", "IFS=:"},
		SettingCase{"IfsNewline", "IFS=$'\\n'"},
		SettingCase{"Globignore", "GLOBIGNORE='/proc/[0-9]*'"},
		SettingCase{"GlobignoreWithoutDotglob", "GLOBIGNORE='/proc/[0-9]*'; shopt -u dotglob"},
		SettingCase{"GlobignoreSetButEmpty", "GLOBIGNORE="},
		SettingCase{"GlobignoreReadOnly", "GLOBIGNORE='/proc/[0-9]*'; readonly GLOBIGNORE"},
		SettingCase{"GlobignoreReadOnlyUnset", "readonly GLOBIGNORE"},
		SettingCase{"GlobignoreExported", "export GLOBIGNORE='/proc/[0-9]*'"},
		SettingCase{"GlobignoreWithAttributes", "declare -xlt GLOBIGNORE='/proc/[0-9]*'"},
		SettingCase{"GlobignoreArray", "GLOBIGNORE=('/proc/[0-9]*' x)"},
		SettingCase{"GlobignoreInheritedByLocals", "shopt -s localvar_inherit; export GLOBIGNORE='/proc/[0-9]*'"},
		SettingCase{"EverythingAtOnce",
			"set -euf -o posix; shopt -s failglob nullglob nocaseglob extglob dotglob; IFS=:; GLOBIGNORE='*'"},
		SettingCase{"EverythingAtOnceGlobignoreReadOnly",
			"set -euf -o posix; shopt -s failglob nullglob nocaseglob extglob dotglob; IFS=:; readonly GLOBIGNORE='*'"})),
	[](const testing::TestParamInfo<std::tuple<Who, SettingCase>> &info) {
		return user_name(std::get<0>(info.param)) + std::get<1>(info.param).name;
	});

// Digits that begin no pid (none has eight digits) leave the glob of /proc
// without a match, which failglob makes an error and nullglob an empty list.
class BashNoMatch : public testing::TestWithParam<std::tuple<Who, SettingCase>> {};

TEST_P(BashNoMatch, OffersNothingAndLeavesTheShellAsItWas)
{
	auto [who, c] = GetParam();
	NEEDS_USER(who);
	auto r = bash_tab({{"sigusr1", "99999999"}, 1, "99999999", c.settings}, who);
	EXPECT_TRUE(r.alive) << "the shell ended";
	EXPECT_EQ(r.changed, "");
	EXPECT_EQ(r.candidates, std::vector<std::string>{});
	EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, BashNoMatch,
	testing::Combine(both_users, testing::Values(
		SettingCase{"Plain", ""},
		SettingCase{"Failglob", "shopt -s failglob"},
		SettingCase{"Nullglob", "shopt -s nullglob"},
		SettingCase{"FailglobAndNullglob", "shopt -s failglob nullglob"},
		SettingCase{"FailglobUnderErrexit", "set -e; shopt -s failglob"},
		SettingCase{"GlobignoreReadOnlyUnderErrexit", "set -e; shopt -s failglob; readonly GLOBIGNORE='/proc/*'"})),
	[](const testing::TestParamInfo<std::tuple<Who, SettingCase>> &info) {
		return user_name(std::get<0>(info.param)) + std::get<1>(info.param).name;
	});

// Where the cursor stands in the line decides what is completed: `cur` is
// the text before the cursor, `word` the whole word. A "P" in a word stands
// for the target's pid, a "Q" for all of it but its last digit, an "R" for
// all of it but its first.
struct LineCase {
	std::string name;
	std::vector<std::string> words;
	int cword;
	std::string cur;
	bool offered;
};
void PrintTo(const LineCase &c, std::ostream *os) { *os << c.name; }

std::string fill(std::string s, const Idler &target)
{
	auto q = target.str().substr(0, target.str().size() - 1), r = target.str().substr(1);
	for (auto at = s.find_first_of("PQR"); at != std::string::npos; at = s.find_first_of("PQR"))
		s.replace(at, 1, s[at] == 'P' ? target.str() : s[at] == 'Q' ? q : r);
	return s;
}

class BashLine : public testing::TestWithParam<LineCase> {};

TEST_P(BashLine, CompletesTheFirstOperandUpToTheCursorOnly)
{
	Idler target;
	auto &c = GetParam();
	std::vector<std::string> words;
	for (auto &w : c.words)
		words.push_back(fill(w, target));
	auto cur = fill(c.cur, target);
	auto r = bash_tab({words, c.cword, cur, ""});
	EXPECT_TRUE(r.alive);
	// Past the first operand, or where no pid can start so, nothing at all.
	if (c.cword != 1 || cur.find_first_not_of("0123456789") != std::string::npos) {
		EXPECT_EQ(r.candidates, std::vector<std::string>{});
	}
	EXPECT_EQ(count(r.candidates, target.str()), c.offered ? 1 : 0);
	for (auto &candidate : r.candidates)
		EXPECT_EQ(candidate.rfind(cur, 0), 0U) << candidate << " does not start with " << cur;
}

INSTANTIATE_TEST_SUITE_P(Cases, BashLine,
	testing::Values(
		LineCase{"WholePid", {"sigusr1", "P"}, 1, "P", true},
		LineCase{"Prefix", {"sigusr1", "Q"}, 1, "Q", true},
		LineCase{"MidWord", {"sigusr1", "Q9x"}, 1, "Q", true},
		LineCase{"NoSuchPrefix", {"sigusr1", "Px"}, 1, "Px", false},
		LineCase{"NotANumber", {"sigusr1", "-"}, 1, "-", false},
		LineCase{"InsideThePid", {"sigusr1", "R"}, 1, "R", false},
		LineCase{"SecondOperand", {"sigusr1", "P", ""}, 2, "", false},
		LineCase{"SecondOperandPrefix", {"sigusr1", "P", "Q"}, 2, "Q", false}),
	[](const testing::TestParamInfo<LineCase> &info) { return info.param.name; });

TEST(Bash, IsRegisteredForTheCommandWithoutFileNames)
{
	auto out = shell({"bash", "--norc", "--noprofile", "-c",
		"source " + single_quoted(prefix().bash + "/sigusr1") + "; complete -p sigusr1"}).out;
	EXPECT_EQ(out, "complete -F _sigusr1 sigusr1\n");
}

// Each file the cases are told of, named by a variable set but empty: the
// program refuses it, naming it, and runs no shell on another file.
struct ToldCase {
	const char *name;
	std::string variable;
};
void PrintTo(const ToldCase &c, std::ostream *os) { *os << c.name; }

class Told : public testing::TestWithParam<ToldCase> {};

TEST_P(Told, RefusesAnEmptyValue)
{
	const std::string &variable = GetParam().variable;
	Outcome o = run({"completion_test", "--gtest_filter=Bash.IsRegisteredForTheCommandWithoutFileNames"},
		[&](std::vector<std::string> &) { setenv(variable.c_str(), "", 1); }, "/proc/self/exe");
	EXPECT_EQ(o.status, "exit 2") << o.out << o.err;
	EXPECT_NE(o.err.find(variable + " is set but empty: give it a value, or unset it\n"), std::string::npos) << o.err;
	EXPECT_EQ(o.out.find("[       OK ]"), std::string::npos) << o.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, Told,
	testing::Values(ToldCase{"UnderTest", "SIGUSR1_UNDER_TEST"}, ToldCase{"Bash", "SIGUSR1_BASH_COMPLETION"},
		ToldCase{"Zsh", "SIGUSR1_ZSH_COMPLETION"}, ToldCase{"Fish", "SIGUSR1_FISH_COMPLETION"},
		ToldCase{"Drivers", "SIGUSR1_TEST_DRIVERS"}),
	[](const testing::TestParamInfo<ToldCase> &info) { return std::string(info.param.name); });

// --- zsh and fish ------------------------------------------------------------

// A line typed into zsh or fish; "P", "Q" and "R" as for bash. Either the
// target is listed with its command name, or it is not listed at all. A
// target may be given a name of its own, and then `shown` is how the listing
// must show it.
struct ListCase {
	std::string name;
	std::string typed;
	Who shell;
	Who target;
	bool offered;
	std::string comm = "";
	std::string shown = "";
};
void PrintTo(const ListCase &c, std::ostream *os) { *os << c.name; }

// Anyone may name a process so that its name, written out as it is, sets
// the terminal's title and colour, and breaks the line.
const std::string hostile_name = "x\x1b]0;T\x07\x1b[31mR\n\t";
const std::string hostile_shown = "x\\033]0;T\\007\\033[31mR\\012\\011";

std::string strip_terminal(const std::string &s)
{
	static const std::regex escape("\x1b\\[[0-9;?]*[A-Za-z]|\x07"), cr("\r");
	return std::regex_replace(std::regex_replace(s, escape, ""), cr, "\n");
}

std::string regex_quoted(const std::string &s)
{
	static const std::regex special(R"([\\^$.|?*+()\[\]{}])");
	return std::regex_replace(s, special, "\\$&");
}

bool have(const std::string &program)
{
	return system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Why zsh, which the cases run on a pseudo-terminal, cannot have one here
// (a chroot may have no /dev/pts), or nothing.
std::string no_terminal()
{
	static const std::string why = []() -> std::string {
		int master = posix_openpt(O_RDWR | O_NOCTTY);
		if (master < 0)
			return std::string("no pseudo-terminal here (posix_openpt: ") + strerror(errno) + ")";
		std::string said;
		const char *name = grantpt(master) == 0 && unlockpt(master) == 0 ? ptsname(master) : nullptr;
		int slave = name ? open(name, O_RDWR | O_NOCTTY) : -1;
		if (slave < 0)
			said = std::string("no pseudo-terminal here (") + (name ? name : "grantpt") + ": " + strerror(errno) + ")";
		else
			close(slave);
		close(master);
		return said;
	}();
	return why;
}

enum class Shell { Bash, Zsh, Fish };

std::string shell_name(Shell sh) { return sh == Shell::Bash ? "bash" : sh == Shell::Zsh ? "zsh" : "fish"; }

// Why the shell's cases cannot run here, or nothing.
std::string shell_missing(Shell sh)
{
	if (!have(shell_name(sh)))
		return shell_name(sh) + " is not installed";
	return sh == Shell::Zsh ? no_terminal() : "";
}

#define NEEDS_SHELL(sh)                                                        \
	do {                                                                   \
		if (std::string why_ = shell_missing(sh); !why_.empty())       \
			SKIP_CASE(why_, MaySkip::Nowhere);                     \
	} while (0)

// What zsh or fish lists for the line typed: for zsh, what the terminal
// showed below the line (raw holds every byte it got); for fish, the
// candidates as `complete -C` prints them, a pid, a tab and a description
// each.
struct Listed {
	std::string raw, listing, status, err;
	bool echoed = true;   // zsh showed the line typed
};

Listed list(Shell sh, const std::string &typed, Who who = Who::Tests, const std::function<void()> &setup = {},
	int times = 1, const std::string &zsh_settings = "")
{
	auto r = sh == Shell::Zsh
		? shell({"zsh", "-f", prefix().drivers + "/list.zsh", prefix().zsh, typed, str(times), zsh_settings}, who,
			setup)
		: shell({"fish", prefix().drivers + "/list.fish", typed, str(times)}, who, setup);
	Listed l{r.out, r.out, r.status, r.err};
	if (sh == Shell::Fish)
		return l;
	l.listing = strip_terminal(r.out);
	auto at = l.listing.find(typed);
	l.echoed = at != std::string::npos;
	l.listing = l.echoed ? l.listing.substr(at + typed.size()) : "";
	l.listing = l.listing.substr(0, l.listing.find("print END"));
	return l;
}

// What the shell said besides the listing: its standard error, and for zsh
// whatever it wrote on the terminal about the completion's own lines
// ("_sigusr1:12: ..."), where a fault would show.
std::string noise(const Listed &r)
{
	std::string said = r.err;
	for (auto &l : lines(strip_terminal(r.raw)))
		if (l.find("_sigusr1:") != std::string::npos)
			said += l + "\n";
	return said;
}

// The listing's entry for pid and its description.
std::regex entry(Shell sh, const std::string &pid, const std::string &shown)
{
	return std::regex(sh == Shell::Zsh ? "(^|\n)" + pid + " +-- " + regex_quoted(shown) + " *\n"
					   : "(^|\n)" + pid + "\t" + regex_quoted(shown) + "\n");
}

// Whether a listing shows the pid anywhere, whole: not as part of a longer number.
bool lists_pid(const std::string &listing, const std::string &pid)
{
	return std::regex_search(listing, std::regex("(^|[^0-9])" + pid + "([^0-9]|$)"));
}

using ListingCase = std::tuple<Shell, ListCase>;

class Listing : public testing::TestWithParam<ListingCase> {};

TEST_P(Listing, ShowsTheTargetWithItsCommandNameOrNothing)
{
	auto [sh, c] = GetParam();
	NEEDS_SHELL(sh);
	NEEDS_USER(c.target);
	NEEDS_USER(c.shell);
	Idler target(c.target, c.comm);
	auto typed = fill(c.typed, target);
	auto r = list(sh, typed, c.shell);
	ASSERT_EQ(r.status, "exit 0") << r.raw << r.err;
	EXPECT_EQ(noise(r), "");
	ASSERT_TRUE(r.echoed) << r.raw;
	std::string shown = c.comm.empty() ? target.name() : c.shown;
	if (!c.offered) {
		EXPECT_FALSE(lists_pid(r.listing, target.str())) << r.listing;
		EXPECT_EQ(r.listing.find("witness-file"), std::string::npos) << "offered file names:\n" << r.listing;
		return;
	}
	EXPECT_TRUE(std::regex_search(r.listing, entry(sh, target.str(), shown)))
		<< "no " << target.str() << " " << shown << " in:\n" << r.listing;
	if (!c.comm.empty()) {
		// Not one of the name's control bytes reaches the terminal.
		for (const char *raw : {"\x1b]0;T", "\x07", "\x1b[31m", "R\n"})
			EXPECT_EQ(r.raw.find(raw), std::string::npos) << "the terminal got the name's bytes as they are";
	}
}

INSTANTIATE_TEST_SUITE_P(Cases, Listing,
	testing::Combine(testing::Values(Shell::Zsh, Shell::Fish),
		testing::Values(ListCase{"WholePid", "sigusr1 P", Who::Tests, Who::Tests, true},
			ListCase{"Prefix", "sigusr1 Q", Who::Tests, Who::Tests, true},
			ListCase{"OwnAsUser", "sigusr1 Q", Who::Unprivileged, Who::Unprivileged, true},
			ListCase{"InsideThePid", "sigusr1 R", Who::Tests, Who::Tests, false},
			ListCase{"NotANumber", "sigusr1 Qx", Who::Tests, Who::Tests, false},
			ListCase{"AfterTheOperand", "sigusr1 P ", Who::Tests, Who::Tests, false},
			ListCase{"SecondOperand", "sigusr1 P Q", Who::Tests, Who::Tests, false},
			ListCase{"HostileName", "sigusr1 P", Who::Tests, Who::Tests, true, hostile_name, hostile_shown},
			ListCase{"HostileNameOfAnotherUser", "sigusr1 P", Who::Tests, Who::Nobody, true, hostile_name,
				hostile_shown})),
	[](const testing::TestParamInfo<ListingCase> &info) {
		return std::string(std::get<0>(info.param) == Shell::Zsh ? "Zsh" : "Fish") + std::get<1>(info.param).name;
	});

// zsh lists each process on a line of its own, two of one name too, and
// heeds the user's styles for a listing with descriptions: the separator,
// and the pids alone where verbose is off.
struct StyleCase {
	std::string name;
	std::string settings;
	std::string separator;   // empty: the pids alone
};
void PrintTo(const StyleCase &c, std::ostream *os) { *os << c.name; }

class ZshStyles : public testing::TestWithParam<StyleCase> {};

TEST_P(ZshStyles, ShapeTheListing)
{
	auto &c = GetParam();
	NEEDS_SHELL(Shell::Zsh);
	Idler first(Who::Tests, "twin"), second(Who::Tests, "twin");
	auto r = list(Shell::Zsh, "sigusr1 ", Who::Tests, {}, 1, c.settings);
	ASSERT_EQ(r.status, "exit 0") << r.raw << r.err;
	EXPECT_EQ(noise(r), "");
	ASSERT_TRUE(r.echoed) << r.raw;
	for (const Idler *idler : {&first, &second}) {
		std::string pid = str(idler->pid);
		if (c.separator.empty()) {
			EXPECT_TRUE(lists_pid(r.listing, pid)) << r.listing;
			EXPECT_EQ(r.listing.find("twin"), std::string::npos) << r.listing;
			continue;
		}
		EXPECT_TRUE(std::regex_search(r.listing,
			std::regex("(^|\n)" + pid + " +" + regex_quoted(c.separator) + " twin *\n")))
			<< "no " << pid << " " << c.separator << " twin in:\n" << r.listing;
	}
}

INSTANTIATE_TEST_SUITE_P(Cases, ZshStyles,
	testing::Values(StyleCase{"Default", "", "--"},
		StyleCase{"ListSeparator", "zstyle ':completion:*' list-separator '=>'", "=>"},
		StyleCase{"NotVerbose", "zstyle ':completion:*' verbose no", ""}),
	[](const testing::TestParamInfo<StyleCase> &info) { return info.param.name; });


// --- Whose processes are offered -------------------------------------------

// The kernel's rule for who may signal whom: privilege (an effective user ID
// of 0) reaches every process; without it, a process whose real or saved
// user ID is the user's real or effective one. Each comparison is a row of
// its own, with a shell whose real and effective user IDs differ (N the
// real, O the effective, T neither of them).
using Ids = std::array<uid_t, 3>;   // real, effective, saved

constexpr uid_t N = nobody, O = 65533, T = 65532;

struct OwnerCase {
	std::string name;
	Ids shell;   // its saved user ID is its effective one
	Ids target;
	bool offered;
};
void PrintTo(const OwnerCase &c, std::ostream *os) { *os << c.name; }

class Owner : public testing::TestWithParam<std::tuple<Shell, OwnerCase>> {};

TEST_P(Owner, OffersWhatTheUserMaySignal)
{
	auto [sh, c] = GetParam();
	NEEDS_SHELL(sh);
	if (!privileged())
		SKIP_CASE(needs_chosen_ids, MaySkip::WithoutRoot);
	NEEDS_USER(Who::Nobody);
	Idler target(c.target);
	Ids ids = c.shell;
	auto as = [ids] {
		if (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0 ||
		    setresuid(ids[0], ids[1], ids[1]) != 0)
			_exit(125);
	};
	auto typed = target.str().substr(0, target.str().size() - 1);
	bool offered;
	if (sh == Shell::Bash) {
		auto r = bash_tab({{"sigusr1", typed}, 1, typed, ""}, Who::Tests, as);
		ASSERT_TRUE(r.alive) << "the shell ended";
		offered = count(r.candidates, target.str()) == 1;
	} else {
		auto r = list(sh, "sigusr1 " + typed, Who::Tests, as);
		ASSERT_EQ(r.status, "exit 0") << r.raw << r.err;
		EXPECT_EQ(noise(r), "");
		ASSERT_TRUE(r.echoed) << r.raw;
		offered = lists_pid(r.listing, target.str());
	}
	EXPECT_EQ(offered, c.offered);
}

INSTANTIATE_TEST_SUITE_P(Cases, Owner,
	testing::Combine(testing::Values(Shell::Bash, Shell::Zsh, Shell::Fish),
		testing::Values(OwnerCase{"RootOwn", {0, 0, 0}, {0, 0, 0}, true},
			OwnerCase{"RootAnotherUsers", {0, 0, 0}, {N, N, N}, true},
			OwnerCase{"UserOwn", {N, N, N}, {N, N, N}, true},
			OwnerCase{"UserRoots", {N, N, N}, {0, 0, 0}, false},
			// A set-user-ID root program the user started: its /proc folder is root's.
			OwnerCase{"UserSetuidProgramStarted", {N, N, N}, {N, 0, 0}, true},
			OwnerCase{"UserSavedOnly", {N, N, N}, {0, 0, N}, true},
			OwnerCase{"UserEffectiveOnly", {N, N, N}, {0, N, 0}, false},
			OwnerCase{"TargetRealIsUsersReal", {N, O, O}, {N, T, T}, true},
			OwnerCase{"TargetRealIsUsersEffective", {N, O, O}, {O, T, T}, true},
			OwnerCase{"TargetSavedIsUsersReal", {N, O, O}, {T, T, N}, true},
			OwnerCase{"TargetSavedIsUsersEffective", {N, O, O}, {T, T, O}, true},
			OwnerCase{"TargetEffectiveIsUsersReal", {N, O, O}, {T, N, T}, false},
			OwnerCase{"TargetEffectiveIsUsersEffective", {N, O, O}, {T, O, T}, false},
			OwnerCase{"NoIdInCommon", {N, O, O}, {T, T, T}, false},
			// Privilege is the effective user ID's, not the real one's.
			OwnerCase{"RealRootIsNoPrivilege", {0, N, N}, {T, T, T}, false},
			OwnerCase{"RealRootReachesRoots", {0, N, N}, {0, 0, 0}, true},
			OwnerCase{"EffectiveRootIsPrivilege", {N, 0, 0}, {T, T, T}, true},
			// A user ID is matched whole, not as the start of a longer one.
			OwnerCase{"UserIdBeginsTheTargets", {6553, 6553, 6553}, {N, N, N}, false},
			OwnerCase{"TargetsIdBeginsTheUsers", {N, N, N}, {6553, 6553, 6553}, false})),
	[](const testing::TestParamInfo<std::tuple<Shell, OwnerCase>> &info) {
		return shell_name(std::get<0>(info.param)) + std::get<1>(info.param).name;
	});

// --- Matching the typed digits ----------------------------------------------

// Targets at pids chosen so that the typed digits stand at the start of
// some and inside others: only the first are offered, whatever else runs.
const std::vector<pid_t> placed = {120, 312, 1200, 2120};

struct PrefixCase {
	std::string name;
	std::string typed;
	std::vector<pid_t> offered;   // of the placed targets
};
void PrintTo(const PrefixCase &c, std::ostream *os) { *os << c.name; }

class PidPrefix : public testing::TestWithParam<std::tuple<Shell, PrefixCase>> {};

TEST_P(PidPrefix, OffersThePidsThatBeginWithTheDigitsTyped)
{
	auto [sh, c] = GetParam();
	NEEDS_SHELL(sh);
	// Outside one, no pid can be chosen.
	if (!sandboxed)
		SKIP_CASE(why_unsandboxed, MaySkip::Nowhere);
	std::vector<pid_t> targets;
	for (pid_t want : placed) {
		pid_t pid = harness::idler({}, want);
		targets.push_back(pid);
		if (pid != want) {
			for (pid_t t : targets)
				kill_and_wait(t);
			FAIL() << "pid " << want << " is taken in the sandbox";
		}
	}
	std::string listing;
	std::vector<std::string> candidates;
	if (sh == Shell::Bash) {
		auto r = bash_tab({{"sigusr1", c.typed}, 1, c.typed, ""});
		EXPECT_TRUE(r.alive);
		candidates = r.candidates;
		for (auto &candidate : candidates)
			EXPECT_EQ(candidate.rfind(c.typed, 0), 0U) << candidate << " does not begin with " << c.typed;
	} else {
		auto r = list(sh, "sigusr1 " + c.typed);
		EXPECT_EQ(r.status, "exit 0") << r.raw << r.err;
		EXPECT_EQ(noise(r), "");
		listing = r.listing;
	}
	for (pid_t t : targets) {
		bool want = std::count(c.offered.begin(), c.offered.end(), t) > 0;
		bool got = sh == Shell::Bash ? count(candidates, str(t)) == 1 : lists_pid(listing, str(t));
		EXPECT_EQ(got, want) << "pid " << t << " for " << c.typed << ":\n" << listing;
		kill_and_wait(t);
	}
}

INSTANTIATE_TEST_SUITE_P(Cases, PidPrefix,
	testing::Combine(testing::Values(Shell::Bash, Shell::Zsh, Shell::Fish),
		testing::Values(PrefixCase{"Two", "12", {120, 1200}},
			PrefixCase{"EndingInZero", "120", {120, 1200}},
			PrefixCase{"WithAZeroInside", "1200", {1200}},
			PrefixCase{"ZeroAlone", "0", {}},
			PrefixCase{"OneThatEndsOthers", "21", {2120}},
			PrefixCase{"OneDigit", "3", {312}})),
	[](const testing::TestParamInfo<std::tuple<Shell, PrefixCase>> &info) {
		return shell_name(std::get<0>(info.param)) + std::get<1>(info.param).name;
	});

// --- Names shown escaped --------------------------------------------------

// Each class of byte at both of its edges, each the only one of its kind in
// its name: printable ASCII as it is but the backslash, doubled; where the
// user's locale is UTF-8, printable UTF-8 as it is, and control bytes, C1
// controls (alone and as UTF-8), noncharacters, the line and paragraph
// separators, the bidirectional controls and whatever is no part of a valid
// UTF-8 character as \ooo. Where it is not, every byte from 0x80 on as \ooo.
struct NameCase {
	std::string name;
	std::string comm;
	std::string shown;   // where the user's locale is UTF-8
	bool second = false;   // a second name after it, which must be escaped alone
};
void PrintTo(const NameCase &c, std::ostream *os) { *os << c.name; }

// The locales a user may have: C, C.UTF-8, and ISO 8859-1, in which a
// terminal takes every byte from 0x80 to 0x9F for a C1 control; fish reads
// a single-byte locale's text as C.UTF-8 unless told to keep it. A UTF-8
// locale named by LANG alone, or one that is not installed, where the C
// library keeps C; EUC-JP, in which the two bytes of U+00E9 are one
// character too; and LC_ALL read-only in zsh.
struct Locale {
	std::string name;
	std::string lc_all;
	bool utf8;
	bool made = false;         // by localedef, in made_locales()
	bool fish_keeps = false;   // with fish_allow_singlebyte_locale set
	bool lang = false;         // named by LANG, with LC_ALL and LC_CTYPE unset
	std::string zsh_settings = "";
};

const Locale c_locale{"C", "C", false}, utf8_locale{"Utf8", "C.UTF-8", true},
	latin1_locale{"Latin1", "de_DE.ISO-8859-1", false, true},
	latin1_kept{"Latin1KeptByFish", "de_DE.ISO-8859-1", false, true, true},
	utf8_lang{"Utf8ByLang", "C.UTF-8", true, false, false, true},
	missing_utf8_lang{"Utf8NotInstalled", "xx_XX.UTF-8", false, false, false, true},
	utf8_read_only{"Utf8ReadOnly", "C.UTF-8", true, false, false, false, "typeset -r LC_ALL"},
	c_read_only{"CReadOnly", "C", false, false, false, false, "typeset -r LC_ALL"},
	euc_jp{"EucJp", "ja_JP.EUC-JP", false, true};

// The folder that holds ISO 8859-1 and EUC-JP, made once with localedef
// from Debian's locales, where anyone can read it; or why there is none.
const std::pair<std::string, std::string> &made_locales()
{
	static TempDir dir("sigusr1-locale");
	static const std::pair<std::string, std::string> made = []() -> std::pair<std::string, std::string> {
		chmod(dir.path.c_str(), 0755);
		for (const char *source : {"de_DE", "ja_JP"}) {
			if (access(("/usr/share/i18n/locales/" + std::string(source)).c_str(), R_OK) != 0)
				return {"", std::string("the locales package is not installed: localedef needs its ") + source};
		}
		for (const char *locale : {"de_DE.ISO-8859-1", "ja_JP.EUC-JP"}) {
			std::string name(locale), command = "localedef -i " + name.substr(0, name.find('.')) + " -f " +
				name.substr(name.find('.') + 1) + " " + dir.path + "/" + name + " >/dev/null 2>&1";
			if (system(command.c_str()) != 0)
				return {"", "localedef could not make " + name};
		}
		return {dir.path, ""};
	}();
	return made;
}

// A name as it is shown where the user's locale is not UTF-8.
std::string escaped_from_0x80(const std::string &comm)
{
	std::string shown;
	char octal[5];
	for (unsigned char b : comm) {
		if (b == '\\') {
			shown += "\\\\";
		} else if (b >= 0x20 && b < 0x7f) {
			shown += static_cast<char>(b);
		} else {
			snprintf(octal, sizeof octal, "\\%03o", b);
			shown += octal;
		}
	}
	return shown;
}

// A name of every byte from `from` to `to` (at most 15, a name's most), none
// of which may stand as it is: between them and LastControlByte, the cases
// below hold each control byte, DEL and each C1 byte, so that none is left
// out.
NameCase every_byte(const std::string &name, int from, int to)
{
	std::string comm;
	for (int b = from; b <= to; b++)
		comm += static_cast<char>(b);
	return {name, comm, escaped_from_0x80(comm)};
}

class Names : public testing::TestWithParam<std::tuple<Shell, Locale, NameCase>> {};

TEST_P(Names, ShowEveryByteThatCouldActOnATerminalAsOctal)
{
	auto [sh, locale, c] = GetParam();
	NEEDS_SHELL(sh);
	// Outside one, others' pids begin with the digits typed too, and zsh
	// shows a name listed among others in its own notation.
	if (!sandboxed)
		SKIP_CASE(why_unsandboxed, MaySkip::Nowhere);
	std::string folder;
	if (locale.made) {
		auto &[made, why] = made_locales();
		if (made.empty())
			SKIP_CASE(why, MaySkip::Nowhere);
		folder = made;
	}
	Idler first(Who::Tests, c.comm);
	std::optional<Idler> second;
	if (c.second)
		second.emplace(Who::Tests, "z\x02");
	// Each name the only one listed, or the two.
	auto r = list(sh, "sigusr1 " + first.str().substr(0, c.second ? 3 : 4), Who::Tests, [&, locale = locale] {
		if (locale.lang) {
			unsetenv("LC_ALL");
			unsetenv("LC_CTYPE");
			setenv("LANG", locale.lc_all.c_str(), 1);
		} else {
			setenv("LC_ALL", locale.lc_all.c_str(), 1);
		}
		if (!folder.empty())
			setenv("LOCPATH", folder.c_str(), 1);
		if (locale.fish_keeps)
			setenv("fish_allow_singlebyte_locale", "1", 1);
	}, 1, locale.zsh_settings);
	ASSERT_EQ(r.status, "exit 0") << r.raw << r.err;
	EXPECT_EQ(noise(r), "");
	std::string shown = locale.utf8 ? c.shown : escaped_from_0x80(c.comm);
	EXPECT_TRUE(std::regex_search(r.listing, entry(sh, first.str(), shown)))
		<< "no " << first.str() << " " << shown << " in:\n" << r.listing;
	if (second) {
		EXPECT_TRUE(std::regex_search(r.listing, entry(sh, second->str(), "z\\002")))
			<< "no " << second->str() << " z\\002 in:\n" << r.listing;
	}
	if (!locale.utf8) {
		for (unsigned char b : r.raw)
			ASSERT_FALSE(b >= 0x80 && b <= 0x9f) << "the terminal got a C1 control, " << int{b};
	}
}

const auto names = testing::Values(NameCase{"FirstControlByte", "a\x01" "b", "a\\001b"},
	NameCase{"TwoNamesEachAlone", "a\x01" "b", "a\\001b", true},
	NameCase{"LastControlByte", "a\x1f" "b", "a\\037b"},
	NameCase{"Delete", "a\x7f" "b", "a\\177b"},
	NameCase{"NewlineAlone", "a\nb", "a\\012b"},
	NameCase{"TrailingLineFeed", "ab\n", "ab\\012"},
	NameCase{"TrailingLineFeeds", "a\n\n", "a\\012\\012"},
	NameCase{"TabAlone", "a\tb", "a\\011b"},
	NameCase{"CarriageReturn", "a\rb", "a\\015b"},
	NameCase{"ControlByteLast", "ab\x01", "ab\\001"},
	NameCase{"BlankAndTilde", "a b~", "a b~"},
	// A backslash doubled, so that an escape reads one way only.
	NameCase{"Backslash", "a\\b", "a\\\\b"},
	NameCase{"BackslashBeforeDigits", "\\033", "\\\\033"},
	NameCase{"BackslashBesideAnEscape", "\\\x1b", "\\\\\\033"},
	NameCase{"FirstC1Byte", "a\x80" "b", "a\\200b"},
	NameCase{"LastC1Byte", "a\x9f" "b", "a\\237b"},
	NameCase{"FirstC1InUtf8", "a\xc2\x80" "b", "a\\302\\200b"},
	NameCase{"LastC1InUtf8", "a\xc2\x9f" "b", "a\\302\\237b"},
	NameCase{"FirstPrintableAfterC1", "a\xc2\xa0" "b", "a\xc2\xa0" "b"},
	NameCase{"PrintableUtf8", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
	// Read in ISO 8859-1, C4 9B is a letter and CSI.
	NameCase{"CsiInsideUtf8", "\xc4\x9b" "2J\xc4\x9b" "7m", "\xc4\x9b" "2J\xc4\x9b" "7m"},
	NameCase{"LastPrintableCharacter", "a\xf4\x8f\xbf\xbd", "a\xf4\x8f\xbf\xbd"},
	NameCase{"LastCharacterIsANoncharacter", "a\xf4\x8f\xbf\xbf", "a\\364\\217\\277\\277"},
	NameCase{"NoncharacterFFFE", "a\xef\xbf\xbe", "a\\357\\277\\276"},
	NameCase{"NoncharacterOfPlane1", "a\xf0\x9f\xbf\xbe", "a\\360\\237\\277\\276"},
	NameCase{"BeforeTheNoncharacterBlock", "a\xef\xb7\x8f", "a\xef\xb7\x8f"},
	NameCase{"NoncharacterBlockFirst", "a\xef\xb7\x90", "a\\357\\267\\220"},
	NameCase{"NoncharacterBlockLast", "a\xef\xb7\xaf", "a\\357\\267\\257"},
	NameCase{"AfterTheNoncharacterBlock", "a\xef\xb7\xb0", "a\xef\xb7\xb0"},
	NameCase{"BeforeTheLineSeparator", "a\xe2\x80\xa7", "a\xe2\x80\xa7"},
	NameCase{"LineSeparator", "a\xe2\x80\xa8", "a\\342\\200\\250"},
	NameCase{"ParagraphSeparator", "a\xe2\x80\xa9", "a\\342\\200\\251"},
	NameCase{"RightToLeftOverride", "a\xe2\x80\xae" "b", "a\\342\\200\\256b"},
	NameCase{"AfterTheEmbeddings", "a\xe2\x80\xaf", "a\xe2\x80\xaf"},
	NameCase{"BeforeTheIsolates", "a\xe2\x81\xa5", "a\xe2\x81\xa5"},
	NameCase{"FirstIsolate", "a\xe2\x81\xa6", "a\\342\\201\\246"},
	NameCase{"PopDirectionalIsolate", "a\xe2\x81\xa9", "a\\342\\201\\251"},
	// Unicode's format characters: the marks of direction, the zero-width
	// ones, and every other run of them at both ends.
	NameCase{"FormatAfterTheIsolates", "a\xe2\x81\xaa", "a\\342\\201\\252"},
	NameCase{"LastFormatOfTheRun", "a\xe2\x81\xaf", "a\\342\\201\\257"},
	NameCase{"AfterTheFormatRun", "a\xe2\x81\xb0", "a\xe2\x81\xb0"},
	NameCase{"BeforeZeroWidthSpace", "a\xe2\x80\x8a", "a\xe2\x80\x8a"},
	NameCase{"ZeroWidthSpace", "a\xe2\x80\x8b" "b", "a\\342\\200\\213b"},
	NameCase{"ZeroWidthJoiner", "a\xe2\x80\x8d" "b", "a\\342\\200\\215b"},
	NameCase{"LeftToRightMark", "a\xe2\x80\x8e" "b", "a\\342\\200\\216b"},
	NameCase{"RightToLeftMark", "a\xe2\x80\x8f" "b", "a\\342\\200\\217b"},
	NameCase{"AfterTheMarks", "a\xe2\x80\x90", "a\xe2\x80\x90"},
	NameCase{"FirstEmbedding", "a\xe2\x80\xaa", "a\\342\\200\\252"},
	NameCase{"ArabicAndSyriacMarks", "\xdb\x9d\xdc\x8f\xe0\xa2\x90\xe0\xa2\x91\xe0\xa3\xa2",
		"\\333\\235\\334\\217\\340\\242\\220\\340\\242\\221\\340\\243\\242"},
	NameCase{"KaithiNumberSigns", "\xf0\x91\x82\xbd\xf0\x91\x83\x8d",
		"\\360\\221\\202\\275\\360\\221\\203\\215"},
	NameCase{"ShorthandFormatControls", "\xf0\x9b\xb2\xa0\xf0\x9b\xb2\xa3",
		"\\360\\233\\262\\240\\360\\233\\262\\243"},
	NameCase{"MusicalFormatControls", "\xf0\x9d\x85\xb3\xf0\x9d\x85\xba",
		"\\360\\235\\205\\263\\360\\235\\205\\272"},
	NameCase{"ArabicLetterMark", "a\xd8\x9c" "b", "a\\330\\234b"},
	NameCase{"AroundTheArabicLetterMark", "\xd8\x9b\xd8\x9d", "\xd8\x9b\xd8\x9d"},
	NameCase{"WordJoiner", "a\xe2\x81\xa0" "b", "a\\342\\201\\240b"},
	NameCase{"BeforeTheWordJoiner", "a\xe2\x81\x9f", "a\xe2\x81\x9f"},
	NameCase{"InvisiblePlus", "a\xe2\x81\xa4", "a\\342\\201\\244"},
	NameCase{"ByteOrderMark", "a\xef\xbb\xbf" "b", "a\\357\\273\\277b"},
	NameCase{"AroundTheByteOrderMark", "\xef\xbb\xbe\xef\xbc\x80", "\xef\xbb\xbe\xef\xbc\x80"},
	NameCase{"SoftHyphen", "a\xc2\xad" "b", "a\\302\\255b"},
	NameCase{"AroundTheSoftHyphen", "\xc2\xac\xc2\xae", "\xc2\xac\xc2\xae"},
	NameCase{"ArabicNumberSigns", "\xd8\x80\xd8\x85", "\\330\\200\\330\\205"},
	NameCase{"AroundTheArabicNumberSigns", "\xd7\xbf\xd8\x86", "\xd7\xbf\xd8\x86"},
	NameCase{"MongolianVowelSeparator", "a\xe1\xa0\x8e", "a\\341\\240\\216"},
	NameCase{"InterlinearAnnotations", "\xef\xbf\xb9\xef\xbf\xbb", "\\357\\277\\271\\357\\277\\273"},
	NameCase{"AroundTheInterlinearAnnotations", "\xef\xbf\xb8\xef\xbf\xbc", "\xef\xbf\xb8\xef\xbf\xbc"},
	NameCase{"EgyptianFormatControls", "\xf0\x93\x90\xb0\xf0\x93\x90\xbf",
		"\\360\\223\\220\\260\\360\\223\\220\\277"},
	NameCase{"LanguageTag", "a\xf3\xa0\x80\x81", "a\\363\\240\\200\\201"},
	NameCase{"Tags", "\xf3\xa0\x80\xa0\xf3\xa0\x81\xbf", "\\363\\240\\200\\240\\363\\240\\201\\277"},
	NameCase{"AroundTheTags", "\xf3\xa0\x80\x9f\xf3\xa0\x82\x80", "\xf3\xa0\x80\x9f\xf3\xa0\x82\x80"},
	// fish holds these as it holds a byte that is no UTF-8.
	NameCase{"PrivateUseF600ToF6FF", "a\xef\x98\x80\xef\x9b\xbf", "a\xef\x98\x80\xef\x9b\xbf"},
	NameCase{"PrivateUseBesideABadByte", "\xef\x98\x80\x80", "\xef\x98\x80\\200"},
	NameCase{"LoneContinuationBytes", "\xa0\xbf", "\\240\\277"},
	NameCase{"NoLeadBytes", "\xc0\xc1\xf5\xff", "\\300\\301\\365\\377"},
	NameCase{"OverlongTwoByteFromC0", "a\xc0\x80", "a\\300\\200"},
	NameCase{"OverlongTwoByteFromC1", "a\xc1\xbf", "a\\301\\277"},
	NameCase{"OverlongForm", "\xe0\x80\x80", "\\340\\200\\200"},
	NameCase{"OverlongFourByte", "a\xf0\x8f\xbf\xbf", "a\\360\\217\\277\\277"},
	NameCase{"LeadF5", "a\xf5\x80\x80\x80", "a\\365\\200\\200\\200"},
	NameCase{"LeadF7", "a\xf7\xbf\xbf\xbf", "a\\367\\277\\277\\277"},
	NameCase{"Surrogate", "\xed\xa0\x80", "\\355\\240\\200"},
	NameCase{"BeyondTheLastCharacter", "\xf4\x90\x80\x80", "\\364\\220\\200\\200"},
	NameCase{"CutShort", "ab\xe2\x82", "ab\\342\\202"},
	NameCase{"ValidBesideInvalid", "\xc3\xa9\x80", "\xc3\xa9\\200"},
	every_byte("ControlBytesTo15", 1, 15), every_byte("ControlBytesFrom16", 16, 30),
	every_byte("DeleteAndC1BytesTo141", 127, 141), every_byte("C1BytesFrom142", 142, 156),
	every_byte("C1BytesFrom157", 157, 159));

std::string names_name(const testing::TestParamInfo<std::tuple<Shell, Locale, NameCase>> &info)
{
	return std::string(std::get<0>(info.param) == Shell::Zsh ? "Zsh" : "Fish") + std::get<1>(info.param).name +
		std::get<2>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Zsh, Names,
	testing::Combine(testing::Values(Shell::Zsh),
		testing::Values(c_locale, utf8_locale, latin1_locale, utf8_lang, missing_utf8_lang, utf8_read_only, c_read_only,
			euc_jp),
		names),
	names_name);
INSTANTIATE_TEST_SUITE_P(Fish, Names,
	testing::Combine(testing::Values(Shell::Fish),
		testing::Values(c_locale, utf8_locale, latin1_locale, latin1_kept, utf8_lang, missing_utf8_lang, euc_jp),
		names),
	names_name);

// --- The user's session, as it was ------------------------------------------

// What the user may have set that a completion must leave alone: its own
// variables under the names the completion uses inside, the options that
// change how globs and words work, and a trap.
const char *zsh_user_settings = "dir=D pid=P comm=C text=T octal=O i=I b=B n=N k=K c=C low=L high=H u=U utf8=F; "
	"uids=(U) candidates=(X); setopt extendedglob nullglob ksharrays shwordsplit globdots; trap 'print trapped' USR2";
const char *fish_user_settings = "set -g cur C; set -g dirs D; set -g pids P; set -g me M; set -g rule R; "
	"set -g comm C; set -g text T; set -g c C; set -g n N; set -g byte B; set -g pid P; "
	"set -g utf8 F; set -g locale L; set -g plane_end E; set -g entry E; set -g name N; "
	"function __user_trap --on-signal USR2; end";

class Session : public testing::TestWithParam<std::tuple<Shell, Who>> {};

TEST_P(Session, IsLeftAsItWas)
{
	auto [sh, who] = GetParam();
	NEEDS_SHELL(sh);
	NEEDS_USER(Who::Unprivileged);
	Idler target(Who::Unprivileged);
	std::string typed = "sigusr1 " + target.str().substr(0, target.str().size() - 1);
	std::string said;
	if (sh == Shell::Zsh) {
		TempDir state("sigusr1-session");
		chmod(state.path.c_str(), 0777);
		auto r = shell({"zsh", "-f", prefix().drivers + "/session.zsh", prefix().zsh, zsh_user_settings, typed,
			state.path}, who);
		ASSERT_EQ(r.status, "exit 0") << r.out << r.err;
		EXPECT_TRUE(lists_pid(strip_terminal(r.out), target.str())) << strip_terminal(r.out);
		auto read = [&](const char *name) {
			std::ifstream in(state.path + "/" + name);
			return lines(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
		};
		auto before = read("before");
		ASSERT_FALSE(before.empty()) << "no state written";
		said = changed(before, read("after"));
	} else {
		auto r = shell({"fish", "-c",
			std::string(fish_user_settings) + "; source " + single_quoted(prefix().drivers + "/session.fish") +
				" $argv",
			typed, target.str()}, who);
		ASSERT_EQ(r.status, "exit 0") << r.out << r.err;
		EXPECT_EQ(r.err, "");
		const std::string before = "@@before\n", after = "@@after\n";
		auto split = r.out.find(after);
		ASSERT_TRUE(r.out.rfind(before, 0) == 0 && split != std::string::npos) << r.out;
		EXPECT_EQ(r.out.find("@@not offered"), std::string::npos) << "the target was not offered";
		said = changed(lines(r.out.substr(before.size(), split - before.size())),
			lines(r.out.substr(split + after.size())));
	}
	EXPECT_EQ(said, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, Session, testing::Combine(testing::Values(Shell::Zsh, Shell::Fish), both_users),
	[](const testing::TestParamInfo<std::tuple<Shell, Who>> &info) {
		return shell_name(std::get<0>(info.param)) + user_name(std::get<1>(info.param));
	});

// --- All three shells ---------------------------------------------------------

// fish's major version: only from fish 4 on can a completion read a file
// that may be gone without a warning on the terminal.
int fish_major()
{
	static int major = [] {
		auto out = shell({"fish", "--version"}).out;
		auto at = out.find("version ");
		return at == std::string::npos ? 0 : std::atoi(out.c_str() + at + 8);
	}();
	return major;
}

// Processes end between the listing of /proc and the read of their files
// all the time on a busy machine: for root, who reads each name, and for a
// user without privilege, who reads each status too. That must neither end
// a shell running under set -e nor leave a word on the terminal.
class Churn : public testing::TestWithParam<std::tuple<Shell, Who>> {};

TEST_P(Churn, ProcessesEndingWhileTheUserCompletesLeaveNoTrace)
{
	auto [sh, who] = GetParam();
	NEEDS_SHELL(sh);
	// Outside one, every Tab reads all of the host's /proc, however many
	// processes it has.
	if (!sandboxed)
		SKIP_CASE(why_unsandboxed, MaySkip::Nowhere);
	NEEDS_USER(Who::Unprivileged);
	Idler target(Who::Unprivileged);
	std::atomic<bool> stop{false};
	std::thread churn([&stop] {
		while (!stop) {
			pid_t pid = checked_fork();
			if (pid == 0)
				_exit(0);
			wait_for(pid);
		}
	});
	const int tabs = sh == Shell::Zsh ? 50 : 200;
	if (sh == Shell::Bash) {
		auto r = bash_tab({{"sigusr1", ""}, 1, "", "set -e", tabs}, who);
		stop = true;
		churn.join();
		EXPECT_TRUE(r.alive) << "the shell ended";
		// Each Tab starts the candidates anew.
		EXPECT_EQ(count(r.candidates, target.str()), 1);
		EXPECT_EQ(r.err, "");
		return;
	}
	auto r = list(sh, "sigusr1 ", who, {}, tabs);
	stop = true;
	churn.join();
	ASSERT_EQ(r.status, "exit 0") << r.raw << r.err;
	if (sh == Shell::Zsh) {
		EXPECT_TRUE(lists_pid(r.listing, target.str())) << r.listing;
		EXPECT_EQ(noise(r), "");
		return;
	}
	EXPECT_EQ(count(lines(r.listing), target.str() + "\t" + target.name()), tabs);
	if (fish_major() >= 4) {
		EXPECT_EQ(r.err, "");
		return;
	}
	// fish 3 warns of a failed redirection whatever stderr is: a process
	// that ends between the check and the read still draws one, now and
	// then; without the check, nearly every completion would.
	auto warnings = std::count(r.err.begin(), r.err.end(), '\n');
	EXPECT_LE(warnings, 10) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, Churn,
	testing::Combine(testing::Values(Shell::Bash, Shell::Zsh, Shell::Fish), both_users),
	[](const testing::TestParamInfo<std::tuple<Shell, Who>> &info) {
		return shell_name(std::get<0>(info.param)) + user_name(std::get<1>(info.param));
	});

// In the child: a mount namespace of its own (inside a user namespace, as
// root there, where the tests have no privilege) with a tmpfs on /proc,
// each entry a folder with a status file (null: neither status nor comm, as
// a process that ended after /proc was listed) and a comm file "fake-ENTRY".
void fake_proc(const std::vector<std::pair<std::string, const char *>> &entries)
{
	if (auto why = unshare_keeping_ids(CLONE_NEWNS); !why.empty()) {
		fprintf(stderr, "%s\n", why.c_str());
		_exit(124);
	}
	if (auto why = private_proc(); !why.empty()) {
		fprintf(stderr, "%s\n", why.c_str());
		_exit(124);
	}
	if (mount("tmpfs", "/proc", "tmpfs", 0, nullptr) != 0)
		_exit(124);
	for (auto &[entry, status] : entries) {
		std::string dir = "/proc/" + entry;
		mkdir(dir.c_str(), 0755);
		if (status) {
			std::ofstream(dir + "/status") << status;
			std::ofstream(dir + "/comm") << "fake-" << entry << "\n";
		}
		chmod(dir.c_str(), 0555);
	}
}

// A status file as Linux writes it, Uid: its ninth line, with one user ID
// in all four places.
std::string kernel_status(const std::string &uid)
{
	return "Name:\tfake\nUmask:\t0022\nState:\tS (sleeping)\nTgid:\t9\nNgid:\t0\nPid:\t9\nPPid:\t1\n"
	       "TracerPid:\t0\nUid:\t" + uid + "\t" + uid + "\t" + uid + "\t" + uid + "\nGid:\t0\t0\t0\t0\n";
}

// A fake /proc's pids made processes started at them, as the given users,
// for as long as this lives, so that what its status files say is what the
// kernel would answer too. Outside the sandbox no pid can be chosen: none
// is placed.
struct Placed {
	std::vector<pid_t> pids;
	std::string why;   // a pid was taken
	explicit Placed(const std::vector<std::pair<pid_t, Who>> &at)
	{
		if (!sandboxed)
			return;
		for (auto &[want, who] : at) {
			pids.push_back(harness::idler([who = who] { become(who); }, want));
			if (pids.back() != want) {
				why = "pid " + str(want) + " is taken in the sandbox";
				return;
			}
		}
	}
	~Placed()
	{
		for (pid_t pid : pids)
			kill_and_wait(pid);
	}
	Placed(const Placed &) = delete;
	Placed &operator=(const Placed &) = delete;
};

// Entries that only look like processes beside one that is.
void fake_numeric_proc()
{
	static const std::string status = kernel_status(str(geteuid()));
	fake_proc({{"4242", status.c_str()}, {"4243", nullptr}, {"1x", status.c_str()}, {"12abc", status.c_str()},
		{"1.5", status.c_str()}, {"self", status.c_str()}});
}

class FakeProc : public testing::TestWithParam<Shell> {};

TEST_P(FakeProc, OnlyNumericEntriesAreProcesses)
{
	Shell sh = GetParam();
	NEEDS_SHELL(sh);
	// Root reads no status; fish's cases place nothing.
	if (!sandboxed && sh != Shell::Fish && !privileged())
		SKIP_CASE(why_unsandboxed, MaySkip::Nowhere);
	Placed placed({{4242, Who::Tests}});
	if (!placed.why.empty())
		FAIL() << placed.why;
	if (sh == Shell::Bash) {
		auto r = bash_tab({{"sigusr1", ""}, 1, "", ""}, Who::Tests, fake_numeric_proc);
		if (r.status == "exit 124")
			SKIP_CASE("no mount namespace of its own: " + r.err, MaySkip::Nowhere);
		ASSERT_EQ(r.status, "exit 0") << r.err;
		EXPECT_EQ(r.candidates,
			(privileged() ? std::vector<std::string>{"4242", "4243"} : std::vector<std::string>{"4242"}));
		return;
	}
	auto r = list(sh, "sigusr1 ", Who::Tests, fake_numeric_proc);
	if (r.status == "exit 124")
		SKIP_CASE("no mount namespace of its own: " + r.err, MaySkip::Nowhere);
	ASSERT_EQ(r.status, "exit 0") << r.raw << r.err;
	EXPECT_EQ(noise(r), "");
	ASSERT_TRUE(r.echoed) << r.raw;
	// Root reads no status: a process gone by then is offered, with no name,
	// and nothing of the name before it.
	if (sh == Shell::Fish) {
		EXPECT_EQ(r.listing, privileged() ? "4242\tfake-4242\n4243\n" : "4242\tfake-4242\n");
		return;
	}
	EXPECT_TRUE(std::regex_search(r.listing, entry(Shell::Zsh, "4242", "fake-4242"))) << r.listing;
	EXPECT_EQ(r.listing.find("fake-4242"), r.listing.rfind("fake-4242")) << r.listing;
	EXPECT_EQ(lists_pid(r.listing, "4243"), privileged()) << r.listing;
	for (const char *entry : {"1x", "12abc", "1.5", "self"})
		EXPECT_EQ(r.listing.find(entry), std::string::npos) << r.listing;
}

INSTANTIATE_TEST_SUITE_P(Cases, FakeProc, testing::Values(Shell::Bash, Shell::Zsh, Shell::Fish),
	[](const testing::TestParamInfo<Shell> &info) { return shell_name(info.param); });

// For a user without privilege, whose shell reads each process's Uid: line:
// a process that ended after /proc was listed (after one the user may
// signal, so that nothing read for that one carries over), Uid: where
// another kernel might put it, a user ID that begins with the user's, which
// is root's process where the tests are root's, and Uid: as far into the
// file as the kernel can put it (the longest name escaped, the longest
// state, the widest numbers), with the user's ID saved. The shell's own
// entry, which each shell reads, is the user's too.
void fake_proc_as_user()
{
	static const std::string user = str(privileged() ? nobody : geteuid()),
		own = kernel_status(user), longer = kernel_status(user + "1"),
		reordered = "Uid:\t" + user + "\t" + user + "\t" + user + "\t" + user + "\nName:\tfake\nPid:\t9\n",
		far = "Name:\t" + std::string(126, '\\') + "\nUmask:\t0022\nState:\tt (tracing stop)\nTgid:\t4194304\n"
		      "Ngid:\t4194304\nPid:\t4194304\nPPid:\t4194304\nTracerPid:\t4194304\n"
		      "Uid:\t4294967294\t4294967294\t" + user + "\t4294967294\nGid:\t0\t0\t0\t0\n" + std::string(2000, 'x');
	fake_proc({{"4242", own.c_str()}, {"4243", nullptr}, {"4244", reordered.c_str()}, {"4245", longer.c_str()},
		{"4246", far.c_str()}, {"self", own.c_str()}});
}

class FakeProcAsUser : public testing::TestWithParam<Shell> {};

TEST_P(FakeProcAsUser, OffersWhatTheUserMaySignalAndSaysNothingOfTheRest)
{
	Shell sh = GetParam();
	NEEDS_SHELL(sh);
	NEEDS_USER(Who::Unprivileged);
	std::vector<std::pair<pid_t, Who>> at = {{4242, Who::Unprivileged}, {4244, Who::Unprivileged},
		{4246, Who::Unprivileged}};
	if (privileged())
		at.push_back({4245, Who::Tests});
	if (!sandboxed && sh != Shell::Fish)
		SKIP_CASE(why_unsandboxed, MaySkip::Nowhere);
	Placed placed(at);
	if (!placed.why.empty())
		FAIL() << placed.why;
	if (sh == Shell::Bash) {
		auto r = bash_tab({{"sigusr1", "4"}, 1, "4", "set -e"}, Who::Unprivileged, fake_proc_as_user);
		if (r.status == "exit 124")
			SKIP_CASE("no mount namespace of its own: " + r.err, MaySkip::Nowhere);
		EXPECT_EQ(r.status, "exit 0") << r.err;
		EXPECT_TRUE(r.alive) << "the shell ended";
		EXPECT_EQ(r.candidates, (std::vector<std::string>{"4242", "4244", "4246"}));
		EXPECT_EQ(r.err, "");
		return;
	}
	auto r = list(sh, "sigusr1 4", Who::Unprivileged, fake_proc_as_user);
	if (r.status == "exit 124")
		SKIP_CASE("no mount namespace of its own: " + r.err, MaySkip::Nowhere);
	ASSERT_EQ(r.status, "exit 0") << r.raw << r.err;
	EXPECT_EQ(noise(r), "");
	ASSERT_TRUE(r.echoed) << r.raw;
	EXPECT_EQ(r.err, "");
	if (sh == Shell::Fish) {
		EXPECT_EQ(r.listing, "4242\tfake-4242\n4244\tfake-4244\n4246\tfake-4246\n");
		return;
	}
	for (const char *pid : {"4242", "4244", "4246"})
		EXPECT_TRUE(std::regex_search(r.listing, entry(Shell::Zsh, pid, std::string("fake-") + pid))) << r.listing;
	for (const char *pid : {"4243", "4245"})
		EXPECT_EQ(r.listing.find(pid), std::string::npos) << r.listing;
	EXPECT_EQ(r.listing.find("no such"), std::string::npos) << r.listing;
}

INSTANTIATE_TEST_SUITE_P(Cases, FakeProcAsUser, testing::Values(Shell::Bash, Shell::Zsh, Shell::Fish),
	[](const testing::TestParamInfo<Shell> &info) { return shell_name(info.param); });

} // namespace

int main(int argc, char **argv)
{
	harness::init(argc, argv);
	// The shells read /proc: the sandbox is no use without one of its own.
	why_unsandboxed = continue_in_sandbox(true);
	testing::UnitTest::GetInstance()->listeners().Append(new harness::Reaper);
	sandboxed = why_unsandboxed.empty();
	return harness::outcome(RUN_ALL_TESTS());
}
