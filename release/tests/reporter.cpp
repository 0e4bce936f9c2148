// A container's main process for the image tests: reports each SIGUSR1 that
// reaches it, with the sender's process and user ID, on standard output, and
// ends on SIGTERM. Static, so that it runs in an image that has nothing else.
// With an operand it first forks, and its first process only waits, as a
// shell run as a container's entrypoint does; the child runs it again alone.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
	if (argc > 1) {
		pid_t child = fork();
		if (child == -1)
			return 1;
		if (child == 0) {
			char *alone[] = {argv[0], nullptr};
			execv(argv[0], alone);
			_exit(127);
		}
		int status;
		while (waitpid(child, &status, 0) == -1 && errno == EINTR)
			;
		return 0;
	}
	sigset_t set;
	sigemptyset(&set);
	sigaddset(&set, SIGUSR1);
	sigaddset(&set, SIGTERM);
	// Blocked and waited for: the first process of a PID namespace gets no
	// signal it leaves at the default disposition.
	sigprocmask(SIG_BLOCK, &set, nullptr);
	setvbuf(stdout, nullptr, _IOLBF, 0);
	puts("ready");
	for (;;) {
		siginfo_t si;
		int sig = sigwaitinfo(&set, &si);
		if (sig == SIGTERM)
			return 0;
		if (sig == SIGUSR1)
			printf("SIGUSR1 from pid %d uid %u\n", static_cast<int>(si.si_pid), static_cast<unsigned>(si.si_uid));
	}
}
