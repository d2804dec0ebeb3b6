#!/bin/bash
# Test lab of fake nodes: each node is a network namespace with its own address on
# the lab bridge, a private mount and UTS namespace (own host name, per-node
# directories bind-mounted over the paths the installer writes, stand-ins over
# node programs) and a real OpenSSH sshd on port 22. Run as root.
#
#   lab.sh up [-n N] [-o OWNER_PID] [-h HOSTNAME_PREFIX] [-r]
#                                                          start N nodes, print the instance; -r: sshd
#                                      listens on the node's loopback only, for a relay on its address
#   lab.sh down ID                                         stop an instance, remove everything
#   lab.sh list                                            instances and their nodes
#   lab.sh exec ID NODE CMD...                             run CMD as root inside node NODE
#   lab.sh run ID NODE PROGRAM [ARG...]                    run a program of this machine inside
#                                      node NODE (name or address), only after the node's own
#                                      paths were checked: for programs that change the machine
#   lab.sh cluster [-n N] [-m MASTERS] [-v VIP] [-o OWNER_PID]
#                                      nodes up as a cluster: kubeadm init on node1, the others join
#   lab.sh gc                                              remove instances whose owner died
#   lab.sh balancer ID ADDR...       a balancer host of instance ID: a namespace owning ADDRs
#                                    (.200-.253) on the lab network and its main HAProxy
#                                    configuration; prints "balancer NETNS DIR"
#   lab.sh haproxy ID FILE...        checks the main configuration plus FILEs with haproxy -c and
#                                    runs HAProxy on them in ID's balancer; a running one hands
#                                    its listeners over to the new process (a reload)
#   lab.sh lbstat ID                 "BACKEND SERVER STATUS SESSIONS" of every server of it
#
# An instance started with -o is removed by the next `up` or `gc` once that process
# is gone, so a crashed test leaves nothing behind for long.
set -euo pipefail
umask 022

LAB_SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
STATE=${ORDLAB_STATE:-/var/tmp/ordlab}
SUBNET=10.213.7          # lab network 10.213.7.0/24
BRIDGE_ADDR=$SUBNET.1    # the machine's side of the lab bridge
FIRST_HOST=11            # nodes get .11 to .199; .200 to .254 are never assigned
LAST_HOST=199
BRIDGE=ordlab0
LOCK=/run/ordlab.lock
KEYS=${ORDLAB_KEYS:-/var/tmp/ordlab-keys}  # generated once: host keys per node slot, client keys
USERS=(ordadmin ordpass) # ordadmin: sudo without password; ordpass: sudo asks a password
USER_UIDS=(62001 62002)
SSHD_LOOPBACK=0          # up -r: sshd on the node's 127.0.0.1:22 only

die() { echo "lab: $*" >&2; exit 1; }

need_root() {
  [ "$(id -u)" -eq 0 ] || die "нужен root"
  for p in ip unshare nsenter flock ssh-keygen openssl /usr/sbin/sshd; do
    command -v "$p" >/dev/null || die "нет программы $p (запустите scripts/setup.sh)"
  done
}

lock() { exec 9>"$LOCK"; flock 9; }
unlock() { flock -u 9; exec 9>&-; }

# Copies key NAME (and NAME.pub) of cache slot SLOT to DEST, generating it on first use.
cached_key() {
  local slot=$1 type=$2 name=$3 dest=$4 bits=()
  [ "$type" = rsa ] && bits=(-b 3072)
  (
    mkdir -p "$KEYS/$slot"; chmod 0700 "$KEYS" "$KEYS/$slot"
    exec 8>"$KEYS/$slot/.lock"; flock 8
    [ -f "$KEYS/$slot/$name" ] || ssh-keygen -q -t "$type" "${bits[@]}" -N '' -C "ordlab-$slot" -f "$KEYS/$slot/$name"
  )
  cp -p "$KEYS/$slot/$name" "$dest"; cp -p "$KEYS/$slot/$name.pub" "$dest.pub"
}

proc_start() { awk '{print $22}' "/proc/$1/stat" 2>/dev/null || true; }

# --- network -----------------------------------------------------------------

ensure_bridge() {
  if ! ip link show "$BRIDGE" >/dev/null 2>&1; then
    ip link add "$BRIDGE" type bridge
    ip addr add "$BRIDGE_ADDR/24" dev "$BRIDGE"
    ip link set "$BRIDGE" up
  fi
}

