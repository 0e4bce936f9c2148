// Runs the bash completion for sigusr1 in a real bash, as bash would call it,
// against processes these tests start themselves. Nothing here sends a signal
// but SIGKILL to the tests' own processes.
#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uid_t nobody = 65534;

void become_nobody()
{
	if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
		_exit(125);
}

enum class Run { AsRoot, AsNobody, AsSetuidRootStartedByNobody };

// A process that waits until the test kills it.
struct Idler {
	pid_t pid;
	explicit Idler(Run as = Run::AsRoot)
	{
		pid = fork();
		if (pid == 0) {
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
	std::string str() const { return std::to_string(pid); }
};

// Runs the completion script, then line, in a bash without start-up files,
// and returns what it printed.
std::string bash(const std::string &line, bool as_nobody = false)
{
	std::ifstream file(COMPLETION_PATH);
	std::stringstream program;
	program << file.rdbuf() << "\n" << line << "\n";

	int out[2];
	if (pipe(out) != 0)
		abort();
	pid_t pid = fork();
	if (pid == 0) {
		dup2(out[1], STDOUT_FILENO);
		close(out[0]);
		close(out[1]);
		if (as_nobody)
			become_nobody();
		execlp("bash", "bash", "--norc", "--noprofile", "-c", program.str().c_str(), nullptr);
		_exit(127);
	}
	close(out[1]);
	std::string text;
	char buf[4096];
	ssize_t n;
	while ((n = read(out[0], buf, sizeof buf)) > 0)
		text.append(buf, static_cast<size_t>(n));
	close(out[0]);
	int status;
	waitpid(pid, &status, 0);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "bash status " << status;
	return text;
}

// The candidates bash would offer for word number cword of the line.
std::vector<std::string> complete(const std::vector<std::string> &words, int cword, bool as_nobody = false)
{
	std::string line = "COMP_WORDS=(";
	for (auto &w : words)
		line += "'" + w + "' ";
	line += "); COMP_CWORD=" + std::to_string(cword) + "; _sigusr1; printf '%s\\n' \"${COMPREPLY[@]}\"";
	std::vector<std::string> candidates;
	std::istringstream lines(bash(line, as_nobody));
	for (std::string c; std::getline(lines, c);)
		if (!c.empty())
			candidates.push_back(c);
	return candidates;
}

long count(const std::vector<std::string> &v, const std::string &s) { return std::count(v.begin(), v.end(), s); }

TEST(Completion, OffersEachOwnProcessOnceAndNothingButNumbers)
{
	Idler mine;
	auto candidates = complete({"sigusr1", ""}, 1);
	EXPECT_EQ(count(candidates, mine.str()), 1);
	EXPECT_EQ(count(candidates, std::to_string(getpid())), 1);
	for (auto &c : candidates)
		EXPECT_EQ(c.find_first_not_of("0123456789"), std::string::npos) << c;
	std::vector<std::string> sorted = candidates;
	std::sort(sorted.begin(), sorted.end());
	EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
}

TEST(Completion, KeepsOnlyWhatStartsWithTheWordTyped)
{
	Idler mine;
	std::string prefix = mine.str().substr(0, mine.str().size() - 1);
	auto candidates = complete({"sigusr1", prefix}, 1);
	EXPECT_EQ(count(candidates, mine.str()), 1);
	for (auto &c : candidates)
		EXPECT_EQ(c.rfind(prefix, 0), 0U) << c;
	EXPECT_EQ(complete({"sigusr1", mine.str() + "x"}, 1), std::vector<std::string>{});
}

TEST(Completion, OffersNothingAfterTheOneOperand)
{
	Idler mine;
	EXPECT_EQ(complete({"sigusr1", mine.str(), ""}, 2), std::vector<std::string>{});
}

struct OwnerCase {
	std::string name;
	bool bash_as_nobody;
};

class Owner : public testing::TestWithParam<OwnerCase> {};

TEST_P(Owner, OffersTheUsersOwnProcessesOnly)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root to start processes as another user";
	Idler roots, nobodys(Run::AsNobody);
	bool as_nobody = GetParam().bash_as_nobody;
	auto candidates = complete({"sigusr1", ""}, 1, as_nobody);
	EXPECT_EQ(count(candidates, nobodys.str()), as_nobody ? 1 : 0);
	EXPECT_EQ(count(candidates, roots.str()), as_nobody ? 0 : 1);
}

// The user may signal it, since its real user ID is theirs, though its
// /proc folder belongs to root.
TEST(Completion, OffersASetuidProgramTheUserStarted)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root to start processes as another user";
	Idler setuid_program(Run::AsSetuidRootStartedByNobody);
	EXPECT_EQ(count(complete({"sigusr1", ""}, 1, true), setuid_program.str()), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, Owner,
	testing::Values(OwnerCase{"Root", false}, OwnerCase{"Nobody", true}),
	[](const testing::TestParamInfo<OwnerCase> &info) { return info.param.name; });

TEST(Completion, IsRegisteredForTheCommand)
{
	EXPECT_EQ(bash("complete -p sigusr1"), "complete -F _sigusr1 sigusr1\n");
}

} // namespace
