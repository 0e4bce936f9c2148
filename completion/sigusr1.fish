# fish completion for sigusr1: the one operand is a process the user may
# signal, shown with its command name. With privilege (effective user ID 0)
# that is every process; without, those whose real or saved user ID is the
# user's real or effective one, the kernel's rule for who may signal whom.
# /proc is read with builtins alone: no process of its own is started.
# Anyone can name a process anything, so every byte of a name that could act
# on a terminal in some locale is shown as \ooo: control bytes, C1 controls
# alone or in UTF-8, and bytes that are no part of a valid UTF-8 character.

# A process may end at any moment, and fish warns on the terminal about a
# redirection that fails, whatever stderr is. fish 4 has <?, which reads
# nothing from a file that cannot be opened and says nothing of it; before
# it, a file that is gone is passed over first, and one that goes in the
# instant between still draws the warning.
if test (string split -f1 . -- $version) -ge 4
    eval 'function __sigusr1_read; string collect <?$argv[1]; end'
else
    function __sigusr1_read
        test -r $argv[1]; and string collect <$argv[1]
    end
end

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
    # Lists are gathered from a loop's output: appending to one in the
    # loop copies it each time.
    if test "$me[2]" != 0
        # Uid: real, effective, saved and file system user IDs; the real or
        # the saved one must be one of the shell's.
        set -l rule "^Uid:\t(?:(?:$me[1]|$me[2])\t|\d+\t\d+\t(?:$me[1]|$me[2])\t)"
        set pids (for pid in $pids
            __sigusr1_read /proc/$pid/status | string match -qr -- $rule; and echo $pid
        end)
    end
    for pid in $pids
        # string collect drops the kernel's newline at the end (and any the name
        # ends in); a name may hold newlines of its own.
        set -l comm (__sigusr1_read /proc/$pid/comm)
        if string match -qr '[^\x20-\x7e]' -- $comm
            # fish holds a byte that is no part of a valid UTF-8 character as
            # a character of its own, U+F600 and the byte, and decodes forms
            # past U+10FFFF as characters; its URL escape gives back the
            # bytes of each.
            set -l text
            for c in (string replace -a \n \\012 -- $comm | string split '')
                set -l n (printf %d "'$c")
                if test $n -lt 32 -o $n -eq 127 -o \( $n -ge 128 -a $n -le 159 \) \
                        -o \( $n -ge 62976 -a $n -le 63231 \) -o $n -gt 1114111
                    for byte in (string escape --style=url -- $c | string split -n %)
                        set -a text (printf '\\\\%03o' 0x$byte)
                    end
                else
                    set -a text $c
                end
            end
            set comm (string join '' -- $text)
        end
        printf '%s\t%s\n' $pid $comm
    end
end

complete -c sigusr1 -f
complete -c sigusr1 -n 'test (count (commandline -opc)) -eq 1' -a '(__sigusr1_pids)'
