# The line $2 typed into an interactive zsh whose fpath holds the folder $1,
# and its choices listed (what Tab lists when there are several; $3 times,
# where given), after the user's settings $4 where given. Waits until the
# line editor reads (what is typed before that goes to the terminal's own
# line editing, and a Ctrl-D there is an end of file), and prints what the
# terminal showed from the line typed to the end of the listing.
#   zsh -f list.zsh FOLDER LINE [TIMES [SETTINGS]]
source ${0:A:h}/start.zsh
[[ -n $4 ]] && zpty -w z "$4"
zpty -w z "zle-line-init() { print -n RE\\ADY; zle -D zle-line-init }; zle -N zle-line-init"
zpty -r z out '*READY*'
zpty -w -n z "$2"
repeat ${3:-1} zpty -w -n z $'\C-d'
zpty -w z $'\C-u'"print EN\\D"
zpty -r z out '*END*'
print -r -- "$out"
zpty -d z
