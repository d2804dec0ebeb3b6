#!/usr/bin/env bash
# The program's main job on this machine: installs the packages (scripts/setup.sh),
# builds ordctl, brings up lab nodes (tests/lab), starts the registry the run reaches
# (its list of supported releases and the node agent packages, HTTPS on the lab address) and
# runs `ordctl install cluster` (or `install management`) on the nodes with its real
# console output; then lists the work directory, asks the new cluster for its nodes
# with kubectl, and removes everything. Run as root (the lab needs namespaces).
#
#   bash scripts/demo.sh [--masters 1|3] [--workers M] [--spare K] [--management] [--keep]
#                        [--external-lb]
#   bash scripts/demo.sh down DIR         removes what a --keep run left (it prints this)
#
# --spare K starts K more lab nodes that the cluster does not get: with --keep, each is
# printed as a line "spare: ADDRESS", ready for `ordctl install node`.
# --keep leaves the lab and the registry running and ends with the lines
# workdir:, kubeconfig:, home:, ssh-user:, ssh-key:, spare: (one per spare node), mirror:
# (the offline archive the registry serves, for `ordctl mirror download --source`) and
# down:; DIR/tour.env (DIR: the directory of the down: line) holds the same values for
# the README's tour.
# --external-lb installs with --use-external-kubeapi-lb --use-external-ingress-lb through
# a real HAProxy on a lab balancer host that owns the API and ingress addresses.
# Everything of a run lives in one directory /tmp/ordctl-demo-*; the user's own home
# directory is never written: the run, kubectl and the build get HOME and caches
# inside that directory.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
LAB="$ROOT/tests/lab/lab.sh"
E2E="$ROOT/tests/lab/e2e.sh"
API_VIP=10.213.7.239      # API VIP of a highly available demo (lab addresses .200-.253 are free)
INGRESS_VIP=10.213.7.240  # ingress VIP handed to kube-vip
SSH_USER=ordadmin         # lab account with sudo without a password

die() { echo "demo: $*" >&2; exit 1; }

# --- teardown -----------------------------------------------------------------

# Stops what the demo directory DIR records (registry, lab) and removes DIR.
teardown() {
  local dir=$1 pid
  case "$dir" in /tmp/ordctl-demo-*) ;; *) die "не каталог демонстрации: $dir" ;; esac
  if [ -s "$dir/registry.pid" ]; then
    pid=$(cat "$dir/registry.pid")
    if grep -qa https_fixture.py "/proc/$pid/cmdline" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      for _ in 1 2 3 4 5 6 7 8 9 10; do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
    fi
  fi
  if [ -s "$dir/lab.id" ]; then bash "$LAB" down "$(cat "$dir/lab.id")" >/dev/null || true; fi
  rm -rf "$dir"
}

if [ "${1:-}" = down ]; then
  [ $# -eq 2 ] || die "usage: demo.sh down DIR"
  [ "$(id -u)" -eq 0 ] || die "нужен root"
  teardown "$(cd "$2" 2>/dev/null && pwd || echo "$2")"
  echo "demo: removed $2"
  exit 0
fi

# --- options ------------------------------------------------------------------

MASTERS=1 WORKERS=0 SPARE=0 COMMAND=cluster KEEP=0 EXTERNAL_LB=0
while [ $# -gt 0 ]; do
  case "$1" in
    --masters) MASTERS=${2:-}; shift 2 || die "--masters needs a number" ;;
    --workers) WORKERS=${2:-}; shift 2 || die "--workers needs a number" ;;
    --spare) SPARE=${2:-}; shift 2 || die "--spare needs a number" ;;
    --management) COMMAND=management; shift ;;
    --keep) KEEP=1; shift ;;
    --external-lb) EXTERNAL_LB=1; shift ;;
    -h|--help) sed -n '2,24p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) die "unknown option $1 (see --help)" ;;
  esac
done
[[ $MASTERS == 1 || $MASTERS == 3 ]] || die "--masters: 1 (single) or 3 (ha)"
[[ $WORKERS =~ ^[0-9]+$ ]] && [ "$WORKERS" -le 50 ] || die "--workers: 0 to 50"
[[ $SPARE =~ ^[0-9]+$ ]] && [ "$SPARE" -le 50 ] || die "--spare: 0 to 50"
[ "$(id -u)" -eq 0 ] || die "нужен root (лаборатория создаёт сетевые пространства имён)"

# --- machine and build --------------------------------------------------------

DEMO=$(mktemp -d /tmp/ordctl-demo-XXXXXX)
chmod 0755 "$DEMO"
ADMIN_HOME="$DEMO/home"
export HOME="$DEMO/build-home"   # nothing below writes into the caller's home
export CCACHE_DIR=${CCACHE_DIR:-$DEMO/build-home/ccache}
mkdir -p "$HOME"
trap 'teardown "$DEMO"' EXIT    # also with --keep until the run has started
trap 'exit 130' INT TERM

