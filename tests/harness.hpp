// What both test programs need: running a program and reading what it
// writes, the identities a case runs its processes under, the sandbox, idle
// processes to be targets, temporary folders that go away whatever the
// test's outcome, and cases that say why they skip.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <linux/sched.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace harness {

constexpr uid_t nobody = 65534;

inline std::string str(long n) { return std::to_string(n); }

// Ends the test program where a call the harness relies on failed: a case
// that went on would report what never happened.
[[noreturn]] inline void broken(const std::string &what)
{
	fprintf(stderr, "%s: %s\n", what.c_str(), strerror(errno));
	abort();
}

// The caller's value of variable, or null where it is unset. One set but
// empty ends the program: it names nothing, and taken as unset it would
// have the suite test what the caller did not name.
inline const char *given(const std::string &variable)
{
	const char *value = getenv(variable.c_str());
	if (value && !*value) {
		fprintf(stderr, "%s is set but empty: give it a value, or unset it\n", variable.c_str());
		exit(2);
	}
	return value;
}

// What the suite tests, which it is told: the caller names it, or else,
// where the caller's variable is unset, the build's ctest names its own
// files under VARIABLE_DEFAULT (tests/CMakeLists.txt); the installed suite's
// runner names the install's. The programs hold no path of their own, so
// that they are the same wherever they were built.
inline const char *told(const std::string &variable)
{
	const char *value = given(variable);
	return value ? value : given(variable + "_DEFAULT");
}

inline const char *needed(const char *variable)
{
	const char *value = told(variable);
	if (!value) {
		fprintf(stderr, "%s is not set: ctest sets it, and so does the installed suite's runner\n", variable);
		exit(2);
	}
	return value;
}

inline pid_t checked_fork()
{
	pid_t pid = fork();
	if (pid < 0)
		broken("fork");
	return pid;
}

// The wait status of a child that has ended or is about to.
inline int wait_for(pid_t pid)
{
	int status;
	while (waitpid(pid, &status, 0) != pid)
		if (errno != EINTR)
			broken("waitpid " + str(pid));
	return status;
}

// Whether the child has ended, without waiting for it; its wait status
// then in status.
inline bool has_ended(pid_t pid, int &status)
{
	pid_t got = waitpid(pid, &status, WNOHANG);
	if (got < 0 && errno != EINTR)
		broken("waitpid " + str(pid));
	return got == pid;
}

inline void kill_and_wait(pid_t pid)
{
	kill(pid, SIGKILL);
	wait_for(pid);
}

inline bool privileged() { return geteuid() == 0; }

// Whether this user namespace maps uid: under `unshare -r` only root is.
inline bool mapped(uid_t uid)
{
	std::ifstream map("/proc/self/uid_map");
	for (unsigned long inside, outside, count; map >> inside >> outside >> count;)
		if (uid >= inside && uid - inside < count)
			return true;
	return false;
}

// --- Skipping --------------------------------------------------------------

// Where a case may skip under CI (CI=true), which fails any other case that
// cannot run: the build doc lists each skip CI allows, and why.
enum class MaySkip {
	Nowhere,
	WithoutRoot,   // needs root, and CI runs the suite as an ordinary user too
	Anywhere,      // cannot run on the build under test wherever it runs
};

// The reasons of the skips CI allows (skips.def).
#define SKIP(name, where, why) constexpr const char *name = why;
#include "skips.def"
#undef SKIP
// A skip CI allows nowhere: it runs as root where every user is mapped.
constexpr const char needs_nobody_mapped[] = "needs user 65534 (nobody), which this user namespace does not map";

inline bool must_run(MaySkip may)
{
	const char *ci = getenv("CI");
	if (!ci || strcmp(ci, "true") != 0)
		return false;
	return may == MaySkip::Nowhere || (may == MaySkip::WithoutRoot && privileged());
}

// Skips the case, saying why, or under CI fails it where it must run. The
// summaries after a run group the skips by GoogleTest's message, the reason.
#define SKIP_CASE(why, may)                                                          \
	do {                                                                         \
		const std::string skip_why_ = (why);                                  \
		if (harness::must_run(may))                                           \
			GTEST_FAIL() << "under CI this case must run, but " << skip_why_; \
		GTEST_SKIP() << skip_why_;                                            \
	} while (0)

// --- Whose identity ----------------------------------------------------------

// Whose identity a process of a case runs under.
enum class Who {
	Tests,          // the user the tests run as: root, where they have privilege
	Unprivileged,   // nobody where the tests have privilege, the tests' user otherwise
	Nobody,         // another user than the tests', which only root can start
};

