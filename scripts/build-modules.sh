#!/usr/bin/env bash
# Builds the media SDK's kernel modules as .ko files with Kbuild against
# Debian's kernel headers: the host's (installed by install-deps.sh) and the
# armhf "armmp" ones (fetched and unpacked into the build folder, built with
# the cross compiler and the host's kbuild tools of the same version). The
# board's kernel is 3.18; this only shows that the sources build as modules
# on the headers Debian ships. W=1, and any warning fails the build.
#
#   scripts/build-modules.sh [build-folder]     (default build/modules)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-$root/build/modules}" && cd "${1:-$root/build/modules}" && pwd)
units=(warp cv uac halprobe)
# The base modules the units load after, by the header that declares what
# each exports.
outside_headers=(
  platform/zubase/include/zu_common.h
  platform/zubase/include/zu_gfx.h
  platform/zubase/include/zuhal_warp.h
  platform/zubase/include/zuhal_vif.h
  platform/zubase/include/zuhal_vpe.h
  platform/zubase/include/zuhal_cmdq.h
  platform/zusys/include/zu_sys_kapi.h
)

say() { echo "modules: $*"; }

# Module.symvers of the outside base modules: every function and object
# their headers declare, so that modpost knows them (CRCs are not known).
write_outside_symvers() {
  local symvers=$1 probe="$out/outside.c" aux="$out/outside.aux" h mod
  : > "$probe"
  for h in "${outside_headers[@]}"; do echo "#include \"$root/$h\"" >> "$probe"; done
  cc -std=gnu89 -fsyntax-only -aux-info "$aux" -I"$root/platform/kernel/include" \
    -I"$root/platform/zubase/include" -I"$root/platform/zusys/include" \
    -I"$root/mediasdk/include" "$probe"
  : > "$symvers.tmp"
  for h in "${outside_headers[@]}"; do
    mod=$(basename "$h" .h); mod=${mod%_kapi}
    { grep -F "/* $root/$h:" "$aux" | sed -E 's/^.*\*\/ //; s/ \(.*$//; s/.*[ *]//'
      grep -E '^extern [^(]*;$' "$root/$h" | sed -E 's/^.*[ *]([A-Za-z_][A-Za-z0-9_]*);$/\1/' || true
    } | sort -u | awk -v m="$mod" '{ printf "0x00000000\t%s\t%s\tEXPORT_SYMBOL\t\n", $1, m }' \
      >> "$symvers.tmp"
  done
  [ -s "$symvers.tmp" ] || { say "no outside exports found"; return 1; }
  mv "$symvers.tmp" "$symvers"
}

# A copy of the module tree and the headers it reaches, laid out as in the
# source tree (Kbuild writes objects beside the sources, and the Kbuild
# files' default header folders are relative to the unit's folder).
mirror_tree() {
  local dst=$1 d
  for d in mediasdk/impl mediasdk/include platform/zubase/include platform/zusys/include; do
    mkdir -p "$dst/$d"
    cp -a "$root/$d/." "$dst/$d/"
  done
}

# Builds every unit against kernel headers $2 into the copy at $out/$1;
# extra make arguments follow. Units build side by side.
build_leg() {
  local leg=$1 kdir=$2 u rc=0 log
  shift 2
  local src="$out/$leg/src"
  mirror_tree "$src"
  local pids=()
  for u in "${units[@]}"; do
    make -j2 -C "$kdir" M="$src/mediasdk/impl/$u" W=1 KCFLAGS=-Werror \
      KBUILD_EXTRA_SYMBOLS="$out/outside.symvers" "$@" modules \
      > "$out/$leg/$u.log" 2>&1 &
    pids+=($!)
  done
  for i in "${!units[@]}"; do
    u=${units[$i]}; log="$out/$leg/$u.log"
    if ! wait "${pids[$i]}" || grep -qi 'warning' "$log"; then
      say "$leg: $u FAILED ($log)"; grep -iE 'error|warning' "$log" | head -n 40; rc=1
    elif [ ! -f "$src/mediasdk/impl/$u/$(ko_name "$u").ko" ]; then
      say "$leg: $u made no module ($log)"; rc=1
    else
      say "$leg: $(ko_name "$u").ko built"
    fi
  done
  return $rc
}

ko_name() { case $1 in halprobe) echo halprobe ;; *) echo "zu_$1" ;; esac; }

# The host's headers: the newest of install-deps.sh's flavour.
host_headers() {
  local flavour
  case $(dpkg --print-architecture) in
    amd64) flavour=amd64 ;;
    arm64) flavour=arm64 ;;
    *) return 1 ;;
  esac
  ls -d /usr/src/linux-headers-*-"$flavour" 2>/dev/null | sort -V | tail -n 1
}

# Unpacks the armhf armmp headers, their common part and the host's kbuild
# tools of the same version into $out/armhf-headers; prints the headers'
# folder. Each headers package finds its scripts through a relative link
# into the kbuild package and includes its common part by absolute path,
# which is pointed at the unpacked copy.
armhf_headers() {
  local dir="$out/armhf-headers" abi ver series
  abi=$(apt-cache depends linux-headers-armmp:armhf 2>/dev/null |
        sed -nE 's/^ *Depends: linux-headers-(.*)-armmp(:armhf)?$/\1/p' | head -n 1)
  [ -n "$abi" ] || return 1
  ver=$(apt-cache policy "linux-headers-$abi-armmp:armhf" 2>/dev/null |
        sed -nE 's/^ *Candidate: (.*)$/\1/p')
  [ -n "$ver" ] && [ "$ver" != "(none)" ] || return 1
  series=$(echo "$abi" | cut -d. -f1,2)
  local kdir="$dir/usr/src/linux-headers-$abi-armmp"
  if [ ! -f "$dir/ready-$abi-$ver" ]; then
    rm -rf "$dir"; mkdir -p "$dir/debs"
    (cd "$dir/debs" && apt-get download -q "linux-headers-$abi-armmp:armhf=$ver" \
       "linux-headers-$abi-common=$ver" \
       "linux-kbuild-$series:$(dpkg --print-architecture)=$ver") > "$dir/fetch.log" 2>&1 ||
      return 1
    local deb
    for deb in "$dir"/debs/*.deb; do dpkg -x "$deb" "$dir"; done
    sed -i -E "s#^include /usr/src/#include $dir/usr/src/#" "$kdir/Makefile"
    [ -x "$kdir/scripts/mod/modpost" ] || return 1
    touch "$dir/ready-$abi-$ver"
  fi
  echo "$kdir"
}

host_kdir=$(host_headers) || true
if [ -z "$host_kdir" ]; then
  say "no kernel headers for this machine under /usr/src (scripts/install-deps.sh installs them)"
  exit 1
fi
write_outside_symvers "$out/outside.symvers"

rc=0
build_leg host "$host_kdir" || rc=1

armhf_kdir=$(armhf_headers) || armhf_kdir=
if [ -z "$armhf_kdir" ] && [ "$(id -u)" -eq 0 ]; then
  # A package list that has moved on since the last update: refresh once.
  apt-get update -qq > /dev/null 2>&1 || true
  armhf_kdir=$(armhf_headers) || armhf_kdir=
fi
if [ -z "$armhf_kdir" ]; then
  say "armhf kernel headers cannot be had on this machine: built the host's modules only"
else
  build_leg armhf "$armhf_kdir" ARCH=arm CROSS_COMPILE=arm-linux-gnueabihf- || rc=1
fi
exit $rc
