// Runs the completion files for sigusr1 in the real shells, as each shell
// calls them, against processes these tests start themselves. Nothing here
// sends a signal but SIGKILL to the tests' own processes.
#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uid_t nobody = 65534;
const std::string target_name = "sigusr1-target";

void become_nobody()
{
	if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
		_exit(125);
}

enum class Run { AsRoot, AsNobody, AsSetuidRootStartedByNobody };

// A process named sigusr1-target that waits until the test kills it.
struct Idler {
	pid_t pid;
	explicit Idler(Run as = Run::AsRoot)
	{
		pid = fork();
		if (pid == 0) {
			prctl(PR_SET_NAME, target_name.c_str());
			if (as == Run::AsNobody)
				become_nobody();
			// What a set-user-ID root program that nobody ran looks like.
			if (as == Run::AsSetuidRootStartedByNobody && setresuid(nobody, 0, 0) != 0)
				_exit(125);
			for (;;)
				pause();
		}
	}
	~Idler()
	{
		kill(pid, SIGKILL);
		waitpid(pid, nullptr, 0);
	}
	Idler(const Idler &) = delete;
	Idler &operator=(const Idler &) = delete;
	std::string str() const { return std::to_string(pid); }
};

// The files laid out under a prefix as an install lays them out, and a
// folder to run the shells in that holds one file, which must never be
// offered.
struct Prefix {
	std::string root, bin, bash, zsh, fish, home, work;
	Prefix()
	{
		char tmpl[] = "/tmp/sigusr1-completion-XXXXXX";
		root = mkdtemp(tmpl);
		bin = root + "/bin";
		bash = root + "/share/bash-completion/completions";
		zsh = root + "/share/zsh/vendor-completions";
		fish = root + "/share/fish/vendor_completions.d";
		home = root + "/home";
		work = root + "/work";
		for (auto &d : {bin, bash, zsh, fish, home, work})
			fs::create_directories(d);
		// Copies, not links: the source tree may lie where nobody cannot read.
		copy(SIGUSR1_PATH, bin + "/sigusr1", fs::perms(0755));
		copy(COMPLETION_DIR "/sigusr1", bash + "/sigusr1", fs::perms(0644));
		copy(COMPLETION_DIR "/_sigusr1", zsh + "/_sigusr1", fs::perms(0644));
		copy(COMPLETION_DIR "/sigusr1.fish", fish + "/sigusr1.fish", fs::perms(0644));
		std::ofstream(work + "/witness-file");
		// Shells run as nobody too, and fish writes to its home.
		for (auto &d : {root, work})
			chmod(d.c_str(), 0755);
		mkdir((home + "/nobody").c_str(), 0700);
		if (chown((home + "/nobody").c_str(), nobody, nobody) != 0 && geteuid() == 0)
			abort();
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

struct Output {
	std::string out, status;
};

// Runs argv in the prefix's work folder with the prefix's bin first on PATH,
// and returns what it printed on standard output.
Output shell(const std::vector<std::string> &argv, bool as_nobody = false)
{
	// Laid out here, not first in the child, which would leave it behind.
	const Prefix &p = prefix();
	int out[2];
	if (pipe(out) != 0)
		abort();
	pid_t pid = fork();
	if (pid == 0) {
		dup2(out[1], STDOUT_FILENO);
		close(out[0]);
		close(out[1]);
		if (chdir(p.work.c_str()) != 0)
			_exit(126);
		setenv("HOME", (p.home + (as_nobody ? "/nobody" : "")).c_str(), 1);
		setenv("PATH", (p.bin + ":/usr/bin:/bin").c_str(), 1);
		setenv("XDG_DATA_DIRS", (p.root + "/share").c_str(), 1);
		unsetenv("XDG_CONFIG_HOME");
		unsetenv("XDG_DATA_HOME");
		if (as_nobody)
			become_nobody();
		std::vector<char *> v;
		for (auto &a : argv)
			v.push_back(const_cast<char *>(a.c_str()));
		v.push_back(nullptr);
		execvp(v[0], v.data());
		_exit(127);
	}
	close(out[1]);
	Output o;
	char buf[4096];
	ssize_t n;
	while ((n = read(out[0], buf, sizeof buf)) > 0)
		o.out.append(buf, static_cast<size_t>(n));
	close(out[0]);
	int status;
	waitpid(pid, &status, 0);
	o.status = WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
				     : "status " + std::to_string(status);
	return o;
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

std::string single_quoted(const std::string &s) { return "'" + s + "'"; }

// --- bash ------------------------------------------------------------------

// A Tab on `words`, the cursor in word number cword just after the text
// `cur`, as bash calls a completion function: COMP_* set, and the command,
// the word up to the cursor and the word before it as arguments. `settings`
// run first, as the user's start-up files would. Prints the candidates, then
// the shell's settings if the completion changed them, then "alive" if the
// shell is still there. `tabs` presses Tab that many times.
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
};

BashResult bash_tab(const Tab &t, bool as_nobody = false)
{
	std::string line, words;
	size_t point = 0;
	for (size_t i = 0; i < t.words.size(); i++) {
		if (i > 0)
			line += ' ';
		if (static_cast<int>(i) == t.cword)
			point = line.size() + t.cur.size();
		line += t.words[i];
		words += single_quoted(t.words[i]) + ' ';
	}
	std::string prev = t.cword > 0 ? t.words[static_cast<size_t>(t.cword) - 1] : "";
	std::string program = t.settings + "\n" +
		"source " + single_quoted(prefix().bash + "/sigusr1") + "\n" +
		"COMPREPLY=() __before= __after= __tab=\n"
		"COMP_WORDS=(" + words + ") COMP_CWORD=" + std::to_string(t.cword) +
		" COMP_LINE=" + single_quoted(line) + " COMP_POINT=" + std::to_string(point) +
		" COMP_TYPE=9 COMP_KEY=9\n"
		"__before=$(set +o; shopt -p; declare -p IFS; declare -p GLOBIGNORE 2>/dev/null || echo GLOBIGNORE unset; compgen -v)\n"
		"for ((__tab = 0; __tab < " + std::to_string(t.tabs) + "; __tab++)); do _sigusr1 sigusr1 " +
		single_quoted(t.cur) + " " + single_quoted(prev) + "; done\n"
		"__after=$(set +o; shopt -p; declare -p IFS; declare -p GLOBIGNORE 2>/dev/null || echo GLOBIGNORE unset; compgen -v)\n"
		"printf '%s\\n' \"${COMPREPLY[@]}\"\n"
		"[[ $__before == \"$__after\" ]] || printf '@@before\\n%s\\n@@after\\n%s\\n' \"$__before\" \"$__after\"\n"
		"echo @@alive\n";
	auto out = shell({"bash", "--norc", "--noprofile", "-c", program}, as_nobody).out;
	BashResult r;
	auto at = out.find("@@before\n");
	if (at != std::string::npos) {
		// Only what differs: the lines before that are not after, and after that were not before.
		auto split = out.find("@@after\n", at);
		auto before = lines(out.substr(at, split - at)), after = lines(out.substr(split, out.find("@@alive") - split));
		for (auto &l : before)
			if (count(after, l) == 0)
				r.changed += "- " + l + "\n";
		for (auto &l : after)
			if (count(before, l) == 0)
				r.changed += "+ " + l + "\n";
	}
	r.alive = out.find("@@alive\n") != std::string::npos;
	for (auto &l : lines(out.substr(0, std::min(at, out.find("@@alive")))))
		r.candidates.push_back(l);
	return r;
}

struct SettingCase {
	std::string name;
	std::string settings;
};
void PrintTo(const SettingCase &c, std::ostream *os) { *os << c.name; }

class BashSettings : public testing::TestWithParam<SettingCase> {};

TEST_P(BashSettings, OffersTheTargetAndLeavesTheShellAsItWas)
{
	const std::string bash_completion = "/usr/share/bash-completion/bash_completion";
	if (GetParam().settings.find(bash_completion) != std::string::npos && access(bash_completion.c_str(), R_OK) != 0)
		GTEST_SKIP() << "the bash-completion package is not installed";
	Idler target;
	auto r = bash_tab({{"sigusr1", ""}, 1, "", GetParam().settings});
	EXPECT_TRUE(r.alive) << "the shell ended";
	EXPECT_EQ(r.changed, "");
	EXPECT_EQ(count(r.candidates, target.str()), 1);
	EXPECT_EQ(count(r.candidates, std::to_string(getpid())), 1);
	for (auto &c : r.candidates)
		EXPECT_EQ(c.find_first_not_of("0123456789"), std::string::npos) << c;
	auto sorted = r.candidates;
	std::sort(sorted.begin(), sorted.end());
	EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a candidate twice";
}

INSTANTIATE_TEST_SUITE_P(Cases, BashSettings,
	testing::Values(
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
		SettingCase{"EverythingAtOnce",
			"set -euf -o posix; shopt -s failglob nullglob nocaseglob extglob dotglob; IFS=:; GLOBIGNORE='*'"}),
	[](const testing::TestParamInfo<SettingCase> &info) { return info.param.name; });

// Processes end between the listing of /proc and the read of their status
// all the time on a busy machine; under set -e that must not end the shell.
TEST(BashChurn, ProcessesEndingWhileCompletingLeaveTheShellRunning)
{
	std::atomic<bool> stop{false};
	std::thread churn([&stop] {
		while (!stop) {
			pid_t pid = fork();
			if (pid == 0)
				_exit(0);
			waitpid(pid, nullptr, 0);
		}
	});
	Idler target;
	auto r = bash_tab({{"sigusr1", ""}, 1, "", "set -e", 300});
	stop = true;
	churn.join();
	EXPECT_TRUE(r.alive) << "the shell ended";
	EXPECT_EQ(count(r.candidates, target.str()), 1);
}

// Where the cursor stands in the line decides what is completed: `cur` is
// the text before the cursor, `word` the whole word. A "P" in a word stands
// for the target's pid, a "Q" for all of it but its last digit.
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
	auto q = target.str().substr(0, target.str().size() - 1);
	for (auto at = s.find_first_of("PQ"); at != std::string::npos; at = s.find_first_of("PQ"))
		s.replace(at, 1, s[at] == 'P' ? target.str() : q);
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
	if (!c.offered) {
		EXPECT_EQ(r.candidates, std::vector<std::string>{});
		return;
	}
	EXPECT_EQ(count(r.candidates, target.str()), 1);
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
		LineCase{"SecondOperand", {"sigusr1", "P", ""}, 2, "", false},
		LineCase{"SecondOperandPrefix", {"sigusr1", "P", "Q"}, 2, "Q", false}),
	[](const testing::TestParamInfo<LineCase> &info) { return info.param.name; });

