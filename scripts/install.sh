#!/usr/bin/env bash
# Installs the built programs, or takes them out again:
#
#   scripts/install.sh [--prefix DIR] [--bin FOLDER]
#   scripts/install.sh --uninstall [--prefix DIR]
#
# The program folder's files go to PREFIX/lib/leafwright/ with links to
# Leafwright and Vitrine in PREFIX/bin; desktop entries (Leafwright offered
# for Word documents, Vitrine for movies) and their icons to PREFIX/share;
# Sidecar's entry into the file managers' menus of the user who runs it. The
# prefix is ~/.local by default, /usr/local for root. Every path the install
# writes is listed in PREFIX/lib/leafwright/installed-files, and --uninstall
# removes exactly those (and the folders it made, when they are empty).
# FOLDER is the program folder (default: build/default/bin of this project).
set -euo pipefail
umask 022

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
prefix=""
bin="$root/build/default/bin"
uninstall=0
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) [ $# -ge 2 ] || { echo "install.sh: --prefix needs a folder" >&2; exit 2; }; prefix=$2; shift 2 ;;
    --bin) [ $# -ge 2 ] || { echo "install.sh: --bin needs a folder" >&2; exit 2; }; bin=$2; shift 2 ;;
    --uninstall) uninstall=1; shift ;;
    *) echo "usage: install.sh [--prefix DIR] [--bin FOLDER] [--uninstall]" >&2; exit 2 ;;
  esac
done
if [ -z "$prefix" ]; then
  if [ "$(id -u)" -eq 0 ]; then prefix=/usr/local; else prefix="$HOME/.local"; fi
