#!/usr/bin/env bash
# Installs the Debian packages that building and testing dravik needs.
# Does nothing when every package is already present; uses sudo when not root.
set -euo pipefail

# python3 runs the example's drawing script, which a test compares with the
# committed images; libjpeg-turbo reads JPEG sources; nlohmann-json writes
# dravik-check's JSON and python3-jsonschema validates it in the tests;
# ImageMagick, netpbm and Pillow write and decode the image files that the
# decoders are compared with; gimp-data ships the GIMP palettes that the
# palette reader's tests read. emscripten (with node-acorn for its optimised
# builds) builds the studio page's WebAssembly, chromium runs the page's
# tests headless; node and npm come from the nodejs and npm packages where
# the machine has none of its own. Tools for fuzzing and benchmarks come through
# DRAVIK_EXTRA_PACKAGES from the targets that need them.
packages=(build-essential cmake pkg-config liballegro4-dev libpng-dev libjpeg62-turbo-dev libgtest-dev zlib1g-dev
  python3 nlohmann-json3-dev python3-jsonschema imagemagick netpbm python3-pil gimp-data emscripten node-acorn chromium)
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)
if [ "${DRAVIK_EXTRA_PACKAGES:-}" != "" ]; then
  # shellcheck disable=SC2206
  packages+=($DRAVIK_EXTRA_PACKAGES)
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  case "$status" in
    *"install ok installed"*) ;;
    *) missing+=("$p") ;;
  esac
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then sudo="sudo"; else
    echo "These packages are missing and this is not root and has no sudo: ${missing[*]}" >&2
    exit 1
  fi
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
