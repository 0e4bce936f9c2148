# fish completion for sigusr1: the one operand is a process the user may
# signal, shown with its command name. With privilege (effective user ID 0)
# that is every process; without, those whose real or saved user ID is the
# user's real or effective one, the kernel's rule for who may signal whom.
# /proc is read with builtins alone: no process of its own is started.
# Anyone can name a process anything, so every byte of a name that could act
# on a terminal or hide from the user is shown as \ooo, and a backslash as
# \\: control bytes, and from 0x80 on every byte where the C library does not
# read the user's locale as UTF-8; in a UTF-8 one, bytes that are no part of
# a valid UTF-8 character, C1 controls, noncharacters, the line and paragraph
# separators and Unicode's format characters (the bidirectional controls,
# which reorder what the user reads, and the zero-width ones among them).

# A process may end at any moment, and fish warns on the terminal about a
# redirection that fails, whatever stderr is. fish 4 has <?, which reads
# nothing from a file that cannot be opened and says nothing of it; before
# it, a file that is gone is passed over first, and one that goes in the
# instant between still draws the warning. fish 3 cannot parse <?, so fish
# 4's functions reach it only as text, through eval.
# __sigusr1_mine OTHERS MINE PID...: the pids whose status has a line that
# matches the regular expression MINE. string reads a status to its end
# where no line matches, and most processes are others': OTHERS matches the
# Uid: line of a process the user may not signal, where string stops, and
# only a status it does not match is read again for MINE.
# __sigusr1_names PID...: for each pid, the pid, a tab and its name as the
# kernel writes it, then a NUL; read -z keeps every byte, and takes a name
# whole in one call.
if test (string split -f1 . -- $version) -ge 4
    eval 'function __sigusr1_mine
        for pid in $argv[3..-1]
            string match -qr -- $argv[1] <?/proc/$pid/status
            or begin
                string match -qr -- $argv[2] <?/proc/$pid/status; and echo $pid
            end
        end
    end
    function __sigusr1_names
        set -l name
        for pid in $argv
            read -z name <?/proc/$pid/comm; or set name ""
            printf "%s\t%s\0" $pid $name
        end
    end'