# Prints N free host numbers; the caller holds the lock.
allocate() {
  local n=$1 used h got=0
  used=$(cat "$STATE"/*/node*/hostnum 2>/dev/null || true)
  for ((h = FIRST_HOST; h <= LAST_HOST && got < n; h++)); do
    if ! grep -qx "$h" <<<"$used"; then echo "$h"; got=$((got + 1)); fi
  done
  [ "$got" -eq "$n" ] || die "в сети лаборатории нет $n свободных адресов"
}

# --- node file system ----------------------------------------------------------

# Reads binds.table: prints "name<TAB>target<TAB>kind".
bind_lines() { grep -v '^[[:space:]]*\(#\|$\)' "$LAB_SRC/binds.table" | awk '{print $1"\t"$2"\t"$3}'; }
standin_lines() { grep -v '^[[:space:]]*\(#\|$\)' "$LAB_SRC/standins/standins.table" || true; }

prepare_fs() {
  local nd=$1 name target kind
  mkdir -p "$nd/fs" "$nd/ov" "$nd/standins" "$nd/ssh"
  # The check of the node's own paths, where the node sees it whatever it mounts.
  install -m 0755 "$LAB_SRC/node-check.sh" "$nd/node-check.sh"
  : >"$nd/mounts.list"
  while IFS=$'\t' read -r name target kind; do
    case $kind in
      dir) mkdir -p "$nd/fs/$name" ;;
      file)
        [ -e "$target" ] || die "нет файла $target для привязки"
        cp --dereference "$target" "$nd/fs/$name" ;;
      *) die "binds.table: неизвестный вид $kind" ;;
    esac
    printf '%s\t%s\t%s\n' "$nd/fs/$name" "$target" "$kind" >>"$nd/mounts.list"
  done < <(bind_lines)

  printf '127.0.1.1\t%s\n%s\t%s\n' "$(cat "$nd/hostname")" "$(cat "$nd/addr")" "$(cat "$nd/hostname")" >>"$nd/fs/hosts"
  chmod 1777 "$nd/fs/tmp" "$nd/fs/var_lib_ordlab"
  chmod 0700 "$nd/fs/root"
  : >"$nd/fs/var_lib_ordlab/calls.log"; chmod 0666 "$nd/fs/var_lib_ordlab/calls.log"

  # Accounts: root (its own empty home), the lab users.
  local pwhash i u
  pwhash=$(openssl passwd -6 -stdin <"$CLIENT/password")
  sed -i 's/^root:[^:]*:/root:*:/' "$nd/fs/shadow"
  for i in "${!USERS[@]}"; do
    u=${USERS[$i]}
    sed -i "/^$u:/d" "$nd/fs/passwd" "$nd/fs/shadow" "$nd/fs/group"
    echo "$u:x:${USER_UIDS[$i]}:${USER_UIDS[$i]}:lab user:/home/$u:/bin/bash" >>"$nd/fs/passwd"
    echo "$u:$pwhash:20000:0:99999:7:::" >>"$nd/fs/shadow"
    echo "$u:x:${USER_UIDS[$i]}:" >>"$nd/fs/group"
    install -d -m 0755 -o "${USER_UIDS[$i]}" -g "${USER_UIDS[$i]}" "$nd/fs/home/$u"
    install -d -m 0700 -o "${USER_UIDS[$i]}" -g "${USER_UIDS[$i]}" "$nd/fs/home/$u/.ssh"
    cat "$CLIENT"/id_*.pub >"$nd/fs/home/$u/.ssh/authorized_keys"
    chown "${USER_UIDS[$i]}:${USER_UIDS[$i]}" "$nd/fs/home/$u/.ssh/authorized_keys"
  done
  install -d -m 0700 "$nd/fs/root/.ssh"
  cat "$CLIENT"/id_*.pub >"$nd/fs/root/.ssh/authorized_keys"
  printf '%s\n' "ordadmin ALL=(ALL:ALL) NOPASSWD: ALL" "ordpass ALL=(ALL:ALL) ALL" >"$nd/fs/etc_sudoers.d/ordlab"
  chmod 0440 "$nd/fs/etc_sudoers.d/ordlab"

  # Stand-ins: a per-node overlay over the real directory of each target; its upper
  # layer is a tmpfs of the node (node-init.sh) filled from standins/KEY/.
  : >"$nd/overlays.list"; : >"$nd/standins.list"
  local file t dir key
  while read -r file rest; do
    [ -x "$LAB_SRC/standins/$file" ] || die "стенд-ин $file не исполняемый"
    for t in $rest; do
      dir=$(realpath -e "$(dirname "$t")") || die "нет каталога для $t"
      key=$(tr / _ <<<"$dir")
      if ! grep -q "^$dir"$'\t' "$nd/overlays.list"; then
        mkdir -p "$nd/standins/$key"
        printf '%s\t%s\n' "$dir" "$key" >>"$nd/overlays.list"
      fi
      # Written into our own fresh directory, never through the target path.
      # The check inside the node compares with this copy: the source tree may sit
      # under a path the node replaces with its own (/tmp, /home, /root).
      install -m 0755 "$LAB_SRC/standins/$file" "$nd/standins/$key/$(basename "$t")"
      printf '%s\t%s\n' "$t" "$nd/standins/$key/$(basename "$t")" >>"$nd/standins.list"
    done
  done < <(standin_lines)
}

