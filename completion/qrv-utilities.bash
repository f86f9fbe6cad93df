# Bash completion for the QRV Utilities: each tool's options, type codes
# after the options that take one, directories after -d, and file names
# everywhere else. Installed once per tool name under
# share/bash-completion/completions/, where bash-completion loads it on the
# first use of the command.

# The type codes the tools recognise from a file's first bytes.
_qrv_types="AIF LVL LVS MLT MSK SID SSA TSD XMV ZGI"

# _qrv_complete OPTIONS: completes the current word. Looks back over the
# words before it for an option that takes values, since an option consumes
# the next arguments whatever they are.
_qrv_complete() {
  local options=$1 cur=${COMP_WORDS[COMP_CWORD]} tool=${COMP_WORDS[0]##*/}
  local prev=${COMP_WORDS[COMP_CWORD-1]} prev2=""
  [ "$COMP_CWORD" -ge 3 ] && prev2=${COMP_WORDS[COMP_CWORD-2]}
  COMPREPLY=()
  case "$tool:$prev" in
    qrvpack:-t | qrvunpack:-t | qrvunpack:-1 | qrvedit:-r | qrvedit:-a | qrvedit:-d)
      mapfile -t COMPREPLY < <(compgen -W "$_qrv_types" -- "$cur")
      return ;;
    qrvunpack:-d | zgienc:-d | zgiconv:-d)
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      return ;;
    qrvpack:-id | qrvpack:-hid | qrvunpack:-maxpixels | zgiconv:-maxpixels | zgienc:-maxpixels | qrvview:-maxpixels)
      return ;;
  esac
  # The ID after a type code takes no completion; after -r and -a the file
  # comes next.
  case "$tool:$prev2" in
    qrvunpack:-1 | qrvedit:-r | qrvedit:-a | qrvedit:-d) return ;;
  esac
  if [ "$COMP_CWORD" -eq 1 ]; then
    options="$options --help --version"
  fi
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
  else
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    compopt -o filenames 2>/dev/null
  fi
}

_qrvdir() { _qrv_complete "-p -j"; }
_qrvpack() { _qrv_complete "-v -! -t -g -id -hid"; }
_qrvunpack() { _qrv_complete "-d -t -1 -v -! -overlap -png -m -maxpixels"; }
_qrvedit() { _qrv_complete "-o -! -overlap -raw -v -r -a -d"; }
_zgiconv() { _qrv_complete "-o -d -! -v -png -pam -maxpixels"; }
_zgidump() { _qrv_complete "-p -t -i -d"; }
_zgienc() { _qrv_complete "-d -! -v -p -maxpixels"; }
_qrvview() { _qrv_complete "-o -! -maxpixels -overlap"; }

complete -F _qrvdir qrvdir
complete -F _qrvpack qrvpack
complete -F _qrvunpack qrvunpack
complete -F _qrvedit qrvedit
complete -F _zgiconv zgiconv
complete -F _zgidump zgidump
complete -F _zgienc zgienc
complete -F _qrvview qrvview
