// Times whole invocations, spawn to reap, of each executable given with its
// operand, standard output and error thrown away. Rounds alternate the runs so
// that drift in the machine hits all alike. Every run of one must end as its
// first did. Prints the median of the rounds' means, and the page faults of
// the last run (the child's minor faults, which wait4 reports), which move
// far less than the times do, pinned to one core hardly at all.
// Usage: spawn ROUNDS RUNS EXE OPERAND [EXE OPERAND]...   (the first is the baseline)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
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
	if (argc < 5 || argc % 2 != 1) {
		fprintf(stderr, "Usage: %s ROUNDS RUNS EXE OPERAND [EXE OPERAND]...\n", argv[0]);
		return 2;
	}
	int rounds = atoi(argv[1]), runs = atoi(argv[2]);
	std::vector<char **> runs_of;
	for (int i = 3; i < argc; i += 2)
		runs_of.push_back(argv + i);
	size_t count = runs_of.size();
	std::vector<std::vector<double>> per_round(count);
	std::vector<int> first_status(count, -1);
	std::vector<long> faults(count);

	posix_spawn_file_actions_t quiet;
	posix_spawn_file_actions_init(&quiet);
	posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
	posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

	for (int r = 0; r < rounds; r++) {
		for (size_t k = 0; k < count; k++) {
			size_t i = (k + static_cast<size_t>(r)) % count;
			char *args[] = {runs_of[i][0], runs_of[i][1], nullptr};
			double start = now_us();
			for (int n = 0; n < runs; n++) {
				pid_t child;
				int status;
				rusage usage{};
				if (posix_spawn(&child, args[0], &quiet, nullptr, args, environ) != 0 ||
				    wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
				    (first_status[i] >= 0 && WEXITSTATUS(status) != first_status[i])) {
					fprintf(stderr, "%s %s did not run and exit as it did first\n", args[0], args[1]);
					return 1;
				}
				first_status[i] = WEXITSTATUS(status);
				faults[i] = usage.ru_minflt;
			}
			per_round[i].push_back((now_us() - start) / runs);
		}
	}

	std::vector<double> median;
	for (auto &v : per_round) {
		std::sort(v.begin(), v.end());
		median.push_back(v[v.size() / 2]);
	}
	printf("%-40s %-8s %6s %10s %8s %7s\n", "executable", "operand", "status", "us/run", "ratio", "faults");
	for (size_t i = 0; i < count; i++)
		printf("%-40s %-8s %6d %10.1f %8.2f %7ld\n", runs_of[i][0], runs_of[i][1], first_status[i], median[i],
			median[i] / median[0], faults[i]);
	return 0;
}
