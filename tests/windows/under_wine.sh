#!/usr/bin/env bash
# The Windows program end to end under wine, against the test server running natively:
#   under_wine.sh <framehaul.exe> <devserver> <source folder>
# It prints its version, uploads a night of frames (a NINA sidecar folder, star measurement on)
# through a stored login, and the server must have received every light frame with the
# program's User-Agent. A copy of the program updates itself. The interactive mode runs in tmux
# through wine's console: it must draw its table of groups, answer keys, and end with status 0 on
# ctrl+c. Last, the first-run wizard logs in through the browser: the shell opens the login page
# (wine hands it to xdg-open, a stand-in here), which comes back to the program's loopback
# listener. The wine prefix is
# $WINEPREFIX (made if missing); its profile folder is the program's home.
set -euo pipefail
exe=$1 devserver=$2 src=$3
export WINEDEBUG=-all
: "${WINEPREFIX:?WINEPREFIX must name the wine prefix to use}"
wine=/usr/lib/wine/wine64

work=$(mktemp -d)
server_pid=
cleanup() {
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
  tmux -L framehaul-wine kill-server 2>/dev/null || true
  [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

version=$("$wine" "$exe" -version 2>/dev/null | tr -d '\r')
[ "$version" = "framehaul v$(sed -n 's/^project(framehaul VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")" ] ||
  fail "-version printed '$version'"
echo "ok: $version"

python3 "$src/tools/demo/make_demo_frames.py" "$work/night" >/dev/null
# A folder name beyond ASCII, as users name their nights: it must reach the program intact.
frames="$work/night/Esprit \u00e9t\u00e9 \u2013 M31"
frames=$(printf "$frames")
mv "$work/night/esprit" "$frames"
mkdir -p "$work/builds"
printf 'stand-in\n' > "$work/builds/framehaul-1.2.0"
# The Windows "release": this very program with bytes appended (Windows ignores them), so that it
# runs and can be told apart from the program it replaces.
cat "$exe" > "$work/builds/framehaul-1.2.0.exe"
printf 'stand-in release 1.2.0\n' >> "$work/builds/framehaul-1.2.0.exe"
python3 - "$src/tools/demo/seed.json" "$work/seed.json" <<'PY'
import json, sys
seed = json.load(open(sys.argv[1]))
seed["apiTokens"] = ["fh_wine_token"]
seed["release"]["artifacts"]["windows-amd64"] = {"file": "framehaul-1.2.0.exe"}
json.dump(seed, open(sys.argv[2], "w"))
PY
"$devserver" --seed "$work/seed.json" --builds "$work/builds" --record "$work/received.json" > "$work/server.out" &
server_pid=$!
for _ in $(seq 50); do [ -s "$work/server.out" ] && break; sleep 0.1; done
server=$(head -n 1 "$work/server.out")
[ -n "$server" ] || fail "the test server did not start"

# The stored login and defaults of this server, in the profile folder of the wine prefix.
profile=$("$wine" cmd /c 'echo %USERPROFILE%' 2>/dev/null | tr -d '\r')
home=$(WINEDEBUG=-all /usr/lib/wine/winepath -u "$profile" 2>/dev/null || true)
[ -d "$home" ] || home="$WINEPREFIX/drive_c/users/$(id -un)"
key=$(printf '%s' "${server#*://}" | tr ':' '_')
settings="$home/.framehaul/servers/$key"
rm -rf "$home/.framehaul"
mkdir -p "$settings"
token=fh_wine_token
printf '{"apiToken": "%s", "baseUrl": "%s", "username": "demo", "expiresAt": "", "savedAt": ""}' "$token" "$server" > "$settings/auth.json"
printf '{"locationId": 0, "locationName": "", "equipmentId": 0, "equipmentName": "", "tutorialShown": true}' > "$settings/config.json"

out=$(CORVANE_SERVER=$server "$wine" "$exe" -location-name Backyard -equipment-name Esprit -metadata-dir "$work/night/nina" \
        -star-detect overwrite "$frames" 2>&1 | tr -d '\r') || fail "the batch run failed:
$out"
echo "$out" | grep -v "^Found: " | tail -n 12
echo "$out" | grep -i "warning" | head -n 3 || true
python3 - "$work/received.json" "$frames" <<'PY' || fail "the server did not receive what was sent"
import json, os, sys
uploads = json.load(open(sys.argv[1]))["uploads"]
lights = [f for d, _, fs in os.walk(sys.argv[2]) if os.path.basename(d) == "LIGHT" for f in fs]
assert uploads, "no frame records"
assert len(uploads) == len(lights), f"{len(uploads)} records for {len(lights)} lights"
agents = {u.get("userAgent", "") for u in uploads}
assert all("(windows/amd64)" in a for a in agents), agents
assert any(u["body"]["imageMetaDataRecord"]["HFR"] for u in uploads), "no star measurement arrived"
print(f"ok: {len(uploads)} frame records received from {agents.pop()}")
PY

# The self-update of a copy: the running .exe is renamed aside and the verified build takes its name.
mkdir -p "$work/app"
cp "$exe" "$work/app/framehaul.exe"
out=$(CORVANE_SERVER=$server "$wine" "$work/app/framehaul.exe" -update 2>&1 | tr -d '\r') || fail "-update failed:
$out"
cmp -s "$work/app/framehaul.exe" "$work/builds/framehaul-1.2.0.exe" || fail "-update did not install the served build:
$out"
[ -z "$(find "$work/app" -name '.framehaul-update-*')" ] || fail "-update left its download behind"
"$wine" "$work/app/framehaul.exe" -version >/dev/null 2>&1 || fail "the updated program does not run"
echo "ok: -update replaced the running program with the verified windows-amd64 build"

# The interactive mode in tmux, through wine's console.
tmx() { tmux -L framehaul-wine "$@"; }
screen() { tmx capture-pane -p -t tui 2>/dev/null || true; }
waitFor() {
  for _ in $(seq 100); do screen | grep -q -- "$1" && return 0; sleep 0.2; done
  screen >&2
  fail "the interactive mode never showed '$1'"
}
tmx new-session -d -s tui -x 100 -y 30 \
  "CORVANE_SERVER=$server WINEDEBUG=-all WINEPREFIX=$WINEPREFIX $wine $exe -tui '$frames'; echo EXITED \$?; sleep 60"
waitFor "NINA Session Metadata"
tmx send-keys -t tui n
waitFor "FITS File Groups"
waitFor "NGC 7000"
tmx send-keys -t tui '?'
waitFor "exclude this row from the upload"
tmx send-keys -t tui Escape
waitFor "u: upload all"
tmx send-keys -t tui C-c
waitFor "EXITED 0"
echo "ok: the interactive mode drew its table through wine's console and ended on ctrl+c"

# The first run: the wizard's browser login, with no stored settings at all.
rm -rf "$home/.framehaul"
mkdir -p "$work/browser"
cp "$src/tools/demo/fake-browser" "$work/browser/xdg-open"
out=$(printf '\n\n1\n1\n' | PATH="$work/browser:$PATH" CORVANE_SERVER=$server timeout 120 "$wine" "$exe" -list-locations 2>&1 |
        tr -d '\r') || fail "the first run failed:
$out"
echo "$out" | grep -q "^Authenticated as: demo$" || fail "the browser login did not complete:
$out"
[ -s "$settings/auth.json" ] || fail "the login was not stored in $settings"
echo "ok: the first run logged in through the browser and the loopback listener"
