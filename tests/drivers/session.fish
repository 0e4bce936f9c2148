# Sourced after the user's settings: completes "sigusr1 x", which loads the
# completion, then the line $argv[1], and prints every global and universal
# variable but fish's own status, the functions and the event handlers,
# after "@@before" and again after "@@after"; then "@@not offered" where the
# target, pid $argv[2], was not.
#   fish -c 'SETTINGS; source session.fish $argv' LINE PID
function __state
    set -g | string match -rv '^(status|pipestatus|_) '
    set -U
    functions -a
    functions --handlers
end
complete -C 'sigusr1 x' >/dev/null
echo @@before
__state
complete -C $argv[1] | string match -q -r "^$argv[2]\t"
set -l offered $status
echo @@after
__state
test $offered = 0; or echo "@@not offered"
