# Argument checks of the bash tools, sourced after setting `tool` to the
# name the messages start with. A refusal ends the tool with status 2.
refuse() { echo "$tool: $*" >&2; exit 2; }
# OPTION "$@": the option has its value.
value() { [ $# -ge 2 ] || refuse "$1 wants a value"; }
# WHAT VALUE MIN MAX: prints VALUE as a decimal number from MIN to MAX (bash
# arithmetic would take a name for a variable and a leading zero for octal).
number() {
  local what=$1 value=$2 min=$3 max=$4
  [[ $value =~ ^[0-9]{1,10}$ ]] && (( 10#$value >= min && 10#$value <= max )) ||
    refuse "$what wants a whole number from $min to $max, not '$value'"
  echo $(( 10#$value ))
}
