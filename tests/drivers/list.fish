# The candidates fish gives for the line $argv[1], as `complete -C` prints
# them ($argv[2] times): fish finds the completion on its own, in
# vendor_completions.d under XDG_DATA_DIRS, once sigusr1 is a command on
# PATH.
#   fish list.fish LINE TIMES
for i in (seq $argv[2])
    complete -C $argv[1]
end