else
    function __sigusr1_mine
        for pid in $argv[3..-1]
            test -r /proc/$pid/status; or continue
            string match -qr -- $argv[1] </proc/$pid/status
            or begin
                test -r /proc/$pid/status; and string match -qr -- $argv[2] </proc/$pid/status; and echo $pid
            end
        end
    end
    function __sigusr1_names
        set -l name
        for pid in $argv
            test -r /proc/$pid/comm; and read -z name </proc/$pid/comm; or set name ""
            printf "%s\t%s\0" $pid $name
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
        set -l ids "(?:$me[1]|$me[2])\t"
        set pids (__sigusr1_mine "^Uid:\t(?!$ids|\d+\t\d+\t$ids)" "^Uid:\t(?:$ids|\d+\t\d+\t$ids)" $pids)
        set -q pids[1]; or return
    end
    # Each entry is the pid, a tab and the name with the kernel's newline
    # after it; a name may hold newlines of its own.
    set -l entries (__sigusr1_names $pids | string split0)
    # Names of printable ASCII alone but the backslash, as nearly all are,
    # go out as they are.
    set -l plain '^(\d+\t[\x20-\x5b\x5d-\x7e]*)\n?\z'
    string match -r --groups-only -- $plain $entries
    string match -qrv -- $plain $entries; or return
    set -l utf8 (__sigusr1_utf8)
    # Unicode's format characters, first and last of each run.
    set -l format 0xad 0xad 0x600 0x605 0x61c 0x61c 0x6dd 0x6dd 0x70f 0x70f 0x890 0x891 0x8e2 0x8e2 \
        0x180e 0x180e 0x200b 0x200f 0x202a 0x202e 0x2060 0x2064 0x2066 0x206f 0xfeff 0xfeff 0xfff9 0xfffb \
        0x110bd 0x110bd 0x110cd 0x110cd 0x13430 0x1343f 0x1bca0 0x1bca3 0x1d173 0x1d17a 0xe0001 0xe0001 \
        0xe0020 0xe007f
    for entry in $entries
        string match -qr -- $plain $entry; and continue
        # The name's bytes as numbers, without the kernel's line feed. fish
        # holds a byte that is no part of a valid UTF-8 character, and each
        # byte of U+F600 to U+F6FF, as a character of its own, U+F600 and the
        # byte; its URL escape gives back the bytes of each as they came.
        set -l bytes (string escape --style=url -- $entry | string replace -r '^\d+%09(.*)%0A$' '$1' |
            string match -ra '%..|.' | string replace -r '^([^%])$' "'\$1" | string replace -r '^%' 0x)
        set bytes (printf '%d\n' $bytes)
        # What printf makes the name of: \xHH for each byte shown as it is,
        # \\ooo for each escaped, as zsh's completion decides it.
        set -l shown
        set -l i 1
        while test $i -le (count $bytes)
            set -l b $bytes[$i]
            # n: the bytes of the printable character that begins here, or 0.
            set -l n 0
            if test $b -ge 32 -a $b -lt 127
                set n 1
            else if test -n "$utf8" -a $b -ge 194 -a $b -le 244
                set n 2
                test $b -ge 224; and set n 3
                test $b -ge 240; and set n 4
                # The second byte's range rules out C1 controls (U+0080 to
                # U+009F), overlong forms, surrogates and what lies past U+10FFFF.
                set -l low 128
                set -l high 191
                contains $b 194 224; and set low 160
                test $b = 240; and set low 144
                test $b = 237; and set high 159
                test $b = 244; and set high 143
                set -l u (math "bitand($b, 2 ^ (7 - $n) - 1)")
                set -l k 1
                while test $k -lt $n
                    set -l c $bytes[(math $i + $k)]
                    if test -z "$c"; or test $c -lt $low -o $c -gt $high
                        set n 0
                        break
                    end
                    set low 128
                    set high 191
                    set u (math "bitor($u * 64, bitand($c, 63))")
                    set k (math $k + 1)
                end
                if test $n -gt 0
                    # Noncharacters: U+FDD0 to U+FDEF, and the last two of
                    # each plane; the line and paragraph separators.
                    if test $u -ge 0xfdd0 -a $u -le 0xfdef -o (math "bitand($u, 0xfffe)") = 65534 \
                            -o $u = 8232 -o $u = 8233
                        set n 0
                    end
                    set -l j 1
                    while test $n -gt 0 -a $j -lt (count $format)
                        test $u -ge $format[$j] -a $u -le $format[(math $j + 1)]; and set n 0
                        set j (math $j + 2)
                    end
                end
            end
            if test $n -eq 0
                set -a shown (printf '\\\\\\\\%03o' $b)
                set i (math $i + 1)
            else
                set -a shown (printf '\\\\x%x' $bytes[$i..(math $i + $n - 1)])
                test $b = 92; and set -a shown '\\x5c'
                set i (math $i + $n)
            end
        end
        printf '%s\t%s\n' (string match -r --groups-only '^(\d+)' -- $entry) (printf (string join '' -- $shown))
    end
end

# Whether the C library reads the user's locale as UTF-8, as zsh's
# completion takes it: where the locale's name says so and the two bytes of
# U+00E9 are one character in it. fish reads a single-byte locale, or one
# that cannot be loaded, as C.UTF-8 of its own unless told to keep it: for
# the test it is told, and given C first, which a locale that cannot be
# loaded leaves in place. Its own comes back on return.
function __sigusr1_utf8
    set -l locale
    for locale in $LC_ALL $LC_CTYPE $LANG
        test -n "$locale"; and break
    end
    string match -qri 'utf-?8' -- $locale; or return
    set -l fish_allow_singlebyte_locale 1
    set -lx LC_ALL C
    set -e LC_ALL
    test (string length -- (printf '\xc3\xa9')) = 1; and echo 1
end

complete -c sigusr1 -f
complete -c sigusr1 -n 'test (count (commandline -opc)) -eq 1' -a '(__sigusr1_pids)'
