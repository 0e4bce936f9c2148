// sigusr1: send SIGUSR1 once to the process or process group named by the one
// operand, then report the outcome in one line and the exit status.
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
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

// Every line goes out whole in one write(2), so that no other writer to the
// same terminal, pipe or log cuts into it; a short write or an interrupted
// one goes on with the rest.
static void put(int fd, const char *line, const char *end)
{
	while (line < end) {
		ssize_t n = write(fd, line, static_cast<size_t>(end - line));
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return;
		line += n;
	}
}

static char *add(char *p, const char *s)
{
	while (*s != '\0')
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

// The operand as the refusal shows it, or only its size where to is null:
// every byte outside printable ASCII as \ooo, a quote or backslash after a
// backslash, so that no byte of it acts on a terminal in any locale.
static size_t add_escaped(char *to, const char *s)
{
	size_t size = 0;
	for (; *s != '\0'; s++) {
		auto c = static_cast<unsigned char>(*s);
		char one[4] = {static_cast<char>(c)};
		size_t n = 1;
		if (c == '"' || c == '\\') {
			one[0] = '\\';
			one[1] = static_cast<char>(c);
			n = 2;
		} else if (c < ' ' || c > '~') {
			one[0] = '\\';
			one[1] = static_cast<char>('0' + (c >> 6));
			one[2] = static_cast<char>('0' + (c >> 3 & 7));
			one[3] = static_cast<char>('0' + (c & 7));
			n = 4;
		}
		for (size_t i = 0; to != nullptr && i < n; i++)
			to[size + i] = one[i];
		size += n;
	}
	return size;
}

// Room for a line of size bytes: the caller's own, which holds any line but
// one with a long operand or program name, or a mapping of its own, which the
// exit releases (no allocator is linked in for one buffer). Where there is
// none, that is reported under the line's prefix, in perror(3)'s form but in
// the same words whatever the C library, and a null pointer returned.
static char *room(size_t size, char *own, size_t own_size, const char *prefix)
{
	if (size <= own_size)
		return own;
	void *line = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	if (line != MAP_FAILED)
		return static_cast<char *>(line);
	put(STDERR_FILENO, own, add(add(own, prefix), ": Cannot allocate memory\n"));
	return nullptr;
}

// The usage line, which the help begins with too.
static char *add_usage(char *p, const char *name)
{
	return add(add(add(p, "Usage: "), name), " <pid>\n");
}

static const char help_after_usage[] =
	"Send SIGUSR1 once to process <pid>; 0, -1 and -<pgid> reach groups, as kill(2),\n"
	"and are refused with anything after their digits.\n";

int main(int argc, char *argv[])
{
	char own[1024];
	// Linux hands an empty argument vector over as one empty name.
	const char *name = argc > 0 && argv[0][0] != '\0' ? argv[0] : "sigusr1";
	if (argc != 2) {
		char *line = room(sizeof "Usage:  <pid>\n" + strlen(name), own, sizeof own, "Usage");
		if (line == nullptr)
			return 1;
		put(STDERR_FILENO, line, add_usage(line, name));
		return 1;
	}

	// Neither holds a digit, so no process identifier is lost to them.
	if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0) {
		char *line = room(sizeof "Usage:  <pid>\n" + strlen(name) + sizeof help_after_usage, own, sizeof own,
			"Usage");
		if (line == nullptr)
			return 1;
		put(STDOUT_FILENO, line, add(add_usage(line, name), help_after_usage));
		return 0;
	}
	if (strcmp(argv[1], "--version") == 0) {
		static const char version[] = "sigusr1 " SIGUSR1_VERSION "\n";
		put(STDOUT_FILENO, version, version + sizeof version - 1);
		return 0;
	}

	pid_t pid;
	if (const char *why = to_pid(argv[1], &pid)) {
		char *line = room(sizeof "Invalid pid \"\": \n" + add_escaped(nullptr, argv[1]) + strlen(why), own,
			sizeof own, "Invalid pid");
		if (line == nullptr)
			return 1;
		char *p = add(line, "Invalid pid \"");
		p += add_escaped(p, argv[1]);
		put(STDERR_FILENO, line, add(add(add(p, "\": "), why), "\n"));
		return 1;
	}

	if (kill(pid, SIGUSR1) == -1) {
		// What perror(3) writes, as one line.
		put(STDERR_FILENO, own, add(add(add(own, "Error sending signal: "), strerror(errno)), "\n"));
		return 1;
	}
	char *p = add(add_number(add(own, "Signal "), SIGUSR1), " sent to process ");
	put(STDOUT_FILENO, own, add(add_number(p, pid), "\n"));
	return 0;
}
