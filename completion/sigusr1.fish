# fish completion for sigusr1: the one operand is a process the user may
# signal, shown with its command name. With privilege (effective user ID 0)
# that is every process; without, those whose real or saved user ID is the
# user's real or effective one, the kernel's rule for who may signal whom.
# /proc is read with builtins alone: no process of its own is started.
# Anyone can name a process anything, so the control bytes of a name are
# shown as \ooo: a name must not write to the terminal.
function __sigusr1_pids
    set -l cur (commandline -ct)
    string match -qr '^[0-9]*$' -- $cur; or return
    # Only the entries that can match what is typed are read, and only
    # numeric ones are processes.
    set -l dirs /proc/$cur*
    set -q dirs[1]; or return
    set -l pids (string match -r --groups-only '^/proc/([1-9][0-9]*)$' -- $dirs)
    # The shell's own real and effective user IDs.
    set -l me (string match -r --groups-only '^Uid:\t(\d+)\t(\d+)' </proc/self/status)
    # fish warns on the terminal about a failed redirection whatever stderr
    # is, so a process that has ended is passed over first.
    # Lists are gathered from a loop's output: appending to one in the
    # loop copies it each time.
    if test "$me[2]" != 0
        # Uid: real, effective, saved and file system user IDs; the real or
        # the saved one must be one of the shell's.
        set -l rule "^Uid:\t(?:(?:$me[1]|$me[2])\t|\d+\t\d+\t(?:$me[1]|$me[2])\t)"
        set pids (for pid in $pids
            test -r /proc/$pid/status; and string match -qr -- $rule </proc/$pid/status; and echo $pid
        end)
    end
    # Each entry is the pid, a tab and the name with the kernel's newline
    # after it, and may hold more newlines: they are split on NUL.
    set -l entries (for pid in $pids
        set -l comm
        test -r /proc/$pid/comm; and read -z comm </proc/$pid/comm
        printf '%s\t%s\0' $pid "$comm"
    end | string split0)
    set -q entries[1]; or return
    if not string match -qr '[\x01-\x08\x0a-\x1f\x7f](?!\z)|\t.*\t' -- $entries
        string replace -r '\n\z' '' -- $entries
        return
    end
    # Newlines first, so that no entry spans lines for the others; each
    # entry's last one leaves an empty line behind.
    set entries (string replace -ra '\n(?!\z)' '\\\\012' -- $entries)
    set entries (string match -v '' -- $entries)
    for code in 1 2 3 4 5 6 7 8 9 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 127
        set entries (string replace -a -- (printf (printf '\\\\x%02x' $code)) (printf '\\\\%03o' $code) $entries)
    end
    string replace -r '^([0-9]+)\\\\011' '$1'\t -- $entries
end
complete -c sigusr1 -f
complete -c sigusr1 -n 'test (count (commandline -opc)) -eq 1' -a '(__sigusr1_pids)'