write_sshd_config() {
  local nd=$1 addr=$2 t
  [ "$SSHD_LOOPBACK" = 1 ] && addr=127.0.0.1
  for t in ed25519 ecdsa rsa; do
    cached_key "host${nd##*/node}" "$t" "ssh_host_${t}_key" "$nd/ssh/ssh_host_${t}_key"
  done
  cat >"$nd/ssh/sshd_config" <<EOF
Port 22
ListenAddress $addr
AddressFamily inet
HostKey $nd/ssh/ssh_host_ed25519_key
HostKey $nd/ssh/ssh_host_ecdsa_key
HostKey $nd/ssh/ssh_host_rsa_key
PidFile $nd/ssh/sshd.pid
UsePAM no
PermitRootLogin yes
PubkeyAuthentication yes
PasswordAuthentication yes
KbdInteractiveAuthentication no
AuthorizedKeysFile .ssh/authorized_keys
UseDNS no
PrintMotd no
AcceptEnv LANG LC_* ORD_* ORDLAB_*
Subsystem sftp internal-sftp
LogLevel VERBOSE
EOF
}

# --- instances -------------------------------------------------------------------

node_dirs() { ls -d "$STATE/$1"/node* 2>/dev/null | sort -V; }

start_node() {
  local id=$1 i=$2 h=$3 prefix=$4
  local nd=$STATE/$id/node$i ns=ordlab-$id-$i hv=ol${id}n$i pv=op${id}n$i addr=$SUBNET.$h
  echo "$ns" >"$nd/netns"; echo "$addr" >"$nd/addr"; echo "$prefix$i" >"$nd/hostname"
  prepare_fs "$nd"
  write_sshd_config "$nd" "$addr"
  ip netns add "$ns"
  ip link add "$hv" type veth peer name "$pv"
  ip link set "$pv" netns "$ns"
  ip -n "$ns" link set "$pv" name eth0
  ip -n "$ns" addr add "$addr/24" dev eth0
  ip -n "$ns" link set lo up
  ip -n "$ns" link set eth0 up
  ip link set "$hv" master "$BRIDGE" up
  ip netns exec "$ns" unshare -m -u --propagation private /bin/bash "$LAB_SRC/node-init.sh" "$nd" \
    >"$nd/init.log" 2>&1 || die "узел $i не запущен: $(cat "$nd/init.log")"
  local k probe=(timeout 1 bash -c "exec 3<>/dev/tcp/$addr/22")
  [ "$SSHD_LOOPBACK" = 1 ] && probe=(ip netns exec "$ns" timeout 1 bash -c "exec 3<>/dev/tcp/127.0.0.1/22")
  for ((k = 0; k < 300; k++)); do
    if "${probe[@]}" 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  die "sshd узла $i не отвечает на $addr:22: $(tail -5 "$nd/ssh/sshd.log" 2>/dev/null)"
}

