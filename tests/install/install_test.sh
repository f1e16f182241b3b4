#!/usr/bin/env bash
# The program as a player or a packager gets it: `cmake --install` into a scratch prefix (and
# once more through DESTDIR), then the installed demo copied to a folder of the player's own,
# with a link to the installed program, played headless from outside the source and build trees
# until it quits as Escape quits it. Where the machine allows a mount namespace those trees are
# hidden from the run; strace shows every file the run looked for.
#   install_test.sh SOURCE_DIR BUILD_DIR SANITIZED(0|1)
set -euo pipefail
source=$(realpath "$1")
build=$(realpath "$2")
sanitized=$3
scratch=$(mktemp -d /tmp/quorrel-install.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Exactly the program, the demo's data as the source has it and the README: no test program,
# benchmark or fuzz target, nothing built into the demo, nor the scrambled script that a run of
# the demo in the source tree leaves there.
expected=$({
  echo bin/quorrel
  (cd "$source/demo" && find data -type f ! -name AllLua.luac) | sed 's|^|share/quorrel/demo/|'
  echo share/doc/quorrel/README.md
} | sort)
installed() { (cd "$1" && find . ! -type d | sed 's|^\./||' | sort); }

DESTDIR="$scratch/stage" cmake --install "$build" --prefix /opt/quorrel >/dev/null
[ "$(installed "$scratch/stage/opt/quorrel")" = "$expected" ] ||
  fail "DESTDIR=$scratch/stage --prefix /opt/quorrel installed: $(installed "$scratch/stage")"
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
[ "$(installed "$prefix")" = "$expected" ] || fail "--prefix installed: $(installed "$prefix")"
diff -r -x AllLua.luac "$source/demo/data" "$prefix/share/quorrel/demo/data" || fail "the installed demo differs from the source's"
program=$prefix/bin/quorrel
readme=$prefix/share/doc/quorrel/README.md

# The libraries it needs come from the system, found without a path of the build's.
if readelf -d "$program" | grep -E 'RPATH|RUNPATH'; then fail "the installed program carries a library path"; fi
libraries=$(ldd "$program")
if grep 'not found' <<<"$libraries"; then fail "a library of the installed program is missing"; fi
needed=()
for soname in $(readelf -d "$program" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p'); do
  needed+=("$(awk -v n="$soname" '$1 == n { print $3 }' <<<"$libraries")")
done

# The player's own copy of the demo, made as the README tells; the copy ends itself after ten
# frames of the board by the demo's own Escape.
player=$scratch/player
game=$player/gem-garden
mkdir -p "$player/home"
cp -r "$prefix/share/quorrel/demo" "$game"
chmod -R u+w "$game"
ln -s "$program" "$game/quorrel"
cat >>"$game/data/AllLua.lua" <<'EOF'
local playUpdate, frames = A_Update, 0
function A_Update(time, wallClock)
  playUpdate(time, wallClock)
  frames = frames + 1
  if frames == 10 then A_KeyDown(27, 0) end
end
EOF

run=(env -u APPDATA -u XDG_DATA_HOME -u DISPLAY -u WAYLAND_DISPLAY HOME="$player/home" PATH=/usr/bin:/bin
     SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
trace=$scratch/files.txt
if strace -f -o /dev/null true 2>/dev/null; then
  run+=(strace -f -qq -e trace=%file -o "$trace")
else
  echo "install_test: strace cannot trace here; the files the run looks for are not checked"
fi
run+=("$game/quorrel")
# A namespace of the run's own, with empty folders over the build and the source tree.
hide='for d in "$1" "$2"; do if [ -d "$d" ]; then mount -t tmpfs tmpfs "$d"; fi; done; shift 2; cd "$0" && exec "$@"'
namespace=(unshare -m --propagation private)
[ "$(id -u)" -eq 0 ] || namespace=(unshare -rm --propagation private)
mkdir "$scratch/probe"
if "${namespace[@]}" mount -t tmpfs tmpfs "$scratch/probe" 2>/dev/null; then
  run=("${namespace[@]}" sh -c "$hide" "$player" "$build" "$source" "${run[@]}")
else
  echo "install_test: no mount namespace can be made here; the source tree stays in reach of the run"
  run=(sh -c 'cd "$0" && exec "$@"' "$player" "${run[@]}")
fi
status=0
timeout 120 "${run[@]}" >"$scratch/out.txt" 2>&1 || status=$?
cat "$scratch/out.txt"
[ "$status" -eq 0 ] || fail "the installed demo ended with status $status"
# The per-user log shows the game's own end.
log=$player/home/.local/share/Dunmarrow/QuorrelDemo/QuorrelDemo.log
grep -q 'TMainForm.QuitGame' "$log" || fail "the game did not reach its end: $(cat "$log" 2>&1)"

if [ -f "$trace" ]; then
  if grep -F -e "\"$source/" -e "\"$build/" "$trace"; then fail "the installed program looked into the source or build tree"; fi
  font=$(sed -n 's/.*open[a-z]*(.*"\([^"]*DejaVuSans-Bold\.ttf\)".*= [0-9].*/\1/p' "$trace" | head -1)
  [ -n "$font" ] || fail "the text font was not found: $(grep -i dejavu "$trace")"
  needed+=("$font")
fi

# Every library and the font come from a Debian runtime package that the README names.
for file in "${needed[@]}"; do
  dir=$(dirname "$file")
  package=$(dpkg -S "*${dir#/usr}/$(basename "$file")" | head -1 | sed 's/[:,].*//')
  case "$package" in
    *-dev) fail "$file comes from the development package $package" ;;
    libasan* | libubsan*) [ "$sanitized" = 1 ] && continue ;;
  esac
  grep -qwF "$package" "$readme" || fail "the README does not name $package (for $file)"
done
echo "install_test: installed, and played from $game"