// Where the tests can start a process as who: nobody needs root, and a
// user namespace that maps nobody.
inline bool can_start_as(Who who) { return who == Who::Tests || (who == Who::Unprivileged && !privileged()) || (privileged() && mapped(nobody)); }

// Why not, where the tests cannot.
inline const char *why_not_as(Who who)
{
	return privileged() || who == Who::Unprivileged ? needs_nobody_mapped : needs_a_second_user;
}

// Whether who, for the tests' own user, is nobody.
inline bool is_nobody(Who who) { return who == Who::Nobody || (who == Who::Unprivileged && privileged()); }

// Skips the case, or fails it under CI, where the tests cannot start a
// process as who.
#define NEEDS_USER(who)                                                                    \
	do {                                                                               \
		if (!harness::can_start_as(who))                                           \
			SKIP_CASE(harness::why_not_as(who), harness::MaySkip::WithoutRoot); \
	} while (0)

// In a child: become who for good, or end with 125.
inline void become(Who who)
{
	if (!is_nobody(who))
		return;
	if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
		_exit(125);
}

// A wait status as a person would say it, so that a mismatch reads plainly.
inline std::string describe(int status)
{
	if (WIFEXITED(status))
		return "exit " + str(WEXITSTATUS(status));
	if (WIFSIGNALED(status))
		return "killed by signal " + str(WTERMSIG(status));
	return "status " + str(status);
}

// What a child starts with when a shell runs it.
inline void reset_signals()
{
	sigset_t none;
	sigemptyset(&none);
	sigprocmask(SIG_SETMASK, &none, nullptr);
	for (int sig : {SIGUSR1, SIGUSR2, SIGPIPE})
		signal(sig, SIG_DFL);
}

// Leaves for new namespaces of the kinds in flags. Without root a user
// namespace comes first, in which the user keeps its own IDs and holds the
// capabilities the others ask for, until it runs another program. Returns
// why not, or nothing.
inline std::string unshare_keeping_ids(int flags)
{
	uid_t uid = geteuid();
	gid_t gid = getegid();
	if (uid == 0 && unshare(flags) != 0)
		return std::string("the kernel refuses new namespaces here (unshare: ") + strerror(errno) + ")";
	if (uid == 0)
		return "";
	if (unshare(flags | CLONE_NEWUSER) != 0)
		return std::string("the kernel refuses a user namespace here (unshare: ") + strerror(errno) + ")";
	const std::pair<const char *, std::string> maps[] = {{"/proc/self/setgroups", "deny"},
		{"/proc/self/uid_map", str(uid) + " " + str(uid) + " 1"},
		{"/proc/self/gid_map", str(gid) + " " + str(gid) + " 1"}};
	for (auto &[file, text] : maps) {
		std::ofstream f(file);
		f << text;
		f.close();
		if (!f)
			return std::string("cannot write ") + file;
	}
	return "";
}

