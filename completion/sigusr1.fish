# fish completion for sigusr1: the one operand is a process the user may
# signal, shown with its command name. With privilege (effective user ID 0)
# that is every process; without, those whose real or saved user ID is the
# user's real or effective one, the kernel's rule for who may signal whom.
# /proc is read with builtins alone: no process of its own is started.
function __sigusr1_pids
    set -l cur (commandline -ct)
    string match -qr '^[0-9]*$' -- $cur; or return
    # The shell's own real and effective user IDs.
    set -l me (string match -r --groups-only '^Uid:\t(\d+)\t(\d+)' </proc/self/status)
    for dir in /proc/$cur*
        set -l pid (string replace /proc/ '' -- $dir)
        string match -qr '^[1-9][0-9]*$' -- $pid; or continue
        # fish warns on the terminal about a failed redirection whatever
        # stderr is, so a process that has ended is passed over first.
        test -r $dir/status; or continue
        if test "$me[2]" != 0
            set -l ids (string match -r --groups-only '^Uid:\t(\d+)\t\d+\t(\d+)' <$dir/status)
            contains -- "$ids[1]" $me; or contains -- "$ids[2]" $me; or continue
        end
        set -l comm
        test -r $dir/comm; and read -l comm <$dir/comm
        printf '%s\t%s\n' $pid $comm
    end
end
complete -c sigusr1 -f
complete -c sigusr1 -n 'test (count (commandline -opc)) -eq 1' -a '(__sigusr1_pids)'
