// sigusr1: send SIGUSR1 once to the process or process group named by the one
// operand, then report the outcome in one line and the exit status.
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// The atoi rule without its traps: an operand with no digits would become 0,
// the caller's whole process group; one out of range is undefined and can
// wrap to -1, every process the caller may signal; and a 0 or a negative
// number, which reaches more than one process, must stand alone, so that
// "0x9" or "-1abc" from a garbled pid file cannot reach a group.
// Returns why the operand is refused, or a null pointer.
static const char *to_pid(const char *s, pid_t *pid)
{
	while (*s == ' ' || (*s >= '\t' && *s <= '\r'))
		s++;
	bool negative = *s == '-';
	if (*s == '+' || *s == '-')
		s++;
	if (*s < '0' || *s > '9')
		return "not a decimal number";
	long long n = 0;
	// Stopping once past the range keeps n from overflowing on any number of digits.
	for (; *s >= '0' && *s <= '9' && n <= -static_cast<long long>(INT_MIN); s++)
		n = n * 10 + (*s - '0');
	if (negative)
		n = -n;
	if (n < INT_MIN || n > INT_MAX)
		return "out of range";
	if (n <= 0 && *s != '\0')
		return "a group target takes nothing after its digits";
	*pid = static_cast<pid_t>(n);
	return nullptr;
}

// The refusal, composed in memory and written with one write(2), so that no
// other writer to the same terminal or log can cut into the line. Control
// bytes are escaped so that it stays one line on a terminal.
static void refuse(const char *operand, const char *why)
{
	// Each byte of the operand takes at most four.
	size_t size = sizeof "Invalid pid \"\": \n" + strlen(operand) * 4 + strlen(why);
	char *line = static_cast<char *>(malloc(size));
	if (line == nullptr) {
		perror("Invalid pid");
		return;
	}
	char *p = line + sprintf(line, "Invalid pid \"");
	for (const char *s = operand; *s != '\0'; s++) {
		auto c = static_cast<unsigned char>(*s);
		if (c == '"' || c == '\\')
			p += sprintf(p, "\\%c", c);
		else if (c < ' ' || c == 0x7f)
			p += sprintf(p, "\\%03o", c);
		else
			*p++ = static_cast<char>(c);
	}
	p += sprintf(p, "\": %s\n", why);
	for (char *q = line; q < p;) {
		ssize_t n = write(STDERR_FILENO, q, static_cast<size_t>(p - q));
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			break;
		q += n;
	}
	free(line);
}

int main(int argc, char *argv[])
{
	// Linux hands an empty argument vector over as one empty name.
	const char *name = argc > 0 && argv[0][0] != '\0' ? argv[0] : "sigusr1";
	if (argc != 2) {
		fprintf(stderr, "Usage: %s <pid>\n", name);
		return 1;
	}

	// Neither holds a digit, so no process identifier is lost to them.
	if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0) {
		printf("Usage: %s <pid>\n"
		       "Send SIGUSR1 once to process <pid>; 0, -1 and -<pgid> reach groups, as kill(2),\n"
		       "and are refused with anything after their digits.\n",
			name);
		return 0;
	}
	if (strcmp(argv[1], "--version") == 0) {
		puts("sigusr1 " SIGUSR1_VERSION);
		return 0;
	}

	pid_t pid;
	if (const char *why = to_pid(argv[1], &pid)) {
		refuse(argv[1], why);
		return 1;
	}

	if (kill(pid, SIGUSR1) == -1) {
		perror("Error sending signal");
		return 1;
	}
	printf("Signal %d sent to process %d\n", SIGUSR1, pid);
	return 0;
}