cmd_up() {
  local n=1 owner="" prefix=node opt
  while getopts "n:o:h:r" opt; do
    case $opt in
      n) n=$OPTARG ;; o) owner=$OPTARG ;; h) prefix=$OPTARG ;; r) SSHD_LOOPBACK=1 ;;
      *) die "usage: lab.sh up [-n N] [-o OWNER_PID] [-h HOSTNAME_PREFIX] [-r]" ;;
    esac
  done
  need_root
  local name target kind
  while IFS=$'\t' read -r name target kind; do
    case "$STATE/" in "$target"/*) die "каталог состояния $STATE не может лежать в $target" ;; esac
  done < <(bind_lines)
  mkdir -p "$STATE"
  lock
  gc_locked
  local id hosts i
  id=$(od -An -tx1 -N3 /dev/urandom | tr -d ' \n')
  UP_ID=$id
  mkdir "$STATE/$id"
  if [ -n "$owner" ]; then echo "$owner $(proc_start "$owner")" >"$STATE/$id/owner"; fi
  ensure_bridge
  mapfile -t hosts < <(allocate "$n")
  if [ "${#hosts[@]}" -ne "$n" ]; then rm -rf "${STATE:?}/$id"; die "в сети лаборатории нет $n свободных адресов"; fi
  for ((i = 1; i <= n; i++)); do
    mkdir -p "$STATE/$id/node$i"; echo "${hosts[$((i - 1))]}" >"$STATE/$id/node$i/hostnum"
  done
  unlock
  trap 'cmd_down "$UP_ID" >/dev/null 2>&1 || true' EXIT
  CLIENT=$STATE/$id/client
  mkdir -p "$CLIENT"; chmod 0700 "$CLIENT"
  od -An -tx1 -N12 /dev/urandom | tr -d ' \n' >"$CLIENT/password"
  cached_key client ed25519 id_ed25519 "$CLIENT/id_ed25519"
  cached_key client rsa id_rsa "$CLIENT/id_rsa"
  : >"$CLIENT/known_hosts"
  for ((i = 1; i <= n; i++)); do start_node "$id" "$i" "${hosts[$((i - 1))]}" "$prefix"; done
  trap - EXIT
  print_instance "$id"
}

print_instance() {
  local id=$1 nd
  echo "instance $id $STATE/$id"
  for nd in $(node_dirs "$id"); do
    printf 'node %s %s %s %s\n' "$(basename "$nd")" "$(cat "$nd/addr")" "$nd" "$(cat "$nd/hostname" 2>/dev/null)"
  done
}

# Ends every process of namespace $1, removes it and the machine's end $2 of its link.
stop_netns() {
  local ns=$1 hv=$2 pids k
  if ip netns list | grep -qw "$ns"; then
    pids=$(ip netns pids "$ns" || true)
    [ -z "$pids" ] || kill -TERM $pids 2>/dev/null || true
    for ((k = 0; k < 30; k++)); do
      pids=$(ip netns pids "$ns" || true)
      [ -n "$pids" ] || break
      sleep 0.1
    done
    [ -z "$pids" ] || kill -KILL $pids 2>/dev/null || true
    ip netns del "$ns" 2>/dev/null || true
  fi
  ip link del "$hv" 2>/dev/null || true
}

stop_node() {
  local nd=$1 ns id
  ns=$(cat "$nd/netns" 2>/dev/null) || return 0
  id=$(basename "$(dirname "$nd")")
  stop_netns "$ns" "ol${id}n${nd##*/node}"
}

# The instance's nodes and its balancer, if it has one.
stop_instance() {
  local id=$1 nd ns
  for nd in $(node_dirs "$id"); do stop_node "$nd"; done
  if ns=$(cat "$STATE/$id/lb/netns" 2>/dev/null); then stop_netns "$ns" "ol${id}lb"; fi
}

cmd_down() {
  local id=${1:?usage: lab.sh down ID}
  [[ $id =~ ^[0-9a-f]+$ ]] || die "неверный номер экземпляра $id"
  need_root
  stop_instance "$id"
  lock
  rm -rf --one-file-system "${STATE:?}/$id"
  if [ -z "$(ls -A "$STATE" 2>/dev/null)" ]; then ip link del "$BRIDGE" 2>/dev/null || true; fi
  unlock
}