echo "== setup: packages"
bash "$ROOT/scripts/setup.sh"
BUILD=${BUILD_DIR:-$ROOT/build}
echo "== build: $BUILD/ordctl"
[ -f "$BUILD/CMakeCache.txt" ] || cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" --target ordctl -j"$(nproc)" >"$DEMO/build.log" 2>&1 || { tail -30 "$DEMO/build.log"; die "сборка не удалась"; }
BIN="$BUILD/ordctl"
VERSION=$(grep -m1 -oE 'project\(ordctl VERSION [0-9.]+' "$ROOT/CMakeLists.txt" | awk '{print $3}')

# --- lab and fixtures ---------------------------------------------------------

# The offline archive, laid out as `mirror install` expects, with the lab's stand-ins
# for its scripts, where the registry serves it: `mirror_archive_url REGISTRY` prints
# its address once the registry runs.
MIRROR_PATH=repository/ordan_bin/ordan_offline/ordan-offline-downloader.tgz
build_mirror_archive() {
  local dir=$1
  mkdir -p "$dir/${MIRROR_PATH%/*}"
  bash "$ROOT/tests/consoleinterface/mirror_archive.sh" "$dir/$MIRROR_PATH"
}
mirror_archive_url() { echo "https://$1/$MIRROR_PATH"; }

# The kept demo's values as shell variables for the README's tour, and `ordctl` and
# `kubectl` as functions that run with the demo's home.
write_tour_env() {
  local file=$1 a
  {
    echo "# The kept demo of scripts/demo.sh: . this file, then follow the README's tour."
    printf 'D=%q\nWORKDIR=%q\nKEY=%q\nSSH_USER=%q\nREGISTRY=%q\nMIRROR=%q\nLAB=%q\nORDCTL=%q\n' \
      "$DEMO" "$WORKDIR" "$ADMIN_HOME/.ssh/id_ed25519" "$SSH_USER" "$REGISTRY" "$MIRROR_URL" "$LAB_ID" "$BIN"
    printf 'MASTERS=(%s)\nSPARE=(' "$(printf '%q ' "${ADDRS[@]:0:$MASTERS}")"
    for a in "${SPARES[@]}"; do printf '%q ' "$a"; done
    echo ')'
    echo 'ordctl() { HOME="$D/home" "$ORDCTL" "$@"; }'
    echo 'kubectl() { HOME="$D/home" command kubectl --request-timeout=10s "$@"; }'
  } >"$file"
}

NODES=$((MASTERS + WORKERS + SPARE))
echo "== lab: $NODES nodes"
owner=(); [ "$KEEP" = 0 ] && owner=(-o $$)
bash "$LAB" up -n "$NODES" "${owner[@]}" >"$DEMO/lab.txt"
awk '$1 == "instance" {print $2}' "$DEMO/lab.txt" >"$DEMO/lab.id"
mapfile -t ADDRS < <(awk '$1 == "node" {print $3}' "$DEMO/lab.txt")
[ "${#ADDRS[@]}" -eq "$NODES" ] || die "лаборатория не поднялась: $(cat "$DEMO/lab.txt")"
sed 's/^/   /' "$DEMO/lab.txt"
LAB_ID=$(cat "$DEMO/lab.id")
LAB_DIR=$(awk '$1 == "instance" {print $3}' "$DEMO/lab.txt")

# The administrator's home: the lab's client key and a known-hosts file of its own.
bash "$E2E" home "$ADMIN_HOME" "$LAB_DIR/client/id_ed25519"
# The cluster's API server (started by kubeadm init on the first master) completes the
# init Job after 1 s and plays the services operator.
bash "$E2E" nodes "$LAB_ID" 1 0.2
# The registry: the release list (this release, and "" for a build that is no release)
# and the agent packages, on a free port of this machine's lab address, where the
# nodes' own curl and wget fetch the packages; the nodes install only those.
LAB_ADDR=10.213.7.1
bash "$E2E" registry "$DEMO/registry" "$VERSION" ""
bash "$E2E" packages "$LAB_ID" "$DEMO/registry"
build_mirror_archive "$DEMO/registry"
mkdir -p "$DEMO/registry-cert"
setsid /usr/bin/python3 "$ROOT/tests/lab/https_fixture.py" --dir "$DEMO/registry" --cert-dir "$DEMO/registry-cert" \
  --bind "$LAB_ADDR" --log "$DEMO/registry.log" </dev/null >"$DEMO/registry.port" 2>"$DEMO/registry.err" &
echo $! >"$DEMO/registry.pid"
for _ in $(seq 50); do [ -s "$DEMO/registry.port" ] && break; sleep 0.2; done
PORT=$(head -1 "$DEMO/registry.port")
[[ $PORT =~ ^[0-9]+$ ]] || die "реестр не запустился: $(cat "$DEMO/registry.err")"
REGISTRY="$LAB_ADDR:$PORT"
MIRROR_URL=$(mirror_archive_url "$REGISTRY")
echo "== registry: https://$REGISTRY/versions.json $(cat "$DEMO/registry/versions.json")"