// In a mount namespace of its own: what is mounted on /proc from now on
// reaches no other namespace. Outside a chroot the root is the mount to keep
// private; in one, whose root is no mount point, /proc. Returns why not, or
// nothing.
inline std::string private_proc()
{
	if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 &&
	    mount(nullptr, "/proc", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
		return std::string("no mount of its own for /proc: ") + strerror(errno);
	return "";
}

// In the init of a fresh PID namespace: a /proc of that namespace. Returns
// why not, or nothing.
inline std::string own_proc()
{
	if (std::string why = private_proc(); !why.empty())
		return why;
	if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
		return std::string("cannot mount /proc: ") + strerror(errno);
	return "";
}

// What a run leaves for the summary where SIGUSR1_TEST_RECORDS names a
// folder (tests/summary.cmake reads it; the build doc tells its form):
// NAME.json, its cases, each with its result and a skip's reason, written
// once they have run; and NAME.status, the status the program ended with,
// written by the process that ctest started. SIGUSR1_TEST_NAME, where
// set, names the test ctest runs (case.sh and cases.cmake set it). A
// program that ended before either leaves the file empty, or naming the
// test alone, or the status missing.
struct Record {
	std::string base;   // the folder and NAME; empty where no record is kept
};
inline Record &record()
{
	static Record r;
	return r;
}

inline std::string json_string(const std::string &s)
{
	std::string out = "\"";
	for (unsigned char c : s) {
		if (c == '"' || c == '\\') {
			out += '\\';
			out += static_cast<char>(c);
		} else if (c < 0x20 || c == 0x7f) {
			char hex[8];
			snprintf(hex, sizeof hex, "\\u%04x", c);
			out += hex;
		} else {
			out += static_cast<char>(c);
		}
	}
	return out + "\"";
}

inline void write_file(const std::string &path, const std::string &text)
{
	std::ofstream f(path, std::ios::trunc);
	f << text;
	f.close();
	if (!f)
		broken("writing " + path);
}

// Writes the status pid ends with, then ends with it: the process ctest
// started waits for the program, so that what happens at its exit (a leak
// found, a crash) is in the status too. The program dies with it.
[[noreturn]] inline void record_status_of(pid_t pid)
{
	int status;
	while (waitpid(pid, &status, 0) != pid)
		if (errno != EINTR)
			_exit(1);
	int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
	write_file(record().base + ".status", std::to_string(code) + "\n");
	_exit(code);
}

// The init of a PID namespace gets no signal it does not handle, its own
// abort() included, after which it would fault forever: it says how it
// ended, and ends.
inline void init_fatal(int sig)
{
	char said[64] = "the sandbox's init ended by signal ";
	size_t n = strlen(said);
	if (sig >= 10)
		said[n++] = static_cast<char>('0' + sig / 10);
	said[n++] = static_cast<char>('0' + sig % 10);
	said[n++] = '\n';
	ssize_t ignored = write(STDERR_FILENO, said, n);
	(void)ignored;
	_exit(128 + sig);
}

// Waits for pid and leaves with its status, as a shell gives it.
[[noreturn]] inline void leave_as(pid_t pid)
{
	int status = wait_for(pid);
	_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

// Moves the rest of the test program into the sandbox: the init of a fresh
// PID namespace, with a /proc of its own where needs_proc asks for one (else
// one is only tried for), which starts a session of its own, and so a
// process group. A PID namespace keeps the group it was made in, and 0 sent
// inside would reach every process outside that shares it.
//
// Where the sandbox can be had, continue_in_sandbox returns "" in its init,
// and the process that called it stays outside: there it runs outside(),
// waits for the init and exits with its status, never returning. Where it
// cannot, continue_in_sandbox returns why, in the process that called it.
inline std::string continue_in_sandbox(bool needs_proc, const std::function<void()> &outside = {})
{
	int report[2];
	if (pipe2(report, O_CLOEXEC) != 0)
		broken("pipe2");
	pid_t keeper = checked_fork();
	if (keeper == 0) {
		close(report[0]);
		auto refuse = [&](const std::string &why) {
			std::string said = "no PID namespace of the tests' own: " + why;
			ssize_t ignored = write(report[1], said.data(), said.size());
			(void)ignored;
			_exit(0);
		};
		if (std::string why = unshare_keeping_ids(CLONE_NEWPID | CLONE_NEWNS); !why.empty())
			refuse(why);
		pid_t init = fork();
		if (init < 0)
			refuse(std::string("fork: ") + strerror(errno));
		if (init > 0) {
			close(report[1]);
			leave_as(init);
		}
		for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE})
			signal(sig, init_fatal);
		if (getpid() != 1 || setsid() != 1)
			broken("the sandbox's init is not a session of its own");
		if (std::string no_proc = own_proc(); !no_proc.empty()) {
			if (needs_proc)
				refuse(no_proc);
			fprintf(stderr, "warning: %s\n", no_proc.c_str());
		}
		close(report[1]);
		return "";
	}
	close(report[1]);
	// Nothing before the end of the pipe: the init is running.
	std::string why;
	char buf[512];
	for (ssize_t n; (n = read(report[0], buf, sizeof buf)) != 0;)
		if (n > 0)
			why.append(buf, static_cast<size_t>(n));
		else if (errno != EINTR)
			broken("reading the sandbox's report");
	close(report[0]);
	if (!why.empty()) {
		wait_for(keeper);
		return why;
	}
	if (outside)
		outside();
	leave_as(keeper);
}

// The sandbox's init is the test program, and inherits every process whose
// parent ended first (the shell zsh's zpty starts outlives the driver that
// started it). Each case waits for its own; what has ended between two
// cases is such an orphan, reaped there so that /proc does not fill with
// zombies that every later Tab would read.
class Reaper : public testing::EmptyTestEventListener {
	void OnTestEnd(const testing::TestInfo &) override
	{
		while (waitpid(-1, nullptr, WNOHANG) > 0) {
		}
	}
};

// --- The program's outcome ---------------------------------------------------

