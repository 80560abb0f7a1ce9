#!/bin/sh
# Installs what building and testing need, with apt, when it is missing. Idempotent.
set -e
need=""
have() { command -v "$1" >/dev/null 2>&1; }
pkg_ok() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

for p in cmake ninja-build g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64-x86-64 \
         binutils-mingw-w64-i686 wine wine64 googletest python3 python3-pytest nginx-light aria2 curl \
         clang libclang-rt-14-dev xxd locales squid openssl ca-certificates; do
  pkg_ok "$p" || need="$need $p"
done
pkg_ok wine32:i386 || need="$need wine32:i386"

if [ -n "$need" ]; then
  if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
  echo "bootstrap: installing$need"
  $sudo dpkg --add-architecture i386
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $need >/dev/null
fi

# Wine converts console output on a pseudo-terminal through the host locale: without zh_CN.UTF-8
# Chinese shows as "?". The tests assert the real text, so the locale is made where it is missing.
if ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf8'; then
  if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
  echo "bootstrap: creating the zh_CN.UTF-8 locale"
  $sudo localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
fi
