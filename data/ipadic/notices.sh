#!/usr/bin/env bash
# The notices each shipped data file needs, and the check that they are there.
#
#   notices.sh check <data source folder> <file kind>      the notices exist in the sources
#   notices.sh installed <folder> <file>...                 each installed file has its notices
#
# Kinds: grammar (LICENSE-ipadic), main (LICENSE-ipadic, LICENSE-naist-jdic, LICENSE-unidic,
# LICENSE-libkkc-data, LICENSE-skkdic), thesaurus
# (LICENSE-sudachi-synonyms), edict (LICENSE-edict), cldr (LICENSE-cldr); installed files: the
# main dictionary and the thesaurus also need LICENSE-edict, as do the Japanese-English, field and
# emoji dictionaries
# (the emoji ones also LICENSE-cldr). A file installed without them fails the build.
set -euo pipefail

notices_of() {
  case "$1" in
    grammar|grammar.gdic) echo "LICENSE-ipadic" ;;
    main) echo "LICENSE-ipadic LICENSE-naist-jdic LICENSE-unidic LICENSE-libkkc-data LICENSE-skkdic" ;;
    main.dic) echo "LICENSE-ipadic LICENSE-naist-jdic LICENSE-unidic LICENSE-libkkc-data LICENSE-skkdic LICENSE-edict" ;;
    thesaurus) echo "LICENSE-sudachi-synonyms" ;;
    ruigigo.dic) echo "LICENSE-sudachi-synonyms LICENSE-edict" ;;
    edict|waei.dic|bunya.dic) echo "LICENSE-edict" ;;
    cldr) echo "LICENSE-cldr" ;;
    *.nndic|*.nnlpn) echo "LICENSE-cldr LICENSE-edict" ;;
    *) echo "notices.sh: unknown data file $1" >&2; return 1 ;;
  esac
}

check_notice() {  # <file> <must contain>
  [ -s "$1" ] && grep -q "$2" "$1" || { echo "notices.sh: $1 is missing or lacks \"$2\"" >&2; return 1; }
}

check_all() {  # <folder> <kind>
  local n
  for n in $(notices_of "$2"); do
    case "$n" in
      LICENSE-ipadic) check_notice "$1/$n" "NO WARRANTY" && check_notice "$1/$n" "Nara Institute of Science" ;;
      LICENSE-naist-jdic) check_notice "$1/$n" "Nara Institute of Science and Technology" ;;
      LICENSE-unidic) check_notice "$1/$n" "The UniDic Consortium" ;;
      LICENSE-libkkc-data) check_notice "$1/$n" "Daiki Ueno" && check_notice "$1/$n" "GNU GENERAL PUBLIC LICENSE" ;;
      LICENSE-skkdic) check_notice "$1/$n" "Masahiko Sato" && check_notice "$1/$n" "GNU GENERAL PUBLIC LICENSE" ;;
      LICENSE-sudachi-synonyms) check_notice "$1/$n" "Apache License" ;;
      LICENSE-edict) check_notice "$1/$n" "Electronic Dictionary Research and Development" &&
                     check_notice "$1/$n" "Attribution-ShareAlike" ;;
      LICENSE-cldr) check_notice "$1/$n" "UNICODE, INC. LICENSE AGREEMENT" ;;
    esac
  done
}

case "${1:-}" in
  check)
    [ $# -eq 3 ] || { echo "usage: notices.sh check <folder> <kind>" >&2; exit 2; }
    check_all "$2" "$3" ;;
  installed)
    [ $# -ge 3 ] || { echo "usage: notices.sh installed <folder> <file>..." >&2; exit 2; }
    folder=$2; shift 2
    for f in "$@"; do
      [ -f "$folder/$f" ] || continue
      check_all "$folder" "$f"
    done ;;
  *) echo "usage: notices.sh check|installed ..." >&2; exit 2 ;;
esac
