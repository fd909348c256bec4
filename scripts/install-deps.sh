#!/bin/bash
# Installs from Debian's archive whatever the build, the tests and the demo need,
# and generates the Chinese locale under which Wine uses ANSI code page 936.
set -euo pipefail
packages=(
    cmake ninja-build make g++ git ca-certificates debootstrap
    mingw-w64 g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64
    googletest
    wine wine64 xvfb x11-utils
    locales fonts-wqy-microhei
    imagemagick librsvg2-bin python3
    libssl-dev openssl softhsm2 opensc opensc-pkcs11 p11-kit-modules clang libclang-rt-14-dev bsdutils
    libp11-kit-dev pkg-config nlohmann-json3-dev librapidcheck-dev osslsigncode gnutls-bin
    gettext po4a groff-base python3-jsonschema
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "install-deps: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
if ! locale -a 2>/dev/null | grep -qi '^zh_CN.utf8$'; then
    sed -i 's/^# *zh_CN.UTF-8 UTF-8/zh_CN.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen || echo 'zh_CN.UTF-8 UTF-8' >> /etc/locale.gen
    locale-gen >/dev/null
fi