fi
case "$prefix" in
  /*) ;;
  *) prefix="$(pwd)/$prefix" ;;
esac
prefix=${prefix%/}
[ -n "$prefix" ] || prefix=/
for word in "$prefix" "$bin"; do
  case "$word" in
    *$'\n'*|*$'\r'*|*$'\t'*) echo "install.sh: a folder name holds a control character" >&2; exit 2 ;;
  esac
done

lib="$prefix/lib/leafwright"
manifest="$lib/installed-files"
# Where the package stub looks for the prefix of the user's install.
record_dir="${XDG_DATA_HOME:-$HOME/.local/share}/leafwright"
record="$record_dir/install-prefix"
actions_timeout=120

# Takes out what the manifest lists, the file managers' entries first (they
# name the installed host); folders go last, deepest first, when empty.
remove_installed() {
  if [ -x "$lib/sidecar_host" ] && [ -f "$lib/file_manager_actions.py" ]; then
    timeout "$actions_timeout" python3 "$lib/file_manager_actions.py" remove --bin "$lib" >/dev/null ||
      echo "install.sh: the file managers' entries could not all be removed" >&2
  fi
  if [ -f "$record" ] && [ "$(cat "$record")" = "$prefix" ]; then
    rm -f "$record"
  fi
  local folders=()
  while IFS= read -r line; do
    case "$line" in
      d\ *) folders+=("${line#d }") ;;
      f\ *) rm -f "${line#f }" ;;
    esac
  done <"$manifest"
  rm -f "$manifest"
  # Deepest first, whatever order they were made in.
  local folder
  for folder in ${folders[@]+"${folders[@]}"}; do
    printf '%s\t%s\n' "$(tr -cd / <<<"$folder" | wc -c)" "$folder"
  done | sort -rn | cut -f2- | while IFS= read -r folder; do
    rmdir "$folder" 2>/dev/null || true
  done
}

if [ "$uninstall" -eq 1 ]; then
  if [ ! -f "$manifest" ]; then
    echo "install.sh: nothing is installed in $prefix" >&2
    exit 1
  fi
  remove_installed
  echo "Leafwright removed from $prefix"
  exit 0
fi

for program in Leafwright Vitrine sidecar_host PackageStub libSidecar.so libPackage.so libLoomwork.so; do
  if [ ! -e "$bin/$program" ]; then
    echo "install.sh: $bin/$program is missing (build the project first)" >&2
    exit 1
  fi
done
if [ -f "$manifest" ]; then
  remove_installed
fi

# Makes a folder and the folders above it that are missing, recording each.
make_folder() {
  local folder=$1 missing=() f
  f=$folder
  while [ ! -d "$f" ]; do
    missing=("$f" ${missing[@]+"${missing[@]}"})
    f=$(dirname "$f")
  done
  for f in ${missing[@]+"${missing[@]}"}; do
    mkdir "$f"
    echo "d $f" >>"$manifest.part"
  done
}
# The manifest lives in the program folder, which may be the first folder
# the install makes: that one is recorded once the manifest can be written.
made=()
f=$lib
while [ ! -d "$f" ]; do
  made=("$f" ${made[@]+"${made[@]}"})
  f=$(dirname "$f")
done
mkdir -p "$lib"
: >"$manifest.part"
for f in ${made[@]+"${made[@]}"}; do
  echo "d $f" >>"$manifest.part"
done
# Copies a file (or makes a link) and records it.
put_file() {
  local from=$1 to=$2 mode=$3
  make_folder "$(dirname "$to")"
  rm -f "$to"
  cp "$from" "$to"
  chmod "$mode" "$to"
  echo "f $to" >>"$manifest.part"
}
put_link() {
  local target=$1 to=$2
  make_folder "$(dirname "$to")"
  rm -f "$to"
  ln -s "$target" "$to"
  echo "f $to" >>"$manifest.part"
}
put_text() {
  local to=$1 mode=$2
  make_folder "$(dirname "$to")"
  rm -f "$to"
  cat >"$to"
  chmod "$mode" "$to"
  echo "f $to" >>"$manifest.part"
}
# A word of a desktop entry's Exec value: in double quotes with '"', '`',
# '$' and '\' escaped, '%' doubled, then the string escapes.
exec_word() {
  local word=$1
  word=${word//\\/\\\\}
  word=${word//\"/\\\"}
  word=${word//\`/\\\`}
  word=${word//\$/\\\$}
  word=${word//%/%%}
  word=${word//\\/\\\\}
  printf '"%s"' "$word"
}

# The program folder: the programs and libraries the programs load, the
# reader's data files, the word processor's helper and the player's files.
for f in "$bin"/*; do
  name=$(basename "$f")
  [ -f "$f" ] || continue
  case "$name" in
    Leafwright|Vitrine|sidecar_host|PackageStub) put_file "$f" "$lib/$name" 755 ;;
    lib*.so) put_file "$f" "$lib/$name" 755 ;;
    data*.xml|word_helper.py) put_file "$f" "$lib/$name" 644 ;;
  esac
done
if [ -d "$bin/ruffle" ]; then
  for f in "$bin"/ruffle/*; do
    name=$(basename "$f")
    case "$name" in
      *.map) ;;
      *) [ -f "$f" ] && put_file "$f" "$lib/ruffle/$name" 644 ;;
    esac
  done
fi
put_file "$root/scripts/file_manager_actions.py" "$lib/file_manager_actions.py" 644
for f in "$root"/shellext/actions/*; do
  put_file "$f" "$lib/actions/$(basename "$f")" 644
done
put_file "$root/app/gui/res/icon_128.png" "$prefix/share/icons/hicolor/32x32/apps/leafwright.png" 644
put_file "$root/viewer/vitrine/res/icon_128.png" "$prefix/share/icons/hicolor/32x32/apps/vitrine.png" 644

put_link "../lib/leafwright/Leafwright" "$prefix/bin/Leafwright"
put_link "../lib/leafwright/Vitrine" "$prefix/bin/Vitrine"

# Vitrine shows a movie given after "/f" in its one parameter string.
put_text "$lib/vitrine-open" 755 <<'EOF'
#!/bin/sh
# Shows a movie file in Vitrine: vitrine-open FILE
[ $# -eq 1 ] || { echo "usage: vitrine-open FILE" >&2; exit 2; }
case "$1" in
  /*) movie=$1 ;;
  *) movie="$(pwd)/$1" ;;
esac
exec "$(dirname "$(readlink -f "$0")")/Vitrine" "/f $movie"
EOF

put_text "$prefix/share/applications/leafwright.desktop" 644 <<EOF
[Desktop Entry]
Type=Application
Name=Leafwright
GenericName=Page-flip publication maker
Comment=Turns a Word document into a page-flip publication
Exec=$(exec_word "$prefix/bin/Leafwright") %f
Icon=leafwright
Terminal=false
Categories=Office;Publishing;
MimeType=application/msword;application/vnd.openxmlformats-officedocument.wordprocessingml.document;application/rtf;application/vnd.oasis.opendocument.text;
EOF

put_text "$prefix/share/applications/vitrine.desktop" 644 <<EOF
[Desktop Entry]
Type=Application
Name=Vitrine
GenericName=Publication viewer
Comment=Shows a page-flip publication
Exec=$(exec_word "$lib/vitrine-open") %f
Icon=vitrine
Terminal=false
Categories=Office;Viewer;
MimeType=application/x-shockwave-flash;application/vnd.adobe.flash.movie;
EOF

# The prefix for the package stub, which looks for Vitrine there; the
# folders made for it are recorded with the rest.
make_folder "$record_dir"
mv "$manifest.part" "$manifest"
printf '%s\n' "$prefix" >"$record.part"
chmod 644 "$record.part"
mv "$record.part" "$record"

# Sidecar: registered for this user, its entry in the file managers' menus.
if ! timeout "$actions_timeout" python3 "$lib/file_manager_actions.py" install --bin "$lib" >/dev/null; then
  echo "install.sh: Sidecar's entry could not be put into the file managers' menus" >&2
  exit 1
fi
echo "Leafwright installed in $prefix"
