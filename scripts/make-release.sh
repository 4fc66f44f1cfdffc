#!/usr/bin/env bash
# Makes a signed release of Halvorine from a build, with the same install rules as an install:
#
#   <out>/halvorine-<version>-linux-<arch>.tar.gz          the install tree, as updates unpack it
#   <out>/halvorine-<version>-linux-<arch>.tar.gz.minisig  its minisign signature
#   <out>/manifest.json   what the update endpoint answers: {"version", "url", "signature"}
#
#   scripts/make-release.sh --key SECRET_KEY --url ARCHIVE_URL [--build-dir DIR] [--out DIR]
#                           [--version VERSION] [--component NAME]... [--no-build]
#
#   --key        the minisign secret key that the program's built-in public key belongs to
#                (minisign asks for its password, if it has one)
#   --url        the https address the archive will be served from
#   --build-dir  the build to release (default: build); it is built first
#   --out        where the three files go (default: <build>/release)
#   --version    the version the manifest offers; by default the version built into the program.
#                Updaters install any offer newer than their own version, so a different value is
#                for trying the update path only.
#   --component  an extra install component to put in the tree (tests only: test-driver)
#   --no-build   release what the build folder holds, without building first
#
# The output folder keeps one release: archives and signatures of other versions made there before
# are removed. The tree's install list must name exactly the files and links the archive holds.
set -euo pipefail
# shellcheck source=scripts/install-places.sh
source "$(dirname "$0")/install-places.sh"
source_dir=$(cd "$(dirname "$0")/.." && pwd)

key=""
url=""
build_dir="$source_dir/build"
out=""
version=""
components=()
build=true
while (($#)); do
  case $1 in
    --key) key=${2:?--key needs a file}; shift ;;
    --url) url=${2:?--url needs an address}; shift ;;
    --build-dir) build_dir=${2:?--build-dir needs a folder}; shift ;;
    --out) out=${2:?--out needs a folder}; shift ;;
    --version) version=${2:?--version needs a version}; shift ;;
    --component) components+=("${2:?--component needs a name}"); shift ;;
    --no-build) build=false ;;
    -h | --help) print_usage "$0"; exit 0 ;;
    *) echo "make-release.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
if [[ -z $key || -z $url ]]; then
  echo "make-release.sh: --key and --url are needed (--help tells more)" >&2
  exit 2
fi
if [[ $url != https://* ]]; then
  echo "make-release.sh: updates are only downloaded over https; --url must start with https://" >&2
  exit 2
fi
if [[ ! -f $build_dir/CMakeCache.txt ]]; then
  echo "make-release.sh: $build_dir is not a configured build folder" >&2
  exit 2
fi
out=${out:-$build_dir/release}

built_version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
version=${version:-$built_version}
if [[ $version != "$built_version" ]]; then
  echo "make-release.sh: note: the manifest offers $version; the program inside is $built_version" >&2
fi

targets=(halvorine halvorine_icons)
for component in "${components[@]}"; do
  [[ $component == test-driver ]] && targets+=(halvorine-driver)
done
if $build; then
  cmake --build "$build_dir" --target "${targets[@]}" >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
cmake --install "$build_dir" --prefix "$tree" --strip >/dev/null
for component in "${components[@]}"; do
  cmake --install "$build_dir" --prefix "$tree" --component "$component" --strip >/dev/null
done
if [[ ! -f $tree/share/halvorine/install-tree || ! -x $tree/bin/halvorine ]]; then
  echo "make-release.sh: the install rules laid out no complete tree" >&2
  exit 1
fi

# The archive holds the tree's own entries (bin/, share/), owned by nobody in particular, in a
# stable order.
name="halvorine-$version-linux-$(uname -m).tar.gz"
mkdir -p "$out"
archive="$out/$name"
# One release per folder: the manifest names only this one.
rm -f -- "$out"/halvorine-*-linux-*.tar.gz "$out"/halvorine-*-linux-*.tar.gz.minisig \
  "$out/manifest.json"
(cd "$tree" && tar --sort=name --owner=0 --group=0 --numeric-owner --mode='go-w' \
  -cf - -- *) | gzip -9n >"$archive"

# Updates replace a tree only when its list names exactly what it holds: check the archive itself.
identifier=$(sed -n 's/^HALVORINE_IDENTIFIER:STRING=//p' "$build_dir/CMakeCache.txt")
listed=$(tail -n +2 -- "$tree/share/halvorine/install-tree" | LC_ALL=C sort)
packed=$(tar -tzf "$archive" | grep -v -e '/$' -e '^share/halvorine/install-tree$' | LC_ALL=C sort)
if [[ $(head -n 1 -- "$tree/share/halvorine/install-tree") != "$identifier" ||
  $listed != "$packed" ]]; then
  rm -f -- "$archive"
  echo "make-release.sh: the tree's install list does not name exactly what the archive holds:" >&2
  diff <(echo "$listed") <(echo "$packed") | sed -n 's/^</  listed, not packed:/p; s/^>/  packed, not listed:/p' >&2 || true
  exit 1
fi

if ! minisign -S -s "$key" -m "$archive" -x "$archive.minisig" \
  -t "timestamp:$(date +%s)	file:$name	version:$version"; then
  # An archive without its signature and manifest is no release: leave none behind.
  rm -f -- "$archive" "$archive.minisig"
  echo "make-release.sh: signing with $key failed (above); $out holds no release" >&2
  exit 1
fi

# Installed copies verify against the key built into them; say so when this one would be refused.
built_key=$(sed -n 's/^HALVORINE_UPDATE_PUBLIC_KEY:STRING=//p' "$build_dir/CMakeCache.txt")
if ! minisign -V -q -P "$built_key" -m "$archive" -x "$archive.minisig" >/dev/null 2>&1; then
  echo "make-release.sh: note: the signature does not verify with this build's" \
    "HALVORINE_UPDATE_PUBLIC_KEY; programs built with it will refuse this release" >&2
fi

python3 - "$version" "$url" "$archive.minisig" "$out/manifest.json" <<'PY'
import json, sys
version, url, signature_file, manifest_file = sys.argv[1:]
with open(signature_file, encoding="utf-8") as signature:
    manifest = {"version": version, "url": url, "signature": signature.read()}
with open(manifest_file, "w", encoding="utf-8") as output:
    json.dump(manifest, output, indent=2)
    output.write("\n")
PY
echo "$archive"
echo "$archive.minisig"
echo "$out/manifest.json"