# Removes instances whose owner process is gone; the caller holds the lock.
gc_locked() {
  local d pid start
  for d in "$STATE"/*/; do
    [ -f "$d/owner" ] || continue
    read -r pid start <"$d/owner" || continue
    if [ "$(proc_start "$pid")" != "$start" ]; then
      stop_instance "$(basename "$d")"
      rm -rf --one-file-system "${d:?}"
    fi
  done
}

cmd_gc() { need_root; mkdir -p "$STATE"; lock; gc_locked; [ -n "$(ls -A "$STATE")" ] || ip link del "$BRIDGE" 2>/dev/null || true; unlock; }

cmd_list() {
  local d
  for d in "$STATE"/*/; do [ -d "$d" ] && print_instance "$(basename "$d")"; done
  return 0
}

cmd_exec() {
  local id=${1:?} node=${2:?}; shift 2
  local pid; pid=$(cat "$STATE/$id/$node/ssh/sshd.pid")
  exec nsenter -t "$pid" -n -m -u -- "$@"
}

# Runs PROGRAM (a file of this machine) as root inside a node, the way a program that
# changes the machine it runs on may run here: first node-check.sh must find every
# per-node path the node's own and every stand-in in place (else nothing runs, status
# 1); then the program is copied into the node's own /var/lib/ordlab/run and started
# there with HOME=/root, the system PATH and nothing else of this environment.
cmd_run() {
  local id=${1:?usage: lab.sh run ID NODE PROGRAM [ARG...]} node=${2:?usage: lab.sh run ID NODE PROGRAM [ARG...]}
  local program=${3:?usage: lab.sh run ID NODE PROGRAM [ARG...]}
  shift 3
  [[ $id =~ ^[0-9a-f]+$ ]] || die "неверный номер экземпляра $id"
  need_root
  local nd found=""
  for nd in $(node_dirs "$id"); do
    if [ "$(basename "$nd")" = "$node" ] || [ "$(cat "$nd/addr")" = "$node" ]; then found=$nd; fi
  done
  [ -n "$found" ] || die "в экземпляре $id нет узла $node"
  [ -f "$program" ] && [ -x "$program" ] || die "нет исполняемого файла $program"
  local pid; pid=$(cat "$found/ssh/sshd.pid")
  nsenter -t "$pid" -n -m -u -- /bin/bash "$found/node-check.sh" "$found" ||
    die "узел $node не изолирован, ничего не запущено"
  # The node's own directory, seen from this machine; the check above found it mounted
  # at /var/lib/ordlab inside the node.
  install -d -m 0755 "$found/fs/var_lib_ordlab/run"
  install -m 0755 "$program" "$found/fs/var_lib_ordlab/run/${program##*/}"
  exec nsenter -t "$pid" -n -m -u -- /usr/bin/env -i HOME=/root \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    "/var/lib/ordlab/run/${program##*/}" "$@"
}

