#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Safe to run again.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
PKGS=(
  build-essential cmake g++ git pkg-config ccache
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev googletest
  libssh-dev libcurl4-openssl-dev libssl-dev
  nlohmann-json3-dev libyaml-dev libyaml-cpp-dev
  openssh-server openssh-client sudo iproute2 util-linux procps
  bash-completion haproxy tzdata python3 python3-toml python3-yaml
  hyperfine tmux
  openssl curl wget iptables
  dpkg-dev file lintian man-db
  tmux
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
  $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi
# kubectl for the tests that drive clusters with it: the distribution's, unless the
# machine already has one on its PATH.
if ! command -v kubectl >/dev/null; then
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
  $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends kubernetes-client
fi
echo "setup: all packages present"
