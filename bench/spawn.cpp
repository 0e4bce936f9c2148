// Times whole invocations, spawn to reap, of each executable given, with the
// pid of a live target that ignores SIGUSR1 as the operand and standard output
// thrown away. Rounds alternate the executables so that drift in the machine
// hits all alike. Prints the median of the rounds' means.
// Usage: spawn ROUNDS RUNS PID EXE...   (the first EXE is the baseline)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern char **environ;

static double now_us()
{
	timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

int main(int argc, char *argv[])
{
	if (argc < 5 || atoi(argv[3]) <= 1) {
		fprintf(stderr, "Usage: %s ROUNDS RUNS PID EXE...\n", argv[0]);
		return 2;
	}
	int rounds = atoi(argv[1]), runs = atoi(argv[2]);
	char *pid = argv[3];
	std::vector<char *> exes(argv + 4, argv + argc);
	std::vector<std::vector<double>> per_round(exes.size());

	posix_spawn_file_actions_t quiet;
	posix_spawn_file_actions_init(&quiet);
	posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

	for (int r = 0; r < rounds; r++) {
		for (size_t k = 0; k < exes.size(); k++) {
			size_t i = (k + static_cast<size_t>(r)) % exes.size();
			char *args[] = {exes[i], pid, nullptr};
			double start = now_us();
			for (int n = 0; n < runs; n++) {
				pid_t child;
				int status;
				if (posix_spawn(&child, exes[i], &quiet, nullptr, args, environ) != 0 ||
				    waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
					fprintf(stderr, "%s %s did not run and exit 0\n", exes[i], pid);
					return 1;
				}
			}
			per_round[i].push_back((now_us() - start) / runs);
		}
	}

	std::vector<double> median;
	for (auto &v : per_round) {
		std::sort(v.begin(), v.end());
		median.push_back(v[v.size() / 2]);
	}
	printf("%-40s %10s %8s\n", "executable", "us/run", "ratio");
	for (size_t i = 0; i < exes.size(); i++)
		printf("%-40s %10.1f %8.2f\n", exes[i], median[i], median[i] / median[0]);
	return 0;
}