# Brings up N nodes as a cluster with the lab's kubeadm: init on node1 (endpoint: its
# address, or the API VIP given with -v), nodes 2..MASTERS join as control-plane nodes
# (with node1's shared certificates), the rest as workers. Prints the instance as `up`
# does, then the path of the administrator's kubeconfig.
cmd_cluster() {
  local n=3 masters=1 vip="" owner="" opt
  while getopts "n:m:v:o:" opt; do
    case $opt in
      n) n=$OPTARG ;; m) masters=$OPTARG ;; v) vip=$OPTARG ;; o) owner=$OPTARG ;;
      *) die "usage: lab.sh cluster [-n N] [-m MASTERS] [-v VIP] [-o OWNER_PID]" ;;
    esac
  done
  [[ $n =~ ^[0-9]+$ && $masters =~ ^[0-9]+$ ]] && [ "$masters" -ge 1 ] && [ "$masters" -le "$n" ] ||
    die "неверное число узлов"
  if [ -n "$vip" ]; then
    [[ $vip =~ ^10\.213\.7\.(2[0-4][0-9]|25[0-3])$ ]] || die "VIP должен быть адресом $SUBNET.200-$SUBNET.253"
  fi
  local out id nd
  out=$(OPTIND=1 cmd_up -n "$n" ${owner:+-o "$owner"}) || exit 1
  echo "$out"
  id=$(awk '/^instance/{print $2}' <<<"$out")
  UP_ID=$id
  trap 'cmd_down "$UP_ID" >/dev/null 2>&1 || true' EXIT
  local dirs=() names=() addrs=()
  for nd in $(node_dirs "$id"); do dirs+=("$nd"); names+=("$(cat "$nd/hostname")"); addrs+=("$(cat "$nd/addr")"); done
  local endpoint=${vip:-${addrs[0]}}:6443 self=$LAB_SRC/lab.sh log=$STATE/$id/cluster.log
  printf '%s\n' "apiVersion: kubeadm.k8s.io/v1beta3" "kind: InitConfiguration" "localAPIEndpoint:" \
    "  advertiseAddress: ${addrs[0]}" "  bindPort: 6443" "nodeRegistration:" "  name: ${names[0]}" "---" \
    "apiVersion: kubeadm.k8s.io/v1beta3" "kind: ClusterConfiguration" "controlPlaneEndpoint: $endpoint" \
    >"${dirs[0]}/fs/root/kubeadmconfig.yaml"
  chmod 0600 "${dirs[0]}/fs/root/kubeadmconfig.yaml"
  bash "$self" exec "$id" node1 kubeadm init --config /root/kubeadmconfig.yaml >"$log" 2>&1 ||
    die "kubeadm init: $(cat "$log")"
  local token hash i f
  token=$(bash "$self" exec "$id" node1 kubeadm token create) || die "kubeadm token create"
  hash=$(bash "$self" exec "$id" node1 sh -c \
    "openssl x509 -in /etc/kubernetes/pki/ca.crt -pubkey -noout | openssl pkey -pubin -outform DER | openssl dgst -sha256")
  hash=sha256:${hash##*= }
  for ((i = 1; i < n; i++)); do
    nd=${dirs[$i]}
    printf '%s\n' "apiVersion: kubeadm.k8s.io/v1beta3" "kind: JoinConfiguration" "discovery:" "  bootstrapToken:" \
      "    token: $token" "    apiServerEndpoint: $endpoint" "    caCertHashes:" "    - $hash" \
      "nodeRegistration:" "  name: ${names[$i]}" >"$nd/fs/root/kubeadmconfig.yaml"
    if [ "$i" -lt "$masters" ]; then
      printf '%s\n' "controlPlane:" "  localAPIEndpoint:" "    advertiseAddress: ${addrs[$i]}" "    bindPort: 6443" \
        >>"$nd/fs/root/kubeadmconfig.yaml"
      for f in ca.crt ca.key sa.key sa.pub front-proxy-ca.crt front-proxy-ca.key etcd/ca.crt etcd/ca.key; do
        install -D -m "$([[ $f == *.key ]] && echo 0600 || echo 0644)" "${dirs[0]}/fs/etc_kubernetes/pki/$f" \
          "$nd/fs/etc_kubernetes/pki/$f"
      done
    fi
    chmod 0600 "$nd/fs/root/kubeadmconfig.yaml"
    bash "$self" exec "$id" "node$((i + 1))" kubeadm join --config /root/kubeadmconfig.yaml >>"$log" 2>&1 ||
      die "kubeadm join на node$((i + 1)): $(tail -5 "$log")"
  done
  trap - EXIT
  echo "kubeconfig ${dirs[0]}/fs/etc_kubernetes/admin.conf"
}

# --- balancer host -------------------------------------------------------------