// Whose processes are offered follows the kernel's rule for who may signal
// whom: privilege reaches every process, a user without it those whose real
// or saved user ID is the user's.
struct OwnerCase {
	std::string name;
	bool bash_as_nobody;
	Run target;
	bool offered;
};
void PrintTo(const OwnerCase &c, std::ostream *os) { *os << c.name; }

class BashOwner : public testing::TestWithParam<OwnerCase> {};

TEST_P(BashOwner, OffersWhatTheUserMaySignal)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root to start processes as another user";
	Idler target(GetParam().target);
	auto r = bash_tab({{"sigusr1", ""}, 1, "", ""}, GetParam().bash_as_nobody);
	EXPECT_TRUE(r.alive);
	EXPECT_EQ(count(r.candidates, target.str()), GetParam().offered ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, BashOwner,
	testing::Values(
		OwnerCase{"RootOwn", false, Run::AsRoot, true},
		OwnerCase{"RootAnotherUsers", false, Run::AsNobody, true},
		OwnerCase{"UserOwn", true, Run::AsNobody, true},
		OwnerCase{"UserRoots", true, Run::AsRoot, false},
		// Its real user ID is the user's, though its /proc folder is root's.
		OwnerCase{"UserSetuidProgramStarted", true, Run::AsSetuidRootStartedByNobody, true}),
	[](const testing::TestParamInfo<OwnerCase> &info) { return info.param.name; });

