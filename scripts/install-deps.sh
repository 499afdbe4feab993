#!/usr/bin/env bash
# Installs the Debian packages dravik needs, in two sizes:
#   scripts/install-deps.sh [build]   what building and running the programs needs
#   scripts/install-deps.sh test      that, plus every tool the tests use
# Does nothing when every package is already present; uses sudo when not root.
# With --list it only prints the packages it would install, one a line.
# DRAVIK_EXTRA_PACKAGES adds packages (the fuzz, bench and CI targets use it).
set -euo pipefail

size=build
list_only=0
for arg in "$@"; do
  case "$arg" in
    build|test) size="$arg" ;;
    --list) list_only=1 ;;
    *) echo "install-deps.sh: unknown argument '$arg' (expected build, test or --list)" >&2; exit 2 ;;
  esac
done

# Building: the compiler and CMake; libdeflate (PNG image data), libjpeg-turbo,
# giflib and zlib, linked statically; libpng, which the build still finds;
# nlohmann-json writes dravik-check's JSON.
packages=(build-essential cmake pkg-config libdeflate-dev libpng-dev libjpeg62-turbo-dev libgif-dev zlib1g-dev
  nlohmann-json3-dev)

# Testing adds: GoogleTest; Allegro 4, the reference the decoders are compared
# with; python3 for the example's drawing script and python3-jsonschema to
# validate dravik-check's JSON; ImageMagick, netpbm, Pillow, gifsicle and
# djpeg (libjpeg-turbo-progs), which write and decode the image files the
# decoders are compared with; gimp-data, the GIMP palettes the palette
# reader's tests read; emscripten (with
# node-acorn for its optimised builds) for the studio page's WebAssembly and
# chromium to run the page's tests headless, with node and npm from the
# nodejs and npm packages where the machine has none of its own.
if [ "$size" = test ]; then
  packages+=(libgtest-dev liballegro4-dev python3 python3-jsonschema imagemagick netpbm python3-pil
    gifsicle libjpeg-turbo-progs gimp-data emscripten node-acorn chromium)
  command -v node >/dev/null 2>&1 || packages+=(nodejs)
  command -v npm >/dev/null 2>&1 || packages+=(npm)
fi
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

if [ "$list_only" -eq 1 ]; then
  [ ${#missing[@]} -eq 0 ] || printf '%s\n' "${missing[@]}"
  exit 0
fi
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
