/* The floor a sender is measured against: no C library, no start-up code,
 * only the kill, write and exit_group system calls. It reads its operand as
 * plain digits and writes the same line as sigusr1. x86-64 Linux only. */
static long sys(long n, long a, long b, long c)
{
	long r;
	__asm__ volatile("syscall" : "=a"(r) : "a"(n), "D"(a), "S"(b), "d"(c) : "rcx", "r11", "memory");
	return r;
}

__asm__(".globl _start\n_start:\n\tmov %rsp, %rdi\n\tand $-16, %rsp\n\tcall floor\n");

void floor(long *sp)
{
	const char *s = ((char **)(sp + 1))[1];
	long pid = 0;
	while (s && *s >= '0' && *s <= '9')
		pid = pid * 10 + (*s++ - '0');
	if (pid <= 0)
		sys(231, 2, 0, 0); /* never 0 or -1: those reach whole groups */

	char line[64] = "Signal 10 sent to process ";
	char digits[20];
	int n = 26, d = 0;
	for (long v = pid; v > 0; v /= 10)
		digits[d++] = (char)('0' + v % 10);
	while (d > 0)
		line[n++] = digits[--d];
	line[n++] = '\n';

	sys(62, pid, 10, 0);
	sys(1, 1, (long)line, n);
	sys(231, 0, 0, 0);
}