TEST(Bash, IsRegisteredForTheCommandWithoutFileNames)
{
	auto out = shell({"bash", "--norc", "--noprofile", "-c",
		"source " + single_quoted(prefix().bash + "/sigusr1") + "; complete -p sigusr1"}).out;
	EXPECT_EQ(out, "complete -F _sigusr1 sigusr1\n");
}

// --- zsh and fish ------------------------------------------------------------

// A line typed into zsh or fish; "P" and "Q" as for bash. Either the target
// is listed with its command name, or nothing at all is.
struct ListCase {
	std::string name;
	std::string typed;
	bool as_nobody;
	Run target;
	bool offered;
};
void PrintTo(const ListCase &c, std::ostream *os) { *os << c.name; }

std::string strip_terminal(const std::string &s)
{
	static const std::regex escape("\x1b\\[[0-9;?]*[A-Za-z]|\x07"), cr("\r");
	return std::regex_replace(std::regex_replace(s, escape, ""), cr, "\n");
}

void expect_listing(const std::string &listing, const std::regex &entry, const ListCase &c, const Idler &target)
{
	if (c.offered) {
		EXPECT_TRUE(std::regex_search(listing, entry)) << "no " << target.str() << " " << target_name << " in:\n"
							       << listing;
		return;
	}
	EXPECT_FALSE(std::regex_search(listing, std::regex(target.str()))) << listing;
	EXPECT_EQ(listing.find("witness-file"), std::string::npos) << "offered file names:\n" << listing;
}

