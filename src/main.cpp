// sigusr1: send SIGUSR1 once to the process or process group named by the one
// operand, then report the outcome in one line and the exit status.
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// The atoi rule without its two traps: an operand with no digits would become
// 0, the caller's whole process group, and one out of range is undefined and
// can wrap to -1, every process the caller may signal.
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
	*pid = static_cast<pid_t>(n);
	return nullptr;
}

// Control bytes are escaped so that the refusal stays one line on a terminal.
static void put_quoted(const char *s)
{
	fputc('"', stderr);
	for (; *s != '\0'; s++) {
		auto c = static_cast<unsigned char>(*s);
		if (c == '"' || c == '\\')
			fprintf(stderr, "\\%c", c);
		else if (c < ' ' || c == 0x7f)
			fprintf(stderr, "\\%03o", c);
		else
			fputc(c, stderr);
	}
	fputc('"', stderr);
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
		       "Send SIGUSR1 once to process <pid>; 0, -1 and -<pgid> reach groups, as kill(2).\n",
			name);
		return 0;
	}
	if (strcmp(argv[1], "--version") == 0) {
		puts("sigusr1 " SIGUSR1_VERSION);
		return 0;
	}

	pid_t pid;
	if (const char *why = to_pid(argv[1], &pid)) {
		// stderr is unbuffered, and the C library's own buffers are smaller
		// than a long operand: a buffer that holds the whole refusal (each
		// byte shown in at most four, and room that musl keeps back for
		// itself) makes it one write, which no other writer to the same
		// terminal or log can cut into.
		// The buffer is stdio's until exit writes it out.
		size_t size = strlen(argv[1]) * 4 + sizeof "Invalid pid \"\": not a decimal number\n" + 64;
		static char *line;
		line = static_cast<char *>(malloc(size));
		if (line != nullptr)
			setvbuf(stderr, line, _IOFBF, size);
		fputs("Invalid pid ", stderr);
		put_quoted(argv[1]);
		fprintf(stderr, ": %s\n", why);
		return 1;
	}

	if (kill(pid, SIGUSR1) == -1) {
		perror("Error sending signal");
		return 1;
	}
	printf("Signal %d sent to process %d\n", SIGUSR1, pid);
	return 0;
}
