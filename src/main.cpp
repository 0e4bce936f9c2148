// sigusr1: send SIGUSR1 once to the process or process group named by the one
// operand, then report the outcome in one line and the exit status.
#include <errno.h>
#include <limits.h>
#include <signal.h>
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

// Every line, and the help, is composed in main's buffer of PIPE_BUF bytes,
// from line up to end, and written with one write(2): POSIX keeps a write of
// at most PIPE_BUF bytes to a pipe or FIFO whole, so no other writer to it
// cuts into the line.
static char *line, *end;

// How much of a program name or an operand a line shows; a longer one is cut
// there and marked with "...". What is left of the line holds its fixed
// words, the longest of which are the help's.
static const size_t shown_max = 3840;

static char *add(char *p, const char *s)
{
	while (*s != '\0' && p < end)
		*p++ = *s++;
	return p;
}

static char *add_number(char *p, long n)
{
	char digits[24] = {};
	char *d = digits + sizeof digits - 1;
	auto u = n < 0 ? 0UL - static_cast<unsigned long>(n) : static_cast<unsigned long>(n);
	do
		*--d = static_cast<char>('0' + u % 10);
	while ((u /= 10) != 0);
	if (n < 0)
		*--d = '-';
	return add(p, d);
}

// s as a line shows it, up to shown_max bytes, at *p; escaped, every byte
// outside printable ASCII is \ooo and a quote or backslash follows a
// backslash, so that no byte of it acts on a terminal in any locale. An
// escape is never cut in two. Returns what is left of s unshown.
static const char *add_shown(char **p, const char *s, bool escaped)
{
	char *const first = *p;
	for (; *s != '\0'; s++) {
		auto c = static_cast<unsigned char>(*s);
		char one[5] = {static_cast<char>(c)};
		if (escaped && (c == '"' || c == '\\')) {
			one[0] = '\\';
			one[1] = static_cast<char>(c);
		} else if (escaped && (c < ' ' || c > '~')) {
			one[0] = '\\';
			one[1] = static_cast<char>('0' + (c >> 6));
			one[2] = static_cast<char>('0' + (c >> 3 & 7));
			one[3] = static_cast<char>('0' + (c & 7));
		}
		if (static_cast<size_t>(*p - first) + strlen(one) > shown_max)
			break;
		*p = add(*p, one);
	}
	return s;
}

// The usage line, which the help begins with too.
static char *add_usage(char *p, const char *name)
{
	p = add(p, "Usage: ");
	if (*add_shown(&p, name, false) != '\0')
		p = add(p, "...");
	return add(p, " <pid>\n");
}

static const char help_after_usage[] =
	"Send SIGUSR1 once to process <pid>; 0, -1 and -<pgid> reach groups, as kill(2),\n"
	"and are refused with anything after their digits.\n";
static_assert(sizeof "Usage: ... <pid>\n" + sizeof help_after_usage + shown_max <= PIPE_BUF,
	"the help with the longest name shown fits the line");

// Writes the line up to p. Nothing is retried: a descriptor that takes only
// part of it, or none (O_NONBLOCK and full), loses the rest, which no one
// waits for. Returns whether all of it was taken.
static bool put(int fd, const char *p)
{
	auto size = static_cast<size_t>(p - line);
	return write(fd, line, size) == static_cast<ssize_t>(size);
}

int main(int argc, char *argv[])
{
	// On the stack, whose top page is there already: in .bss the buffer
	// would cost a page fault more at every start.
	char buffer[PIPE_BUF];
	line = buffer;
	end = buffer + sizeof buffer;
	// Linux hands an empty argument vector over as one empty name.
	const char *name = argc > 0 && argv[0][0] != '\0' ? argv[0] : "sigusr1";
	if (argc != 2) {
		put(STDERR_FILENO, add_usage(line, name));
		return 1;
	}

	// Neither holds a digit, so no process identifier is lost to them. Their
	// whole job is the writing: where it fails, so do they.
	if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)
		return put(STDOUT_FILENO, add(add_usage(line, name), help_after_usage)) ? 0 : 1;
	if (strcmp(argv[1], "--version") == 0)
		return put(STDOUT_FILENO, add(line, "sigusr1 " SIGUSR1_VERSION "\n")) ? 0 : 1;

	pid_t pid;
	if (const char *why = to_pid(argv[1], &pid)) {
		char *p = add(line, "Invalid pid \"");
		bool cut = *add_shown(&p, argv[1], true) != '\0';
		put(STDERR_FILENO, add(add(add(p, cut ? "\"...: " : "\": "), why), "\n"));
		return 1;
	}

	if (kill(pid, SIGUSR1) == -1) {
		// What perror(3) writes, as one line.
		put(STDERR_FILENO, add(add(add(line, "Error sending signal: "), strerror(errno)), "\n"));
		return 1;
	}
	char *p = add(add_number(add(line, "Signal "), SIGUSR1), " sent to process ");
	put(STDOUT_FILENO, add(add_number(p, pid), "\n"));
	return 0;
}
