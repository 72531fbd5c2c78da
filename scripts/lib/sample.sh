# The sample medium for the demos, for the scripts that source this file
# (after scripts/lib/wine.sh, with WINEPREFIX exported):
#   load_identity BUILD_DIR
#       the add-on's names, keys and folders of that build (ADDON_ID_*,
#       written by CMake from the identity settings).
#   make_medium BUILD_DIR FOLDER
#       setup.exe, uninstall.exe, licence and notes in FOLDER (a Unix path
#       inside the prefix's drive_c), and the data file packed from
#       samples/addon by the build's pack-addon.exe under Wine: its default is
#       the build's archive password, which so never appears on a command
#       line. The sample's Handbuch.pdf goes in under the product's manual
#       name.
_addon_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

load_identity() {
  local file=$1/addon-identity.sh
  [ -f "$file" ] || { echo "$file is missing: configure the build first" >&2; return 1; }
  # shellcheck source=/dev/null
  . "$file"
}

# A Unix path as Wine sees it, through drive Z:.
winpath() { local p=${1//\//\\}; echo "Z:$p"; }

make_medium() {
  local build=$1 medium=$2 staging
  mkdir -p "$medium"
  cp "$build/setup/setup.exe" "$medium/"
  [ -f "$build/uninstall/uninstall.exe" ] && cp "$build/uninstall/uninstall.exe" "$medium/"
  cp "$_addon_root/samples/medium/Lizenzvertrag.rtf" "$_addon_root/samples/medium/Readme.txt" "$medium/"
  staging=$(dirname "$medium")/addon-source
  rm -rf "$staging"
  cp -r "$_addon_root/samples/addon" "$staging"
  mv "$staging/Handbuch.pdf" "$staging/$ADDON_ID_MANUAL_FILE_NAME"
  wine_run "$build/tools/pack-addon/pack-addon.exe" "$(winpath "$staging")" \
    "$(winpath "$medium/$ADDON_ID_DATA_FILE_NAME")" | sed 's/^/  /'
  rm -rf "$staging"
}
