# An interactive zsh as for list.zsh (fpath holding the folder $1) that runs
# the user's settings ($2), then lists the choices for "sigusr1 x", which
# loads the completion and leaves it at once, and for the line $3, and after
# each writes the session's state into the folder $4: every parameter that
# is no special one of zsh's (and _lastcomp, where the completion system
# keeps the last completion), the options set and the traps. Reading every
# parameter once loads the modules some of them stand for, so it is done
# once first. Prints what the terminal showed.
#   zsh -f session.zsh FOLDER SETTINGS LINE STATE_FOLDER
source ${0:A:h}/start.zsh
zpty -w z "$2"
zpty -w z "__state() { setopt; trap; emulate -L zsh; local k; for k in \${(ko)parameters}; do [[ \${parameters[\$k]} == *special* || \$k == (k|_lastcomp) ]] || typeset -p -- \$k; done }; __state >/dev/null"
zpty -w z "zle-line-init() { print -n RE\\ADY }; zle -N zle-line-init"
shown=
for state line in before "sigusr1 x" after "$3"; do
  zpty -r z out '*READY*'
  shown+=$out
  zpty -w -n z "$line"$'\C-d'
  zpty -w z $'\C-u'"__state >$4/$state"
done
zpty -r z out '*READY*'
shown+=$out
zpty -w z "print EN\\D"
zpty -r z out '*END*'
print -r -- "$shown$out"
zpty -d z