# A host of its own beside the nodes for an external load balancer: namespace
# ordlab-ID-lb with eth0 on the lab bridge holding the given addresses (from the range
# no node gets), and the main HAProxy configuration an administrator would have there.
cmd_balancer() {
  local id=${1:?usage: lab.sh balancer ID ADDR...}; shift
  [[ $id =~ ^[0-9a-f]+$ ]] && [ -d "$STATE/$id" ] || die "нет экземпляра лаборатории $id"
  [ $# -ge 1 ] || die "usage: lab.sh balancer ID ADDR..."
  need_root
  command -v haproxy >/dev/null || die "нет программы haproxy (запустите scripts/setup.sh)"
  local lb=$STATE/$id/lb ns=ordlab-$id-lb hv=ol${id}lb pv=op${id}lb a
  [ ! -e "$lb" ] || die "у экземпляра $id уже есть балансировщик"
  for a in "$@"; do
    [[ $a =~ ^10\.213\.7\.(2[0-4][0-9]|25[0-3])$ ]] || die "адрес балансировщика должен быть из $SUBNET.200-$SUBNET.253: $a"
  done
  lock
  for a in "$@"; do
    if cat "$STATE"/*/lb/addrs 2>/dev/null | grep -qx "$a"; then unlock; die "адрес $a уже у другого балансировщика"; fi
  done
  mkdir -p "$lb"
  printf '%s\n' "$@" >"$lb/addrs"
  echo "$ns" >"$lb/netns"
  unlock
  ip netns add "$ns"
  ip link add "$hv" type veth peer name "$pv"
  ip link set "$pv" netns "$ns"
  ip -n "$ns" link set "$pv" name eth0
  for a in "$@"; do ip -n "$ns" addr add "$a/24" dev eth0; done
  ip -n "$ns" link set lo up
  ip -n "$ns" link set eth0 up
  ip link set "$hv" master "$BRIDGE" up
  cat >"$lb/main.cfg" <<EOF
# Main configuration of the balancer host; the clusters' sections are read after it.
global
    maxconn 4000
    stats socket $lb/admin.sock mode 600 level admin
    # no syslog on this host: the lines go to a port nothing listens on
    log 127.0.0.1:514 local0

defaults
    log global
    mode tcp
    option redispatch
    retries 3
    timeout connect 5s
    timeout client 1h
    timeout server 1h
EOF
  echo "balancer $ns $lb"
}

# The running HAProxy of the balancer directory $1, if any.
haproxy_pid() {
  local pid
  pid=$(head -1 "$1/haproxy.pid" 2>/dev/null) || return 0
  [[ $pid =~ ^[0-9]+$ ]] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = haproxy ] && echo "$pid"
  return 0
}

cmd_haproxy() {
  local id=${1:?usage: lab.sh haproxy ID FILE...}; shift
  local lb=$STATE/$id/lb ns f old args
  ns=$(cat "$lb/netns" 2>/dev/null) || die "у экземпляра $id нет балансировщика (lab.sh balancer)"
  need_root
  args=(-f "$lb/main.cfg")
  for f in "$@"; do
    [ -f "$f" ] && [ -r "$f" ] || die "нет файла $f"
    args+=(-f "$(readlink -f "$f")")
  done
  ip netns exec "$ns" haproxy -c "${args[@]}" || die "haproxy не принял конфигурацию"
  old=$(haproxy_pid "$lb")
  # The daemon's own messages (a listener it cannot bind, say) go to haproxy.log.
  if ! ip netns exec "$ns" haproxy -D -p "$lb/haproxy.pid" "${args[@]}" ${old:+-sf "$old"} \
      </dev/null >>"$lb/haproxy.log" 2>&1; then
    die "haproxy не запущен: $(tail -5 "$lb/haproxy.log")"
  fi
  if [ -n "$old" ]; then
    echo "haproxy: reloaded, $old handed over to $(haproxy_pid "$lb")"
  else
    echo "haproxy: started $(haproxy_pid "$lb")"
  fi
}

cmd_lbstat() {
  local id=${1:?usage: lab.sh lbstat ID}
  [ -S "$STATE/$id/lb/admin.sock" ] || die "у экземпляра $id не запущен haproxy"
  python3 - "$STATE/$id/lb/admin.sock" <<'EOF'
import csv, socket, sys
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
s.sendall(b"show stat\n")
data = b""
while True:
    chunk = s.recv(65536)
    if not chunk:
        break
    data += chunk
rows = csv.reader(data.decode().lstrip("# ").splitlines())
head = next(rows)
for row in rows:
    r = dict(zip(head, row))
    if r.get("svname") not in (None, "", "FRONTEND", "BACKEND"):
        print(r["pxname"], r["svname"], r["status"], r["stot"])
EOF
}

case ${1:-} in
  up) shift; cmd_up "$@" ;;
  cluster) shift; cmd_cluster "$@" ;;
  down) shift; cmd_down "$@" ;;
  gc) cmd_gc ;;
  list) cmd_list ;;
  exec) shift; cmd_exec "$@" ;;
  balancer) shift; cmd_balancer "$@" ;;
  haproxy) shift; cmd_haproxy "$@" ;;
  lbstat) shift; cmd_lbstat "$@" ;;
  run) shift; cmd_run "$@" ;;
  *) sed -n '2,26p' "$0"; exit 2 ;;
esac