# --- external balancer (--external-lb) ----------------------------------------

# The run checks that a balancer already answers at the API address before it writes
# anything, so HAProxy first serves that address with a configuration of the demo's own
# (to the masters' API port); after the run it gets the main configuration plus the
# "haproxy.cfg" the run wrote, and reloads.
lb_before_run() {
  bash "$LAB" balancer "$LAB_ID" "$API_VIP" "$INGRESS_VIP" | sed 's/^/   /'
  local a
  { printf 'frontend demo-api-bootstrap\n    bind %s:6443\n    default_backend demo-api-bootstrap\n\n' "$API_VIP"
    printf 'backend demo-api-bootstrap\n'
    for a in "${ADDRS[@]:0:$MASTERS}"; do printf '    server %s %s:6443\n' "$a" "$a"; done
  } >"$DEMO/haproxy-api.cfg"
  echo "== balancer: HAProxy on $API_VIP:6443 to the masters' port 6443 ($DEMO/haproxy-api.cfg)"
  bash "$LAB" haproxy "$LAB_ID" "$DEMO/haproxy-api.cfg" | sed 's/^/   /'
}
lb_after_run() {
  [ -s "$WORKDIR/haproxy.cfg" ] || { echo "== balancer: the run wrote no haproxy.cfg"; return 0; }
  echo "== balancer: what passed through it during the run"
  lb_sessions
  echo "== balancer: the main configuration plus $WORKDIR/haproxy.cfg, reloaded"
  echo "\$ bash $LAB haproxy $LAB_ID $WORKDIR/haproxy.cfg"
  bash "$LAB" haproxy "$LAB_ID" "$WORKDIR/haproxy.cfg"
  echo "\$ grep server: $WORKDIR/clusteradmin.conf"
  grep server: "$WORKDIR/clusteradmin.conf" || true
}
lb_sessions() {
  echo "\$ bash $LAB lbstat $LAB_ID    # BACKEND SERVER STATUS SESSIONS"
  bash "$LAB" lbstat "$LAB_ID"
}
if [ "$EXTERNAL_LB" = 1 ]; then lb_before_run; fi

# --- the run ------------------------------------------------------------------

WORKDIR="$DEMO/workdir"
masters=$(IFS=,; echo "${ADDRS[*]:0:$MASTERS}")
workers=$(IFS=,; echo "${ADDRS[*]:$MASTERS:$WORKERS}")
SPARES=("${ADDRS[@]:$((MASTERS + WORKERS))}")
ARGS=(install "$COMMAND" --cluster-name demo --ssh-user "$SSH_USER" --ssh-private-key "$ADMIN_HOME/.ssh/id_ed25519"
      --master-nodes "$masters")
[ -n "$workers" ] && ARGS+=(--worker-nodes "$workers")
if [ "$MASTERS" = 1 ]; then ARGS+=(--ha-type single); else ARGS+=(--ha-type ha --api-endpoint "$API_VIP"); fi
ARGS+=(--ingress-vip "$INGRESS_VIP" --registry "$REGISTRY" --workdir "$WORKDIR")
if [ "$EXTERNAL_LB" = 1 ]; then
  ARGS+=(--use-external-kubeapi-lb --use-external-ingress-lb)
  if [ "$MASTERS" = 1 ]; then ARGS+=(--api-endpoint "$API_VIP"); fi
fi

[ "$KEEP" = 1 ] && trap - EXIT
echo
echo "\$ HOME=$ADMIN_HOME $BIN ${ARGS[*]}"
status=0
HOME="$ADMIN_HOME" "$BIN" "${ARGS[@]}" || status=$?
echo
echo "== exit status: $status"
echo "== work directory $WORKDIR:"
ls -l "$WORKDIR" 2>/dev/null || echo "   (none)"
if [ "$EXTERNAL_LB" = 1 ] && [ "$status" = 0 ]; then lb_after_run; fi
if [ -s "$WORKDIR/clusteradmin.conf" ]; then
  echo "\$ kubectl --kubeconfig $WORKDIR/clusteradmin.conf get nodes -o wide"
  HOME="$ADMIN_HOME" kubectl --request-timeout=10s --kubeconfig "$WORKDIR/clusteradmin.conf" get nodes -o wide || true
  if [ "$EXTERNAL_LB" = 1 ]; then lb_sessions; fi
fi

if [ "$KEEP" = 1 ]; then
  echo
  echo "workdir: $WORKDIR"
  echo "kubeconfig: $WORKDIR/clusteradmin.conf"
  echo "home: $ADMIN_HOME"
  echo "ssh-user: $SSH_USER"
  echo "ssh-key: $ADMIN_HOME/.ssh/id_ed25519"
  for a in "${SPARES[@]}"; do echo "spare: $a"; done
  echo "mirror: $MIRROR_URL"
  write_tour_env "$DEMO/tour.env"
  echo "down: bash $ROOT/scripts/demo.sh down $DEMO"
fi
exit "$status"