// The status of a program whose every case run skipped and none failed,
// which ctest reads as a skip (SKIP_RETURN_CODE): no output can make a
// failure one.
constexpr int skipped_status = 77;

// Each case's result as it ends; the record, once all have run.
class Recorder : public testing::EmptyTestEventListener {
	std::string cases;
	std::string reason;
	void OnTestStart(const testing::TestInfo &) override { reason.clear(); }
	void OnTestPartResult(const testing::TestPartResult &part) override
	{
		if (part.skipped() && reason.empty()) {
			reason = part.message() ? part.message() : "";
			if (auto end = reason.find('\n'); end != std::string::npos)
				reason.resize(end);
		}
	}
	void OnTestEnd(const testing::TestInfo &info) override
	{
		const testing::TestResult &r = *info.result();
		std::string result = r.Failed() ? "failed" : r.Skipped() ? "skipped" : "passed";
		cases += std::string(cases.empty() ? "" : ",\n") + " {\"name\": " +
			json_string(std::string(info.test_suite_name()) + "." + info.name()) + ", \"result\": \"" + result +
			"\"" + (result == "skipped" ? ", \"reason\": " + json_string(reason) : "") + "}";
	}
	void OnTestProgramEnd(const testing::UnitTest &) override
	{
		const char *test = getenv("SIGUSR1_TEST_NAME");
		write_file(record().base + ".json", std::string("{") + (test ? "\"test\": " + json_string(test) + ", " : "") +
			"\"cases\": [\n" + cases + "\n]}\n");
	}
};

// Reads the command line. Each case is a test of its own to ctest, and a
// shard of one case is empty: the sharding a CI runner sets is not this
// program's.
inline void init(int &argc, char **argv)
{
	unsetenv("GTEST_TOTAL_SHARDS");
	unsetenv("GTEST_SHARD_INDEX");
	testing::InitGoogleTest(&argc, argv);
	const char *dir = told("SIGUSR1_TEST_RECORDS");
	if (!dir || GTEST_FLAG_GET(list_tests))
		return;
	const char *slash = strrchr(argv[0], '/');
	mkdir(dir, 0777);
	std::string base = std::string(dir) + "/" + (slash ? slash + 1 : argv[0]) + "-XXXXXX";
	int fd = mkstemp(base.data());
	if (fd < 0)
		broken("mkstemp " + base);
	close(fd);
	record() = {base};
	rename(base.c_str(), (base + ".json").c_str());
	// Till the cases are recorded, the test ctest runs, where it is named:
	// the summary counts it failed once, not again as a test ctest lists.
	if (const char *test = getenv("SIGUSR1_TEST_NAME"))
		write_file(base + ".json", "{\"test\": " + json_string(test) + "}\n");
	fflush(nullptr);
	pid_t program = checked_fork();
	if (program > 0)
		record_status_of(program);
	prctl(PR_SET_PDEATHSIG, SIGKILL);
	testing::UnitTest::GetInstance()->listeners().Append(new Recorder);
}

// The status the program ends with once RUN_ALL_TESTS gave failed: 1 where
// a case failed or none ran, skipped_status where every case run skipped.
inline int outcome(int failed)
{
	const testing::UnitTest &unit = *testing::UnitTest::GetInstance();
	int status = failed;
	if (GTEST_FLAG_GET(list_tests))
		return status;
	if (failed || unit.failed_test_count() > 0) {
		status = 1;
	} else if (unit.test_to_run_count() == 0) {
		fprintf(stderr, "no case ran: none matches the filter\n");
		status = 1;
	} else {
		status = unit.skipped_test_count() == unit.test_to_run_count() ? skipped_status : 0;
	}
	return status;
}

using Hook = std::function<void(std::vector<std::string> &argv)>;

struct Outcome {
	pid_t pid;
	std::string out, err;
	std::string status;
};

// In a child: runs path (searched on PATH) with argv, or ends with 127.
[[noreturn]] inline void exec(const std::string &path, std::vector<std::string> &argv)
{
	std::vector<char *> v;
	for (auto &a : argv)
		v.push_back(a.data());
	v.push_back(nullptr);
	execvp(path.c_str(), v.data());
	_exit(127);
}

