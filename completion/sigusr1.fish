# fish completion for sigusr1: the one operand is a process the user may
# signal, shown with its command name. With privilege (effective user ID 0)
# that is every process; without, those whose real or saved user ID is the
# user's real or effective one, the kernel's rule for who may signal whom.
# /proc is read with builtins alone: no process of its own is started.
# Anyone can name a process anything, so every byte of a name that could act
# on a terminal is shown as \ooo, and a backslash as \\: control bytes, and
# from 0x80 on every byte where the user's locale is not UTF-8; in a UTF-8
# one, bytes that are no part of a valid UTF-8 character, C1 controls,
# noncharacters, the line and paragraph separators and the bidirectional
# controls, which reorder what the user reads.

# For each pid after the first two arguments: the pid, a tab, and the lines
# of the file named first in its /proc folder that match the glob named
# second, then a NUL.
# A process may end at any moment, and fish warns on the terminal about a
# redirection that fails, whatever stderr is. fish 4 has <?, which reads
# nothing from a file that cannot be opened and says nothing of it; before
# it, a file that is gone is passed over first, and one that goes in the
# instant between still draws the warning. fish 3 cannot parse <?, so fish
# 4's loop reaches it only as text, through eval.
if test (string split -f1 . -- $version) -ge 4
    eval 'function __sigusr1_files
        for pid in $argv[3..-1]
            printf "%s\t" $pid
            string match -- $argv[2] <?/proc/$pid/$argv[1]
            printf "\0"
        end
    end'
else
    function __sigusr1_files
        for pid in $argv[3..-1]
            printf "%s\t" $pid
            test -r /proc/$pid/$argv[1]; and string match -- $argv[2] </proc/$pid/$argv[1]
            printf "\0"
        end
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
    set -q pids[1]; or return
    # The shell's own real and effective user IDs.
    set -l me (string match -r --groups-only '^Uid:\t(\d+)\t(\d+)' </proc/self/status)
    if test "$me[2]" != 0
        # Uid: real, effective, saved and file system user IDs; the real or
        # the saved one must be one of the shell's.
        set -l rule "^(\d+)\tUid:\t(?:(?:$me[1]|$me[2])\t|\d+\t\d+\t(?:$me[1]|$me[2])\t)"
        set -l uids (__sigusr1_files status 'Uid:*' $pids | string split0)
        set pids (string match -r --groups-only -- $rule $uids)
        set -q pids[1]; or return
    end
    # Each entry is the pid, a tab and the name with the kernel's newline
    # after it; a name may hold newlines of its own.
    set -l entries (__sigusr1_files comm '*' $pids | string split0)
    # Names of printable ASCII alone but the backslash, as nearly all are,
    # go out as they are.
    set -l plain '^(\d+\t[\x20-\x5b\x5d-\x7e]*)\n?\z'
    string match -r --groups-only -- $plain $entries
    string match -qrv -- $plain $entries; or return
    # The terminal reads bytes as the user's locale says, whatever fish
    # does: from 3.6 on it reads a single-byte locale's text as C.UTF-8.
    set -l utf8
    for locale in $LC_ALL $LC_CTYPE $LANG
        test -n "$locale"; or continue
        string match -qri 'utf-?8' -- $locale; and set utf8 1
        break
    end
    for entry in $entries
        string match -qr -- $plain $entry; and continue
        # fish holds a byte that is no part of a valid UTF-8 character as a
        # character of its own, U+F600 and the byte, and decodes forms past
        # U+10FFFF as characters; its URL escape gives back the bytes of each.
        set -l text
        # The name without the kernel's line feed, its backslashes doubled:
        # string writes a line feed after it, and the name's own, read a
        # line at a time, stay before it.
        set -l name (string replace -r -- '(?s)^\d+\t(.*)\n\z' '$1' $entry | string replace -a -- '\\' '\\\\' |
            string collect -N)
        for c in (string replace -ra -- '\n(?!\z)' '\\\\012' $name | string split -n '')
            set -l n (printf %d "'$c")
            # Noncharacters: U+FDD0 to U+FDEF, and the last two of each plane.
            set -l plane_end 0
            test $n -ge 65534; and set plane_end (math "bitand($n, 65534)")
            if test $n -lt 32 -o $n -eq 127 -o \( $n -ge 128 -a -z "$utf8" \) -o \( $n -ge 128 -a $n -le 159 \) \
                    -o \( $n -ge 62976 -a $n -le 63231 \) -o $n -gt 1114111 \
                    -o \( $n -ge 8232 -a $n -le 8238 \) -o \( $n -ge 8294 -a $n -le 8297 \) \
                    -o \( $n -ge 64976 -a $n -le 65007 \) -o $plane_end -eq 65534
                for byte in (string escape --style=url -- $c | string split -n %)
                    set -a text (printf '\\\\%03o' 0x$byte)
                end
            else
                set -a text $c
            end
        end
        printf '%s\t%s\n' (string match -r --groups-only '^(\d+)' -- $entry) (string join '' -- $text)
    end
end

complete -c sigusr1 -f
complete -c sigusr1 -n 'test (count (commandline -opc)) -eq 1' -a '(__sigusr1_pids)'
