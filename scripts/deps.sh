#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the shipped data need.
# Runs apt-get only when something is missing.
set -euo pipefail

packages=(
  # toolchain (llvm-14: the symbolizer of the sanitizers' reports; lld: the test builds' linker; ca-certificates: npm's
  # download of the postal data; ccache: the test command's compiler cache)
  g++ cmake ninja-build pkg-config ca-certificates
  clang-14 libclang-rt-14-dev llvm-14 lld ccache
  # test and benchmark frameworks
  libgtest-dev libgmock-dev libbenchmark-dev
  # libraries
  libicu-dev libxml2-dev
  libfreetype-dev libfontconfig-dev libharfbuzz-dev
  # test oracles and data sources
  unicode-data unicode-cldr-core perl python3 tzdata kanjidic-xml
  # the handwriting code tables are generated from Unihan's compressed files (libbz2; bzip2 the
  # command the generator falls back on)
  bzip2 libbz2-dev
  skkdic libmarisa-dev
  # the dictionary tool's second RTF reader (test only)
  unrtf
  # benchmark yardstick: the Darts double-array trie (header only)
  darts
  # benchmark yardstick of the handwriting recognizer: Zinnia with the Tegaki Japanese model
  libzinnia-dev tegaki-zinnia-japanese
  python3-fonttools fonts-noto-cjk fonts-ipamj-mincho fonts-ipaexfont-mincho fonts-noto-color-emoji
  # shipped grammar and main dictionary (data/SOURCES pins mecab-ipadic 2.7.0-20070801+main-3,
  # ipadic-common 2.7.0+main-3.1, naist-jdic 1:0.4.3-21; the data build reports other versions)
  mecab-ipadic ipadic-common naist-jdic
  # the Japanese-English dictionary, the field dictionary, katakana words of the main dictionary
  # and readings for the thesaurus and emoji (EDICT and ENAMDICT 2021.02.03, CC BY-SA 3.0)
  edict enamdict
  # the dictionary lookup window's Japanese-English dictionary (FreeDict jpn-eng, dictd
  # format, read from /usr/share/dictd), and dictd with its client for "open in the
  # dictionary application" (dict:// addresses)
  dict-freedict-jpn-eng dictd dict
  # the main dictionary's homophone order: libkkc-data (GPL-3+), read with python3-marisa by
  # data/ipadic/refresh-kkc.sh into a committed table (the build reads the table only)
  libkkc-data python3-marisa
  # input method: property lists (libplist); the keyboard-layout test's oracle
  # (xkb-data 2.35.1 and libxkbcommon 1.5.0, test only)
  libplist-dev xkb-data libxkbcommon-dev
  # window layer: cairo + pango canvas, SVG images, Qt 6 windows; the rendering tests' fonts
  libcairo2-dev libpango1.0-dev librsvg2-dev qt6-base-dev fonts-dejavu-core fonts-dejavu-extra zlib1g-dev
  # Qt's own words (file panels, standard buttons, context menus) in Japanese: qtbase_ja.qm
  qt6-translations-l10n
  # the help pages open in the user's browser (xdg-open)
  xdg-utils
  # services: update downloads (libcurl 7.88, curl licence), notices over D-Bus (GIO; the
  # tests run a private bus with dbus-daemon)
  libcurl4-openssl-dev libglib2.0-dev dbus
  # the input-method program: the IBus engine (libibus 1.5.27, LGPL-2.1), its end-to-end test's
  # private daemon and bus, the terminal host's test under tmux (ss finds the server it stops)
  libibus-1.0-dev ibus dbus tmux iproute2
  # GTK programs type through IBus with its GTK input modules; Qt 6 programs with the IBus
  # input context of libqt6gui6; zenity is the GTK 3 field of the input menu's desktop test
  ibus-gtk3 ibus-gtk4 libqt6gui6 zenity
  # software update: zip archives (libarchive), SHA-256 (OpenSSL), the update list's signature
  # (gpgv; the tests make their key with gnupg)
  libarchive-dev libssl-dev gnupg gpgv
  # desktop tests: a private X server, a small window manager, real input (XTEST); xdotool for trying by hand
  xvfb openbox libxtst-dev libx11-dev xdotool
)
# Commands that may come from elsewhere on a prepared machine (a newer Node.js ships its own
# npm, which conflicts with Debian's package): install the package only when the command is absent.
declare -A commands=([npm]=npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
for c in "${!commands[@]}"; do
  command -v "$c" >/dev/null 2>&1 || missing+=("${commands[$c]}")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
