# A Tab in bash, as bash calls a completion function: the user's settings
# ($2) first, as the user's start-up files would run them, then the
# completion file ($1); COMP_* set for the line $5 with the cursor at $6, in
# word $4 of the words from $9 on; then _sigusr1 called $3 times with the
# command, the word up to the cursor ($7) and the word before it ($8).
# Prints the candidates, one a line, then the shell's settings before and
# after where the completion changed them, then "@@alive" if the shell is
# still there.
#   bash tab.bash COMPLETION SETTINGS TABS CWORD LINE POINT CUR PREV WORD...
# shellcheck disable=SC2034 # the completion reads COMP_*
__completion=$1 __settings=$2 __tabs=$3 __cur=$7 __prev=$8 __before='' __after='' __tab='' __c=''
COMP_CWORD=$4 COMP_LINE=$5 COMP_POINT=$6 COMP_TYPE=9 COMP_KEY=9
COMP_WORDS=("${@:9}")
COMPREPLY=()
eval "$__settings"
# shellcheck source=/dev/null
source "$__completion"
__state() {
	set +o
	shopt -p
	declare -p IFS
	declare -p GLOBIGNORE 2>/dev/null || echo GLOBIGNORE unset
	compgen -v
}
__before=$(__state)
for ((__tab = 0; __tab < __tabs; __tab++)); do _sigusr1 sigusr1 "$__cur" "$__prev"; done
__after=$(__state)
# One line a candidate, and none where there is none, so that an empty one shows.
for __c in "${COMPREPLY[@]}"; do printf '%s\n' "$__c"; done
[[ $__before == "$__after" ]] || printf '@@before\n%s\n@@after\n%s\n' "$__before" "$__after"
echo @@alive
