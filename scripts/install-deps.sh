#!/usr/bin/env bash
# Installs the Debian packages Murvale builds and tests with; does nothing when all are present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libsqlite3-dev sqlite3 libicu-dev libsodium-dev libargon2-dev nlohmann-json3-dev libcurl4-openssl-dev
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-private-dev qt6-declarative-dev-tools qt6-base-private-dev qt6-svg-dev qt6-qpa-plugins
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts qml6-module-qtquick-window
  qml6-module-qtquick-templates qml6-module-qtqml-workerscript qml6-module-qttest qml6-module-qtquick-dialogs
  libqt6svg6 libgl-dev libxkbcommon-dev libvulkan-dev
  # Qt's own texts in Chinese (Debian 12's name; later releases call it qttranslations6-l10n)
  qt6-translations-l10n
  libxcb1-dev libxcb-keysyms1-dev
  libasound2-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool dbus dbus-x11 fonts-noto-cjk x11-utils xclip jq
  libsystemd-dev
  desktop-file-utils
  clang libclang-rt-14-dev
  # the web standard's GBK index, source of libs/runtime/src/import/gbk_index.inc (tools/gen_gbk_index.py)
  libjs-text-encoding
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
echo "installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
