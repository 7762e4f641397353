#!/usr/bin/env bash
# Makes what the name tests need to run under another ANSI code page under Wine, which takes the
# code page from the locale's name (LC_ALL), and reads Unix names and command lines in the locale's
# character set, UTF-8, only when the locale is there: the locale (LOCALE.UTF-8, made with
# localedef from the sources of Debian's locales into LOCALE_DIR, so that nothing of the machine
# changes) and a Wine prefix made under it, PREFIX, as a user of that code page has one. What an
# earlier run made is kept.
#
#   code_page.sh LOCALE LOCALE_DIR PREFIX WINE_COMMAND...
set -eu
locale=$1 dir=$2 prefix=$3
shift 3
if [ ! -e "$dir/$locale.UTF-8" ]; then
  mkdir -p "$dir"
  rm -rf "$dir/$locale.UTF-8.new"
  localedef -i "$locale" -f UTF-8 "$dir/$locale.UTF-8.new"
  mv "$dir/$locale.UTF-8.new" "$dir/$locale.UTF-8"
fi
# A prefix is whole once wineboot has ended well: one cut short is made again. What wineboot
# writes goes to a file (shown when it fails): the wineserver and Wine's own programs that it starts
# keep its standard handles open while they run, and a pipe held so keeps whoever reads it (ctest,
# for this fixture) waiting until they end.
if [ ! -e "$prefix.made" ]; then
  rm -rf "$prefix"
  if ! env LOCPATH="$dir" LC_ALL="$locale.UTF-8" WINEPREFIX="$prefix" "$@" wineboot --init \
    </dev/null >"$prefix.log" 2>&1; then
    cat "$prefix.log" >&2
    exit 1
  fi
  : >"$prefix.made"
fi
