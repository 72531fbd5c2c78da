# Wine for the scripts that source this file, through scripts/wine-run (the
# project's prefix, locale and quiet settings); WINEPREFIX as exported.
#   wine_run PROGRAM.exe [ARGS...]   without Wine's "wine32 is missing" line
#   start_wine / stop_wine          a persistent wineserver for many runs
_addon_wine_run=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/wine-run

wine_run() { "$_addon_wine_run" "$@" 2> >(grep -v "wine32 is missing" >&2); }
start_wine() { "$_addon_wine_run" --start-server; }
stop_wine() { "$_addon_wine_run" --stop-server >/dev/null 2>&1 || true; }
