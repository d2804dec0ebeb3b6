#!/usr/bin/env bash
# Builds the Debian package from a finished build, checks it with lintian, unpacks
# it into a temporary directory and uses what it holds as a user would: the program,
# its bash completion in a real bash with bash-completion, and its manual page.
# Nothing is installed into this machine.
# Usage: package_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1 version=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "package_test: $*" >&2; exit 1; }

(cd "$build" && cpack --config CPackConfig.cmake -B "$tmp/out" >"$tmp/cpack.log" 2>&1) ||
  { cat "$tmp/cpack.log"; fail "cpack failed"; }
deb="$tmp/out/ordctl_${version}_amd64.deb"
[ -f "$deb" ] || { ls -l "$tmp/out"; fail "no $deb"; }

# Dependencies: the libraries the binary links, with versions, and those it loads on
# first use; the package of every library the unpacked binary needs at start is named
# (checked below).
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libssh-4 libcurl4 libssl3; do
  [[ $depends =~ (^|, )$lib( |,|$) ]] || fail "Depends lacks $lib: $depends"
done

[ -n "$(dpkg-deb -f "$deb" Description)" ] || fail "no description"

lintian --fail-on error --tag-display-limit 0 "$deb" >"$tmp/lintian.log" 2>&1 ||
  { cat "$tmp/lintian.log"; fail "lintian reports errors"; }
cat "$tmp/lintian.log"

root="$tmp/root"
dpkg-deb -x "$deb" "$root"
for f in usr/bin/ordctl usr/share/bash-completion/completions/ordctl usr/share/man/man1/ordctl.1.gz \
         usr/share/doc/ordctl/copyright usr/share/doc/ordctl/changelog.gz; do
  [ -f "$root/$f" ] || fail "package lacks /$f"
done
ordctl="$root/usr/bin/ordctl"
for so in $(readelf -d "$ordctl" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
  pkg=$(dpkg -S "*/x86_64-linux-gnu/$so" 2>/dev/null | head -1 | cut -d: -f1)
  [ -n "$pkg" ] || fail "no package holds $so, which ordctl needs"
  [[ $depends =~ (^|, )$pkg( |,|$) ]] || fail "ordctl needs $so of $pkg, which Depends lacks: $depends"
done
# The licences of what is linked in statically.
for name in yaml-cpp LibYAML "GCC Runtime Library Exception"; do
  grep -qF "$name" "$root/usr/share/doc/ordctl/copyright" || fail "the copyright file lacks $name"
done
# Whole outputs first: grep -q would cut the pipe and fail the command under pipefail.
out=$("$ordctl" version)
grep -qF "Версия:  $version" <<<"$out" || fail "unpacked ordctl version does not print $version: $out"
out=$("$ordctl" install cluster --help)
grep -qF "ordctl install cluster [flags]" <<<"$out" || fail "unpacked ordctl install cluster --help lacks its usage"

# Completion of "ordctl ins<TAB>" and "ordctl install cl<TAB>" in a real bash.
complete_words() {
  env -i HOME="$tmp" PATH="$root/usr/bin:/usr/bin:/bin" bash --norc --noprofile -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"; shift
    fn=$(complete -p ordctl | sed -n "s/.*-F \([^ ]*\) .*/\1/p")
    COMP_WORDS=("$@"); COMP_CWORD=$(( $# - 1 ))
    COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    "$fn" ordctl "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}"' _ "$root/usr/share/bash-completion/completions/ordctl" "$@"
}
[ "$(complete_words ordctl ins)" = "install" ] || fail "ordctl ins<TAB>: $(complete_words ordctl ins)"
[ "$(complete_words ordctl install cl)" = "cluster" ] || fail "ordctl install cl<TAB>: $(complete_words ordctl install cl)"

# The manual page renders and names every command the program lists.
page=$(MANWIDTH=100 man -l "$root/usr/share/man/man1/ordctl.1.gz" 2>"$tmp/man.err")
[ -n "$page" ] || { cat "$tmp/man.err"; fail "man -l rendered nothing"; }
subcommands() { "$ordctl" __completeNoDesc "$@" "" | grep -v '^:'; }
count=0
for top in $(subcommands); do
  grep -qE "^ +ordctl $top\$" <<<"$page" || fail "the manual page lacks ordctl $top"
  count=$((count + 1))
  [ "$top" = help ] && continue  # its arguments are the other commands
  for sub in $(subcommands "$top"); do
    grep -qE "^ +ordctl $top $sub\$" <<<"$page" || fail "the manual page lacks ordctl $top $sub"
    count=$((count + 1))
  done
done
[ "$count" -ge 14 ] || fail "only $count commands listed by the program"
echo "package_test: $deb ok, $count commands in the manual page"
