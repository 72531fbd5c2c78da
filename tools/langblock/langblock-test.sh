#!/usr/bin/env bash
# End-to-end check of the langblock tool: append, replace, list, strip, and
# bad input that must leave the program file exactly as it was.
#   langblock-test.sh PATH/TO/langblock PATH/TO/sample-de.txt [RUNNER]
# RUNNER (e.g. the build's wine-run) starts a tool built for Windows.
set -u
tool_binary=$1
sample=$2
runner=${3:-}
tool() {
  if [ -n "$runner" ]; then "$runner" "$tool_binary" "$@"; else "$tool_binary" "$@"; fi
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fails=0
fail() { echo "FAIL: $*" >&2; fails=$((fails + 1)); }

# A stand-in program: random bytes that end like no block, executable.
head -c 70000 /dev/urandom > "$work/prog.orig"
printf 'XXXXXXXXXX' >> "$work/prog.orig"
cp "$work/prog.orig" "$work/Spiel Zäune.exe"
prog="$work/Spiel Zäune.exe"
chmod 755 "$prog"

expected=$'0026=Willkommen zur Installation der Erweiterung
0027=Bitte lesen Sie die folgenden Hinweise sorgfältig.\\\\Klicken Sie dann auf „Weiter“.
0028=Ich akzeptiere die Lizenzvereinbarung#*
0029=Größe: %s##
0101h=Öffnet den Ordner für die Übungsdaten
0905=Installationsfortschritt#+
0906=Später prüfen#-'

# --- append, list --------------------------------------------------------
tool append "$sample" "$prog" > "$work/out" 2>&1 || fail "append: $(cat "$work/out")"
out=$(tool list "$prog") || fail "list after append"
[ "$out" = "$expected" ] || fail "list gives other lines:
$out"
[ -x "$prog" ] || fail "append lost the executable bit"
cmp -s -n 70010 "$prog" "$work/prog.orig" || fail "append changed the program part"
size1=$(stat -c %s "$prog")

# --- append again replaces the block ------------------------------------
printf '1=Eins\n' > "$work/other.txt"
tool append "$work/other.txt" "$prog" > /dev/null || fail "second append"
[ "$(tool list "$prog")" = "0001=Eins" ] || fail "second append did not replace the block"
tool append "$sample" "$prog" > /dev/null || fail "third append"
[ "$(stat -c %s "$prog")" = "$size1" ] || fail "a replaced block changed the size"

# --- UTF-16 input with and without byte-order mark gives the same block --
iconv -f UTF-8 -t UTF-16 "$sample" > "$work/sample16bom.txt"
iconv -f UTF-8 -t UTF-16LE "$sample" > "$work/sample16le.txt"
iconv -f UTF-8 -t UTF-16BE "$sample" > "$work/sample16be.txt"
tool build "$sample" "$work/b8.bin" > /dev/null || fail "build from UTF-8"
for f in sample16bom sample16le sample16be; do
  tool build "$work/$f.txt" "$work/$f.bin" > /dev/null || fail "build from $f"
  cmp -s "$work/b8.bin" "$work/$f.bin" || fail "$f gives another block than UTF-8"
done
[ "$(tool list "$work/b8.bin")" = "$expected" ] || fail "list of a bare block file"

# --- bad input: clear message, non-zero exit, program untouched ------------
cp "$prog" "$work/prog.before"
bad() {  # name, expected stderr fragment, command...
  local name=$1 want=$2
  shift 2
  "$@" > "$work/bad.out" 2> "$work/bad.err"
  local rc=$?
  [ $rc -ne 0 ] || fail "$name: exit status 0"
  grep -q -- "$want" "$work/bad.err" || fail "$name: message '$(cat "$work/bad.err")' lacks '$want'"
  cmp -s "$prog" "$work/prog.before" || fail "$name: the program file changed"
  ls "$work" | grep -q 'langblock-.*\.tmp' && fail "$name: a temporary file was left behind"
}
printf '26=gut\nkein Gleichheitszeichen\n' > "$work/noeq.txt"
printf '26=gut\nabc=Text\n' > "$work/nokey.txt"
printf '26=a\n0026=b\n' > "$work/dup.txt"
printf '99999999999=a\n' > "$work/big.txt"
printf -- '-5=a\n' > "$work/neg.txt"
bad "no =" "noeq.txt:2: no \"=\"" tool append "$work/noeq.txt" "$prog"
bad "key not a number" "nokey.txt:2: the key" tool append "$work/nokey.txt" "$prog"
bad "key given twice" "already given in line 1" tool append "$work/dup.txt" "$prog"
bad "key too large" "not a text number" tool append "$work/big.txt" "$prog"
bad "negative key" "not a text number" tool append "$work/neg.txt" "$prog"
bad "missing texts" "fehlt.txt: file not found" tool append "$work/fehlt.txt" "$prog"
bad "missing program" "fehlt.exe: file not found" tool append "$sample" "$work/fehlt.exe"
bad "wrong command line" "usage:" tool append "$sample"
bad "unknown command" "usage:" tool frobnicate
[ -e "$work/fehlt.exe" ] && fail "append created a missing program"

# A folder that cannot take the temporary file (not for root, who may write anyway).
if [ "$(id -u)" != 0 ]; then
  mkdir "$work/ro" && cp "$prog" "$work/ro/p.exe" && chmod 555 "$work/ro"
  tool append "$sample" "$work/ro/p.exe" > /dev/null 2>&1 && fail "append into a read-only folder succeeded"
  cmp -s "$work/ro/p.exe" "$prog" || fail "failed append changed the program"
  chmod 755 "$work/ro"
fi

# --- strip ------------------------------------------------------------------
tool strip "$prog" > /dev/null || fail "strip"
cmp -s "$prog" "$work/prog.orig" || fail "strip does not give the original program back"
cp "$prog" "$work/prog.before"
bad "strip without block" "no language block" tool strip "$prog"
bad "list without block" "no language block" tool list "$prog"
bad "list of a missing file" "file not found" tool list "$work/fehlt.exe"

# A file that the loader would take (format number 1) but that this tool did
# not write is never cut: the tool only strips a full trailer.
head -c 100 /dev/urandom > "$work/odd.exe"
printf 'ABCD\x01\x00\x0a\x00\x00\x00' >> "$work/odd.exe"
cp "$work/odd.exe" "$work/odd.before"
tool strip "$work/odd.exe" > /dev/null 2>&1 && fail "strip cut a foreign trailer"
cmp -s "$work/odd.exe" "$work/odd.before" || fail "strip changed a file with a foreign trailer"

# --- help -------------------------------------------------------------------
tool --help | grep -q "langblock append TEXTS PROGRAM" || fail "--help"

if [ $fails -ne 0 ]; then
  echo "$fails check(s) failed" >&2
  exit 1
fi
echo "langblock tool: all checks passed"
