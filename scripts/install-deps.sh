#!/usr/bin/env bash
# Installs what the two build legs need; quick when everything is present.
set -euo pipefail

host_pkgs=(
  build-essential cmake ninja-build pkg-config git
  zlib1g-dev libjsoncpp-dev libspeex-dev libcurl4-openssl-dev libjansson-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fdisk openssl clang-format
  clang libclang-rt-14-dev
  libprotobuf-dev protobuf-compiler
  libubootenv-tool libspdlog-dev python3
  speex valgrind
)
cross_pkgs=(g++-arm-linux-gnueabihf qemu-user)
# Kernel headers for the Kbuild check of the kernel modules (make modules);
# the armhf ones are fetched into the build folder by build-modules.sh.
case $(dpkg --print-architecture) in
  amd64 | arm64) host_pkgs+=("linux-headers-$(dpkg --print-architecture)") ;;
esac
armhf_pkgs=(
  libc6-dev:armhf libstdc++-12-dev:armhf
  zlib1g-dev:armhf libjsoncpp-dev:armhf libspeex-dev:armhf
  libcurl4-openssl-dev:armhf libjansson-dev:armhf
  libgtest-dev:armhf libgmock-dev:armhf libbenchmark-dev:armhf
)

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

missing=()
for p in "${host_pkgs[@]}" "${cross_pkgs[@]}" "${armhf_pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx armhf; then
  as_root dpkg --add-architecture armhf
fi
export DEBIAN_FRONTEND=noninteractive
as_root apt-get update -qq
as_root apt-get install -y -qq --no-install-recommends "${missing[@]}"