// Runs path with argv (argv[0] included; an empty argv is passed as it is)
// and reads its standard output and error together, so that neither can
// fill its pipe while the other is waited on. The hook runs in the child
// just before exec and may edit argv.
inline Outcome run(std::vector<std::string> argv, const Hook &hook, const std::string &path)
{
	int out[2], err[2];
	if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
		broken("pipe2");
	pid_t pid = checked_fork();
	if (pid == 0) {
		reset_signals();
		// A program a case runs is no case of this run's.
		unsetenv("SIGUSR1_TEST_RECORDS");
		unsetenv("SIGUSR1_TEST_RECORDS_DEFAULT");
		dup2(out[1], STDOUT_FILENO);
		dup2(err[1], STDERR_FILENO);
		if (hook)
			hook(argv);
		exec(path, argv);
	}
	close(out[1]);
	close(err[1]);
	Outcome o{pid, "", "", ""};
	pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
	std::string *text[2] = {&o.out, &o.err};
	// Until both pipes are at their end, or the program has ended and what
	// it wrote is read: a process it left behind may hold them open.
	int status = 0;
	bool ended = false;
	for (int open = 2; open > 0;) {
		int ready = poll(fds, 2, ended ? 0 : 100);
		if (ready < 0 && errno == EINTR)
			continue;
		if (ready < 0)
			broken("poll");
		if (ready == 0) {
			if (ended)
				break;
			ended = has_ended(pid, status);
			continue;
		}
		for (int i = 0; i < 2; i++) {
			if (fds[i].fd < 0 || fds[i].revents == 0)
				continue;
			char buf[4096];
			ssize_t n = read(fds[i].fd, buf, sizeof buf);
			if (n > 0) {
				text[i]->append(buf, static_cast<size_t>(n));
			} else if (n == 0 || errno != EINTR) {
				close(fds[i].fd);
				fds[i].fd = -1;
				open--;
			}
		}
	}
	for (auto &fd : fds)
		if (fd.fd >= 0)
			close(fd.fd);
	if (!ended)
		status = wait_for(pid);
	o.status = describe(status);
	return o;
}

// fork(), the child given the lowest free pid from `from` on where the
// caller may choose it (clone3's set_tid, in a PID namespace of the caller's
// own since Linux 5.5), else whatever pid the kernel gives.
inline pid_t fork_from(pid_t from)
{
	if (from > 0) {
		for (pid_t want = from; want < from + 1000; want++) {
			clone_args args{};
			args.exit_signal = SIGCHLD;
			args.set_tid = reinterpret_cast<uintptr_t>(&want);
			args.set_tid_size = 1;
			long pid = syscall(SYS_clone3, &args, sizeof args);
			if (pid >= 0)
				return static_cast<pid_t>(pid);
			if (errno != EEXIST)
				break;
		}
	}
	return fork();
}

// A process that leaves SIGUSR1 at its default disposition and waits until
// it is killed. Its name is its own, "idle-PID", so that no two tests'
// targets look alike wherever they are listed by name. In the child, setup
// runs first (joining a group, dropping to a user), and idler returns once
// it is done: a shell that reads the child's /proc entry, or a signal sent
// to it, must not find it half made. Its pid is the lowest free one from
// `from` on, where that can be chosen.
inline pid_t idler(const std::function<void()> &setup = {}, pid_t from = 0)
{
	int ready[2];
	if (pipe2(ready, O_CLOEXEC) != 0)
		broken("pipe2");
	// A pid of -1 would be every process to the kill that ends the test.
	pid_t pid = fork_from(from);
	if (pid < 0)
		broken("fork");
	if (pid == 0) {
		close(ready[0]);
		reset_signals();
		prctl(PR_SET_NAME, ("idle-" + str(getpid())).c_str());
		if (setup)
			setup();
		if (write(ready[1], "", 1) != 1)
			_exit(125);
		close(ready[1]);
		for (;;)
			pause();
	}
	close(ready[1]);
	char byte;
	ssize_t n;
	while ((n = read(ready[0], &byte, 1)) < 0 && errno == EINTR) {
	}
	close(ready[0]);
	if (n != 1) {
		fprintf(stderr, "idle process %d ended while it was set up\n", pid);
		abort();
	}
	return pid;
}

// A folder of its own under /tmp, removed with all it holds when the test
// ends, however it ends.
struct TempDir {
	std::string path;
	explicit TempDir(const char *name)
	{
		std::string tmpl = std::string("/tmp/") + name + "-XXXXXX";
		if (!mkdtemp(tmpl.data()))
			broken("mkdtemp " + tmpl);
		path = tmpl;
	}
	~TempDir()
	{
		std::error_code ignored;
		std::filesystem::remove_all(path, ignored);
	}
	TempDir(const TempDir &) = delete;
	TempDir &operator=(const TempDir &) = delete;
};

} // namespace harness