bool have(const std::string &program)
{
	return system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Drives an interactive zsh on a pseudo-terminal: loads compinit with the
// prefix's folder on fpath, types the line, lists the choices (what Tab
// lists when there are several), and prints what the terminal showed from
// the line typed to the end of the listing.
const char *zsh_driver = R"(
zmodload zsh/zpty || exit 2
zpty z zsh -f -i
zpty -w z "fpath=($1 \$fpath); autoload -Uz compinit; compinit -u -D; bindkey -e; bindkey '^D' list-choices; LISTMAX=100000; LINES=100000; print RE\ADY"
zpty -r z out '*READY*'
zpty -w -n z "$2"$'\C-d'
zpty -w z $'\C-u'"print EN\\D"
zpty -r z out '*END*'
print -r -- "$out"
zpty -d z
)";

// zsh on a pseudo-terminal as above; fish finds its file on its own, in
// vendor_completions.d under XDG_DATA_DIRS, once sigusr1 is a command on PATH.
enum class Shell { Zsh, Fish };
using ListingCase = std::tuple<Shell, ListCase>;

class Listing : public testing::TestWithParam<ListingCase> {};

TEST_P(Listing, ShowsTheTargetWithItsCommandNameOrNothing)
{
	auto [sh, c] = GetParam();
	const std::string name = sh == Shell::Zsh ? "zsh" : "fish";
	if (!have(name))
		GTEST_SKIP() << name << " is not installed";
	if (c.as_nobody && geteuid() != 0)
		GTEST_SKIP() << "needs root to start processes as another user";
	Idler target(c.target);
	auto typed = fill(c.typed, target);
	auto r = sh == Shell::Zsh
		? shell({"zsh", "-f", "-c", zsh_driver, "zsh", prefix().zsh, typed}, c.as_nobody)
		: shell({"fish", "-c", "complete -C " + single_quoted(typed)}, c.as_nobody);
	ASSERT_EQ(r.status, "exit 0") << r.out;
	if (sh == Shell::Fish) {
		expect_listing(r.out, std::regex("(^|\n)" + target.str() + "\t" + target_name + "\n"), c, target);
		return;
	}
	auto listing = strip_terminal(r.out);
	auto at = listing.find(typed);
	ASSERT_NE(at, std::string::npos) << listing;
	listing = listing.substr(at + typed.size());
	listing = listing.substr(0, listing.find("print END"));
	expect_listing(listing, std::regex("(^|\n)" + target.str() + " +-- " + target_name + " *\n"), c, target);
}

INSTANTIATE_TEST_SUITE_P(Cases, Listing,
	testing::Combine(testing::Values(Shell::Zsh, Shell::Fish),
		testing::Values(ListCase{"WholePid", "sigusr1 P", false, Run::AsRoot, true},
			ListCase{"Prefix", "sigusr1 Q", false, Run::AsRoot, true},
			ListCase{"AnotherUsersAsRoot", "sigusr1 Q", false, Run::AsNobody, true},
			ListCase{"RootsAsUser", "sigusr1 Q", true, Run::AsRoot, false},
			ListCase{"OwnAsUser", "sigusr1 Q", true, Run::AsNobody, true},
			ListCase{"AfterTheOperand", "sigusr1 P ", false, Run::AsRoot, false},
			ListCase{"SecondOperand", "sigusr1 P Q", false, Run::AsRoot, false})),
	[](const testing::TestParamInfo<ListingCase> &info) {
		return std::string(std::get<0>(info.param) == Shell::Zsh ? "Zsh" : "Fish") + std::get<1>(info.param).name;
	});

} // namespace
