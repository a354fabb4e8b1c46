# shellcheck shell=bash
# shellcheck disable=SC2034  # the package lists are used by the scripts that source this file
# Installs the Debian packages a step needs, only when some are missing.
# Usage (sourced): need_packages pkg...
need_packages() {
  local missing=()
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout=300 "${missing[@]}" >/dev/null
}

BUILD_PACKAGES=(cmake make g++ zlib1g-dev libdeflate-dev nlohmann-json3-dev pkg-config)
TEST_PACKAGES=(libgtest-dev libgmock-dev googletest python3 python3-pytest python3-numpy python3-zxing-cpp
  libqrcodegencpp-dev zbar-tools pngcheck python3-openpyxl unzip zip p7zip-full libreoffice-calc-nogui libpng-dev
  python3-jsonschema libarchive-tools)
# The fuzz lane: clang with libFuzzer and the sanitizer runtimes, and
# llvm-symbolizer so that reports name functions and lines.
FUZZ_PACKAGES=(clang-14 libclang-rt-14-dev llvm-14)
# The load test keeps its two million files on a loop-mounted ext4 image.
TEST_PACKAGES+=(e2fsprogs)
# The lint lane: shell scripts and the format of the C and C++ sources.
LINT_PACKAGES=(shellcheck clang-format-14 python3 python3-pytest)
