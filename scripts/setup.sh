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
# No package starts its service while it is installed (haproxy and sshd would run
# machine-wide; the lab runs its own in namespaces): for the length of the install, a
# policy-rc.d that refuses every start, unless the machine has one of its own.
POLICY=/usr/sbin/policy-rc.d
own_policy=0
if [ ${#missing[@]} -gt 0 ]; then
  if [ ! -e "$POLICY" ]; then
    own_policy=1
    trap '$SUDO rm -f "$POLICY"' EXIT
    printf '#!/bin/sh\n# scripts/setup.sh: no service starts during its install\nexit 101\n' | $SUDO tee "$POLICY" >/dev/null
    $SUDO chmod 0755 "$POLICY"
  fi
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
  $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
  if [ "$own_policy" = 1 ]; then $SUDO rm -f "$POLICY"; trap - EXIT; fi
fi
# A machine-wide HAProxy (installed earlier, or started at boot) is stopped and not
# started again at boot; the lab's balancers keep pid files of their own.
if [ -d /run/systemd/system ]; then
  $SUDO systemctl disable --now haproxy.service >/dev/null 2>&1 || true
elif [ -x /etc/init.d/haproxy ]; then
  if $SUDO /etc/init.d/haproxy status >/dev/null 2>&1; then $SUDO /etc/init.d/haproxy stop >/dev/null || true; fi
  if command -v update-rc.d >/dev/null; then $SUDO update-rc.d haproxy disable >/dev/null 2>&1 || true; fi
fi
# kubectl for the tests that drive clusters with it: the distribution's, unless the
# machine already has one on its PATH.
if ! command -v kubectl >/dev/null; then
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
  $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends kubernetes-client
fi
echo "setup: all packages present"
