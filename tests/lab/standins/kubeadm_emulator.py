#!/usr/bin/python3
"""Lab kubeadm: a node set that behaves like a cluster coming up.

Run inside a lab node (by the kubeadm and kubectl stand-ins, which record the call):

  kubeadm-emulator config images pull --config F
  kubeadm-emulator init --config F            cluster CA and certificates, admin.conf, the API server
  kubeadm-emulator token create               a bootstrap token, stored in the API server
  kubeadm-emulator join --config F            checks discovery and certificates, registers the Node
  kubeadm-emulator kubeconfig user --client-name=NAME [--config F]
  kubeadm-emulator reset -f                   the Node leaves the API server, init or join undone
  kubeadm-emulator clusterrolebinding NAME ROLE USER KUBECONFIG
  kubeadm-emulator check-flags ARGS...        refuses, as kubeadm does, a flag the command lacks

Each command takes the flags kubeadm has for it (COMMANDS below); an unknown one fails
with kubeadm's "unknown flag: --x" and status 1, and reset without -f asks as kubeadm asks.

The API server is the lab's in-memory one (fakeapi.py), started in the node's network
namespace as a daemon of its own session, on the control-plane endpoint, with the cluster
CA and a serving certificate from it. Tokens are bootstrap-token Secrets in kube-system, as
kubeadm keeps them; a joining node proves its token by authenticating with it.
"""

import base64
import hashlib
import importlib
import importlib.machinery
import json
import os
import re
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

import yaml

FAKEAPI_PATH = "/usr/local/lib/ordlab-fakeapi.py"
PKI = "/etc/kubernetes/pki"
KUBE = "/etc/kubernetes"
STATE = "/var/lib/ordlab/cluster"   # role, pid, VIP, the API server's directory
API_DIR = STATE + "/api"
LOG = "/var/lib/ordlab/apiserver.log"
OPTIONS_FILE = "/var/lib/ordlab/standin/fakeapi.options"  # KEY=JSON lines: options at start
VERSION = "v1.32.0"
# The certificate files every control-plane node shares with the first one.
SHARED_CERTS = ["ca.crt", "ca.key", "sa.key", "sa.pub", "front-proxy-ca.crt", "front-proxy-ca.key",
                "etcd/ca.crt", "etcd/ca.key"]
PKI_DIGESTS = "ordlab-control-plane-pki"  # ConfigMap in kube-system: sha256 of each shared file
JOIN_ROLE = "ordlab:bootstrap-join"       # what a bootstrap token may do in the lab
NODE_ROLE = "ordlab:node"                 # what a node's kubelet may do in the lab
KUBELET_PKI = "/var/lib/kubelet/pki"


def load_fakeapi():
    return importlib.machinery.SourceFileLoader("fakeapi", FAKEAPI_PATH).load_module()


class Lazy:
    """A module loaded on first use. Most calls (the image pull above all) need neither TLS
    nor the API server's code, and every call on a node costs CPU that the lab's other
    nodes share."""

    def __init__(self, load):
        self._load, self._module = load, None

    def __getattr__(self, name):
        if self._module is None:
            self._module = self._load()
        return getattr(self._module, name)


FAKEAPI = Lazy(load_fakeapi)
ssl = Lazy(lambda: importlib.import_module("ssl"))
http_client = Lazy(lambda: importlib.import_module("http.client"))


class Failure(Exception):
    """Ends the command as kubeadm fails: the message on standard error, exit status 1."""


def phase_error(phase, message):
    return Failure("error execution phase %s: %s\nTo see the stack trace of this error execute with --v=5 "
                   "or higher" % (phase, message))


# ---------------------------------------------------------------- configuration

def flag(args, name):
    for i, a in enumerate(args):
        if a == name and i + 1 < len(args):
            return args[i + 1]
        if a.startswith(name + "="):
            return a[len(name) + 1:]
    return ""


def load_config(path):
    if not path:
        return {}
    try:
        with open(path) as f:
            docs = [d for d in yaml.safe_load_all(f) if isinstance(d, dict)]
    except OSError as e:
        raise Failure("unable to read config from \"%s\" [%s]" % (path, e.strerror))
    except yaml.YAMLError as e:
        raise Failure("unable to decode config from \"%s\": %s" % (path, str(e).splitlines()[0]))
    return {d.get("kind", ""): d for d in docs}


def get(d, *keys, default=None):
    for k in keys:
        d = d.get(k) if isinstance(d, dict) else None
    return default if d is None else d


def eth0_address():
    out = subprocess.run(["ip", "-4", "-o", "addr", "show", "dev", "eth0"], capture_output=True, text=True).stdout
    m = re.search(r"inet (\d+\.\d+\.\d+\.\d+)/(\d+)", out)
    return (m.group(1), int(m.group(2))) if m else ("127.0.0.1", 8)


def is_ip(text):
    try:
        socket.inet_aton(text)
        return text.count(".") == 3
    except OSError:
        return False


def answered_elsewhere(host, port, timeout=0.3):
    """Whether another host on the lab network already answers at host:port (an external
    load balancer holding the API VIP): a connection or a refusal within the timeout; a
    free address on the bridge gets no ARP reply, so the attempt only times out."""
    try:
        socket.create_connection((host, port), timeout=timeout).close()
        return True
    except ConnectionRefusedError:
        return True
    except OSError:
        return False


def split_host_port(endpoint, default_port):
    host, sep, port = endpoint.rpartition(":")
    if not sep:
        return endpoint, default_port
    return host, int(port)


DNS1123 = re.compile(r"[a-z0-9]([-a-z0-9]*[a-z0-9])?(\.[a-z0-9]([-a-z0-9]*[a-z0-9])?)*")


def check_dns_name(field, value):
    """As kubeadm validates names that go into certificates and objects."""
    if not (is_ip(value) or (len(value) <= 253 and DNS1123.fullmatch(value))):
        raise Failure('%s: Invalid value: "%s": a lowercase RFC 1123 subdomain must consist of lower case '
                      "alphanumeric characters, '-' or '.', and must start and end with an alphanumeric character"
                      % (field, value))
    return value


def node_name(cfg_kind):
    return check_dns_name("nodeRegistration.name",
                          str(get(cfg_kind, "nodeRegistration", "name") or socket.gethostname()).lower())


# ---------------------------------------------------------------- files and certificates

def write_file(path, data, mode):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + ".tmp"
    fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, mode)
    with os.fdopen(fd, "w" if isinstance(data, str) else "wb") as f:
        f.write(data)
    os.chmod(tmp, mode)
    os.rename(tmp, path)


def sha256_file(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def ca_key_hash(ca_pem):
    """sha256 of the CA's public key (DER SubjectPublicKeyInfo), as kubeadm pins it."""
    pub = subprocess.run(["openssl", "x509", "-pubkey", "-noout"], input=ca_pem, capture_output=True, check=True)
    der = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "DER"], input=pub.stdout, capture_output=True,
                         check=True)
    return "sha256:" + hashlib.sha256(der.stdout).hexdigest()


def tidy(d):
    for name in os.listdir(d):
        if name.endswith((".csr", ".ext", ".srl")):
            os.remove(os.path.join(d, name))


def make_pki(name, address, endpoint_host, cluster):
    """The cluster's CAs and certificates under /etc/kubernetes/pki."""
    os.makedirs(PKI + "/etcd", mode=0o755, exist_ok=True)
    FAKEAPI.make_ca(PKI, "ca", "/CN=kubernetes")
    FAKEAPI.make_ca(PKI, "front-proxy-ca", "/CN=front-proxy-ca")
    FAKEAPI.make_ca(PKI + "/etcd", "ca", "/CN=etcd-ca")
    FAKEAPI.openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", PKI + "/sa.key")
    FAKEAPI.openssl("pkey", "-in", PKI + "/sa.key", "-pubout", "-out", PKI + "/sa.pub")
    subnet = get(cluster, "networking", "serviceSubnet", default="10.96.0.0/12").split(",")[0]
    base = subnet.split("/")[0].split(".")
    service_ip = ".".join(base[:3] + [str(int(base[3]) + 1)])
    domain = get(cluster, "networking", "dnsDomain", default="cluster.local")
    sans = ["DNS:" + name, "DNS:kubernetes", "DNS:kubernetes.default", "DNS:kubernetes.default.svc",
            "DNS:kubernetes.default.svc." + domain, "IP:" + service_ip, "IP:" + address]
    for extra in [endpoint_host] + list(get(cluster, "apiServer", "certSANs", default=[]) or []):
        check_dns_name("apiServer.certSANs", str(extra))
        san = ("IP:" if is_ip(str(extra)) else "DNS:") + str(extra)
        if san not in sans:
            sans.append(san)
    FAKEAPI.make_cert(PKI, "apiserver", "/CN=kube-apiserver",
                      "subjectAltName=%s\nextendedKeyUsage=serverAuth\n" % ",".join(sans))
    FAKEAPI.make_cert(PKI, "apiserver-kubelet-client", "/O=kubeadm:cluster-admins/CN=kube-apiserver-kubelet-client",
                      "extendedKeyUsage=clientAuth\n")
    FAKEAPI.make_cert(PKI, "front-proxy-client", "/CN=front-proxy-client", "extendedKeyUsage=clientAuth\n",
                      "front-proxy-ca")
    FAKEAPI.make_cert(PKI + "/etcd", "healthcheck-client", "/CN=kube-etcd-healthcheck-client",
                      "extendedKeyUsage=clientAuth\n")
    for d in (PKI, PKI + "/etcd"):
        tidy(d)
        for f in os.listdir(d):
            p = os.path.join(d, f)
            if os.path.isfile(p):
                os.chmod(p, 0o600 if f.endswith(".key") else 0o644)


def signing_dir(url):
    """The API server's directory (CA, user certificates); on a joined control-plane node one
    made from the shared CA."""
    if not os.path.exists(API_DIR + "/ca.key"):
        os.makedirs(API_DIR, mode=0o700, exist_ok=True)
        for f in ("ca.crt", "ca.key"):
            shutil.copyfile(os.path.join(PKI, f), os.path.join(API_DIR, f))
        os.chmod(API_DIR + "/ca.key", 0o600)
    return API_DIR


def user_kubeconfig(user, url, groups=()):
    return FAKEAPI.kubeconfig(signing_dir(url), user, url, groups)


# ---------------------------------------------------------------- talking to the API server

class Api:
    """HTTPS to the API server with a kubeconfig's client certificate, a bearer token, or
    anonymously; the server is checked against `ca_pem` unless `insecure`."""

    def __init__(self, endpoint, ca_pem=None, kubeconfig=None, token=None, insecure=False, timeout=15):
        self.host, self.port = split_host_port(endpoint, 6443)
        self.token, self.timeout = token, timeout
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        if insecure:
            ctx.check_hostname = False
            ctx.verify_mode = ssl.CERT_NONE
        else:
            ctx.load_verify_locations(cadata=ca_pem.decode() if isinstance(ca_pem, bytes) else ca_pem)
        if kubeconfig:
            user = kubeconfig["users"][0]["user"]
            with tempfile.TemporaryDirectory(dir="/var/lib/ordlab") as tmp:
                cert, key = os.path.join(tmp, "c.crt"), os.path.join(tmp, "c.key")
                write_file(cert, base64.b64decode(user["client-certificate-data"]), 0o600)
                write_file(key, base64.b64decode(user["client-key-data"]), 0o600)
                ctx.load_cert_chain(cert, key)
        self.ctx = ctx

    @classmethod
    def from_kubeconfig(cls, path):
        with open(path) as f:
            kc = yaml.safe_load(f)
        cluster = kc["clusters"][0]["cluster"]
        endpoint = cluster["server"][len("https://"):]
        return cls(endpoint, base64.b64decode(cluster["certificate-authority-data"]), kubeconfig=kc)

    def url(self, path):
        return "https://%s:%d%s" % (self.host, self.port, path)

    def call(self, method, path, body=None):
        conn = http_client.HTTPSConnection(self.host, self.port, context=self.ctx, timeout=self.timeout)
        headers = {"Accept": "application/json"}
        if body is not None:
            headers["Content-Type"] = "application/json"
        if self.token:
            headers["Authorization"] = "Bearer " + self.token
        try:
            conn.request(method, path, body=None if body is None else json.dumps(body), headers=headers)
            resp = conn.getresponse()
            data = resp.read()
        finally:
            conn.close()
        try:
            parsed = json.loads(data) if data else {}
        except ValueError:
            parsed = {"message": data.decode(errors="replace")}
        return resp.status, parsed

    def create(self, path, obj):
        code, out = self.call("POST", path, obj)
        if code not in (200, 201):
            raise Failure("%s: %s" % (path, out.get("message", code)))
        return out


def dial_error(api, path, e):
    reason = e.strerror if isinstance(e, OSError) and e.strerror else str(e)
    return 'Get "%s?timeout=10s": dial tcp %s:%d: connect: %s' % (api.url(path), api.host, api.port,
                                                                   reason.lower())


# ---------------------------------------------------------------- the API server of the node

def alive(pid):
    """The process has not ended (a zombie, not yet reaped by its new parent, has)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rpartition(")")[2].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def server_pid():
    try:
        with open(STATE + "/apiserver.pid") as f:
            pid = int(f.read().strip())
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return pid if b"fakeapi" in f.read() and alive(pid) else 0
    except (OSError, ValueError):
        return 0


def start_server(listens, url):
    os.makedirs(API_DIR, mode=0o700, exist_ok=True)
    for f in ("port", "ca.key", "ca.crt", "server.crt", "server.key"):
        if os.path.exists(os.path.join(API_DIR, f)):
            os.remove(os.path.join(API_DIR, f))
    cmd = ["/usr/bin/python3", FAKEAPI_PATH, "serve", "--dir", API_DIR, "--url", url,
           "--ca-cert", PKI + "/ca.crt", "--ca-key", PKI + "/ca.key",
           "--tls-cert", PKI + "/apiserver.crt", "--tls-key", PKI + "/apiserver.key"]
    for host, port in listens:
        cmd += ["--listen", "%s:%d" % (host, port)]
    if os.path.exists(OPTIONS_FILE):
        with open(OPTIONS_FILE) as f:
            cmd += ["--option=" + line.strip() for line in f if line.strip() and not line.startswith("#")]
    log = open(LOG, "ab")
    # Its own session, detached from the SSH session that ran kubeadm; it lives as long as the
    # node's network namespace (the lab ends every process of it) or until kubeadm reset.
    proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True,
                            close_fds=True, cwd="/")
    write_file(STATE + "/apiserver.pid", "%d\n" % proc.pid, 0o644)
    deadline = time.monotonic() + 30
    while not os.path.exists(API_DIR + "/port"):
        if proc.poll() is not None or time.monotonic() > deadline:
            with open(LOG, errors="replace") as f:
                tail = f.read()[-2000:]
            raise phase_error("wait-control-plane", "the API server did not start: " + tail)
        time.sleep(0.05)


def stop_server():
    pid = server_pid()
    if not pid:
        return
    os.kill(pid, signal.SIGCONT)
    os.kill(pid, signal.SIGTERM)
    for _ in range(100):
        if not alive(pid):
            return
        time.sleep(0.05)
    os.kill(pid, signal.SIGKILL)


# ---------------------------------------------------------------- commands

def images(cfg):
    cluster = cfg.get("ClusterConfiguration", {})
    repo = cluster.get("imageRepository") or "registry.k8s.io"
    version = cluster.get("kubernetesVersion") or VERSION
    return ["%s/%s:%s" % (repo, c, version) for c in
            ("kube-apiserver", "kube-controller-manager", "kube-scheduler", "kube-proxy")] + \
        ["%s/coredns/coredns:v1.11.3" % repo, "%s/pause:3.10" % repo, "%s/etcd:3.5.16-0" % repo]


def cmd_pull(args):
    for image in images(load_config(flag(args, "--config"))):
        print("[config/images] Pulled %s" % image)


def preflight(kind, checks):
    failed = [c for c in checks if c]
    if failed:
        raise phase_error("preflight", "[preflight] Some fatal errors occurred:\n" + "".join(
            "\t[ERROR %s]: %s\n" % f for f in failed) +
            "[preflight] If you know what you are doing, you can make a check non-fatal with "
            "`--ignore-preflight-errors=...`")


def file_check(path):
    if os.path.exists(path):
        return ("FileAvailable-" + path.replace("/", "-"), "%s already exists" % path)
    return None


def bootstrap_token_secret(token, description):
    tid, secret = token.split(".")
    data = {"token-id": tid, "token-secret": secret, "usage-bootstrap-authentication": "true",
            "usage-bootstrap-signing": "true", "auth-extra-groups": "system:bootstrappers:kubeadm:default-node-token",
            "description": description,
            "expiration": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(time.time() + 86400))}
    return {"apiVersion": "v1", "kind": "Secret", "type": "bootstrap.kubernetes.io/token",
            "metadata": {"name": "bootstrap-token-" + tid, "namespace": "kube-system"},
            "data": {k: base64.b64encode(v.encode()).decode() for k, v in data.items()}}


def kubelet_request(name, sans=None, keyout="/dev/null"):
    """A PEM certificate request of the node's kubelet (CN system:node:NAME, O system:nodes),
    with a fresh P-256 key written to `keyout`, and `sans` ("DNS:...,IP:...") when given."""
    cmd = ["openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
           "-keyout", keyout, "-subj", "/O=system:nodes/CN=system:node:" + name]
    if sans:
        cmd += ["-addext", "subjectAltName=" + sans]
    return subprocess.run(cmd, capture_output=True, check=True).stdout


def serving_csr(cfg, name, address):
    """The request a kubelet with serverTLSBootstrap makes once it runs, with its own client
    certificate: a serving certificate for the node's name and address, signed by
    kubernetes.io/kubelet-serving, left for an approver (the API server records the
    requester). None when the node's KubeletConfiguration does not ask for it."""
    if not (cfg.get("KubeletConfiguration") or {}).get("serverTLSBootstrap"):
        return None
    pem = kubelet_request(name, "DNS:%s,IP:%s" % (name, address))
    return {"apiVersion": "certificates.k8s.io/v1", "kind": "CertificateSigningRequest",
            "metadata": {"generateName": "csr-"},
            "spec": {"request": base64.b64encode(pem).decode(), "signerName": "kubernetes.io/kubelet-serving",
                     "usages": ["digital signature", "server auth"]}}


def kubelet_client_api(api, name, endpoint, ca_pem):
    """The kubelet's TLS bootstrap with the join's bootstrap token (`api`): it asks for a
    client certificate as system:node:NAME, which the cluster signs at once, keeps it in
    /var/lib/kubelet/pki/kubelet-client-current.pem and returns an Api that uses it."""
    os.makedirs(KUBELET_PKI, mode=0o700, exist_ok=True)
    with tempfile.TemporaryDirectory(dir=KUBELET_PKI) as tmp:
        keyfile = os.path.join(tmp, "k.key")
        pem = kubelet_request(name, keyout=keyfile)
        key = open(keyfile, "rb").read()
    code, out = api.call("POST", "/apis/certificates.k8s.io/v1/certificatesigningrequests", {
        "apiVersion": "certificates.k8s.io/v1", "kind": "CertificateSigningRequest",
        "metadata": {"generateName": "csr-"},
        "spec": {"request": base64.b64encode(pem).decode(), "usages": ["digital signature", "client auth"],
                 "signerName": "kubernetes.io/kube-apiserver-client-kubelet"}})
    cert = (out.get("status") or {}).get("certificate") if code in (200, 201) else None
    if not cert:
        raise phase_error("kubelet-start", "the kubelet's client certificate was not issued: %s"
                          % out.get("message", code))
    write_file(KUBELET_PKI + "/kubelet-client-current.pem", base64.b64decode(cert) + key, 0o600)
    return Api(endpoint, ca_pem=ca_pem, kubeconfig={"users": [{"user": {
        "client-certificate-data": cert, "client-key-data": base64.b64encode(key).decode()}}]})


def cmd_init(args):
    cfg = load_config(flag(args, "--config"))
    init = cfg.get("InitConfiguration", {})
    cluster = cfg.get("ClusterConfiguration", {})
    name = node_name(init)
    own, prefix = eth0_address()
    address = str(get(init, "localAPIEndpoint", "advertiseAddress") or own)
    if not is_ip(address):
        raise Failure('localAPIEndpoint.advertiseAddress: Invalid value: "%s": couldn\'t use "%s" as '
                      "\"apiserver-advertise-address\", must be ipv4 or ipv6 address" % (address, address))
    port = int(get(init, "localAPIEndpoint", "bindPort") or 6443)
    endpoint = cluster.get("controlPlaneEndpoint") or "%s:%d" % (address, port)
    ep_host, ep_port = split_host_port(endpoint, port)
    print("[init] Using Kubernetes version: %s" % (cluster.get("kubernetesVersion") or VERSION))
    print("[preflight] Running pre-flight checks")
    sys.stdout.flush()
    checks = [("Port-%d" % port, "Port %d is in use" % port) if server_pid() else None]
    checks += [file_check(KUBE + "/manifests/%s.yaml" % c) for c in
               ("kube-apiserver", "kube-controller-manager", "kube-scheduler", "etcd")]
    checks += [file_check(KUBE + "/kubelet.conf")]
    preflight("init", checks)
    skip = set(init.get("skipPhases") or [])

    # A highly available endpoint: its address (the API VIP) is added to this node, as
    # kube-vip would, unless an external balancer on the network already holds it.
    listens = [(address, port)]
    if is_ip(ep_host) and ep_host != address:
        present = subprocess.run(["ip", "-4", "-o", "addr", "show", "dev", "eth0"], capture_output=True,
                                 text=True).stdout
        own = ep_host.startswith("127.") or " %s/" % ep_host in present
        if own or not answered_elsewhere(ep_host, ep_port):
            if not own:
                subprocess.run(["ip", "addr", "add", "%s/%d" % (ep_host, prefix), "dev", "eth0"], check=True)
                os.makedirs(STATE, exist_ok=True)
                write_file(STATE + "/vip", "%s/%d\n" % (ep_host, prefix), 0o644)
            listens.append((ep_host, ep_port))
    url = "https://%s:%d" % (ep_host, ep_port)

    print('[certs] Using certificateDir folder "%s"' % PKI)
    make_pki(name, address, ep_host, cluster)
    print("[certs] Generating \"ca\" certificate and key\n[certs] Generating \"apiserver\" certificate and key\n"
          "[certs] apiserver serving cert is signed for DNS names and IPs of this control plane\n"
          "[certs] Generating \"front-proxy-ca\" certificate and key\n[certs] Generating \"etcd/ca\" "
          "certificate and key\n[certs] Generating \"sa\" key and public key")
    os.makedirs(STATE, exist_ok=True)
    write_file(STATE + "/role", "init\n", 0o644)
    write_file(STATE + "/node", name + "\n", 0o644)
    start_server(listens, url)
    admin = user_kubeconfig("kubernetes-admin", url, ["system:masters"])
    write_file(KUBE + "/admin.conf", admin, 0o600)
    write_file(KUBE + "/kubelet.conf", user_kubeconfig("system:node:" + name, url, ["system:nodes"]), 0o600)
    for c in ("kube-apiserver", "kube-controller-manager", "kube-scheduler", "etcd"):
        write_file(KUBE + "/manifests/%s.yaml" % c,
                   "apiVersion: v1\nkind: Pod\nmetadata:\n  name: %s\n  namespace: kube-system\n" % c, 0o600)
    print('[kubeconfig] Writing "admin.conf" kubeconfig file\n[kubeconfig] Writing "kubelet.conf" kubeconfig file')
    print("[control-plane] Creating static Pod manifests in \"%s/manifests\"" % KUBE)
    print("[api-check] The API server is healthy after 0.1s")

    api = Api.from_kubeconfig(KUBE + "/admin.conf")
    node = FAKEAPI.kubeadm_node(name, address, True)
    api.create("/api/v1/nodes", node)
    print("[mark-control-plane] Marking the node %s as control-plane by adding the labels: "
          "[node-role.kubernetes.io/control-plane node.kubernetes.io/exclude-from-external-load-balancers]" % name)
    print("[mark-control-plane] Marking the node %s as control-plane by adding the taints "
          "[node-role.kubernetes.io/control-plane:NoSchedule]" % name)
    cluster_doc = dict(cluster, controlPlaneEndpoint=endpoint)
    api.create("/api/v1/namespaces/kube-system/configmaps",
               {"metadata": {"name": "kubeadm-config", "namespace": "kube-system"},
                "data": {"ClusterConfiguration": yaml.safe_dump(cluster_doc)}})
    ca_data = base64.b64encode(open(PKI + "/ca.crt", "rb").read()).decode()
    info = ("apiVersion: v1\nclusters:\n- cluster:\n    certificate-authority-data: %s\n    server: %s\n"
            "  name: \"\"\ncontexts: null\ncurrent-context: \"\"\nkind: Config\npreferences: {}\nusers: null\n"
            % (ca_data, url))
    api.create("/api/v1/namespaces/kube-public/configmaps",
               {"metadata": {"name": "cluster-info", "namespace": "kube-public"}, "data": {"kubeconfig": info}})
    api.create("/api/v1/namespaces/kube-system/configmaps",
               {"metadata": {"name": PKI_DIGESTS, "namespace": "kube-system"},
                "data": {f.replace("/", "_"): sha256_file(os.path.join(PKI, f)) for f in SHARED_CERTS}})
    # Who may read what without a certificate: cluster-info for everyone (as kubeadm allows),
    # and, for a bootstrap token, what a joining node does here.
    rbac = "/apis/rbac.authorization.k8s.io/v1/"
    api.create(rbac + "clusterroles", {"metadata": {"name": "ordlab:cluster-info-reader"}, "rules": [
        {"apiGroups": [""], "resources": ["configmaps"], "resourceNames": ["cluster-info"], "verbs": ["get"]}]})
    api.create(rbac + "clusterrolebindings", {
        "metadata": {"name": "ordlab:cluster-info-reader"},
        "roleRef": {"apiGroup": "rbac.authorization.k8s.io", "kind": "ClusterRole",
                    "name": "ordlab:cluster-info-reader"},
        "subjects": [{"apiGroup": "rbac.authorization.k8s.io", "kind": "User", "name": "system:anonymous"},
                     {"apiGroup": "rbac.authorization.k8s.io", "kind": "Group", "name": "system:bootstrappers"}]})
    api.create(rbac + "clusterroles", {"metadata": {"name": JOIN_ROLE}, "rules": [
        {"apiGroups": [""], "resources": ["configmaps"], "resourceNames": [PKI_DIGESTS, "kubeadm-config"],
         "verbs": ["get"]},
        {"apiGroups": [""], "resources": ["nodes"], "verbs": ["create", "get", "delete"]},
        {"apiGroups": ["certificates.k8s.io"], "resources": ["certificatesigningrequests"], "verbs": ["create"]}]})
    api.create(rbac + "clusterrolebindings", {
        "metadata": {"name": JOIN_ROLE},
        "roleRef": {"apiGroup": "rbac.authorization.k8s.io", "kind": "ClusterRole", "name": JOIN_ROLE},
        "subjects": [{"apiGroup": "rbac.authorization.k8s.io", "kind": "Group", "name": "system:bootstrappers"}]})
    api.create(rbac + "clusterroles", {"metadata": {"name": NODE_ROLE}, "rules": [
        {"apiGroups": ["certificates.k8s.io"], "resources": ["certificatesigningrequests"],
         "verbs": ["create", "get", "list", "watch"]}]})
    api.create(rbac + "clusterrolebindings", {
        "metadata": {"name": NODE_ROLE},
        "roleRef": {"apiGroup": "rbac.authorization.k8s.io", "kind": "ClusterRole", "name": NODE_ROLE},
        "subjects": [{"apiGroup": "rbac.authorization.k8s.io", "kind": "Group", "name": "system:nodes"}]})
    csr = serving_csr(cfg, name, address)
    if csr:
        Api.from_kubeconfig(KUBE + "/kubelet.conf").create(
            "/apis/certificates.k8s.io/v1/certificatesigningrequests", csr)
    for bt in init.get("bootstrapTokens") or []:
        if bt.get("token"):
            api.create("/api/v1/namespaces/kube-system/secrets", bootstrap_token_secret(bt["token"], ""))
    print("[bootstrap-token] Configured RBAC rules to allow Node Bootstrap tokens to get nodes")
    print("[addons] Applied essential addon: CoreDNS")
    if not skip & {"addon/kube-proxy", "addon", "addon/all"}:
        api.create("/apis/apps/v1/namespaces/kube-system/daemonsets", {
            "metadata": {"name": "kube-proxy", "namespace": "kube-system", "labels": {"k8s-app": "kube-proxy"}},
            "spec": {"selector": {"matchLabels": {"k8s-app": "kube-proxy"}},
                     "template": {"metadata": {"labels": {"k8s-app": "kube-proxy"}}, "spec": {
                         "containers": [{"name": "kube-proxy", "image": images(cfg)[3]}],
                         "hostNetwork": True, "priorityClassName": "system-node-critical"}}}})
        print("[addons] Applied essential addon: kube-proxy")
    print("\nYour Kubernetes control-plane has initialized successfully!\n\n"
          "To start using your cluster, you need to run the following as a regular user:\n\n"
          "  mkdir -p $HOME/.kube\n  sudo cp -i /etc/kubernetes/admin.conf $HOME/.kube/config\n"
          "  sudo chown $(id -u):$(id -g) $HOME/.kube/config\n\n"
          "Then you can join any number of worker nodes by running the following on each as root:\n\n"
          "kubeadm join %s --token <token> \\\n\t--discovery-token-ca-cert-hash %s\n"
          % (endpoint, ca_key_hash(open(PKI + "/ca.crt", "rb").read())))


def admin_api():
    """The administrator's access on a control-plane node (the first one or one that joined)."""
    try:
        role = open(STATE + "/role").read().strip()
    except OSError:
        role = ""
    if role not in ("init", "control-plane") or not os.path.exists(KUBE + "/admin.conf"):
        raise Failure("failed to load admin kubeconfig: open %s/admin.conf: no such file or directory" % KUBE)
    return Api.from_kubeconfig(KUBE + "/admin.conf")


def cmd_token_create(args):
    api = admin_api()
    alphabet = "abcdefghijklmnopqrstuvwxyz0123456789"
    token = "".join(secrets.choice(alphabet) for _ in range(6)) + "." + \
        "".join(secrets.choice(alphabet) for _ in range(16))
    api.create("/api/v1/namespaces/kube-system/secrets", bootstrap_token_secret(token, ""))
    with open(STATE + "/tokens", "a") as f:
        f.write(token + "\n")
    print(token)


def cmd_join(args):
    cfg = load_config(flag(args, "--config"))
    join = cfg.get("JoinConfiguration")
    if join is None:
        raise Failure("no JoinConfiguration found in %s" % flag(args, "--config"))
    print("[preflight] Running pre-flight checks")
    sys.stdout.flush()
    preflight("join", [file_check(KUBE + "/kubelet.conf"), file_check(KUBE + "/admin.conf")
                       if join.get("controlPlane") is not None else None])
    bt = get(join, "discovery", "bootstrapToken") or {}
    token, endpoint = bt.get("token", ""), bt.get("apiServerEndpoint", "")
    if not re.fullmatch(r"[a-z0-9]{6}\.[a-z0-9]{16}", token or ""):
        raise Failure('discovery.bootstrapToken.token: Invalid value: "%s": the bootstrap token is invalid' % token)
    if not endpoint:
        raise Failure("discovery.bootstrapToken.apiServerEndpoint: Invalid value: \"\": the API server "
                      "endpoint is not set")
    path = "/api/v1/namespaces/kube-public/configmaps/cluster-info"
    # Discovery: cluster-info from the endpoint before the server is trusted, then the CA in it
    # checked against the pinned hashes.
    first = Api(endpoint, insecure=True)
    try:
        code, info = first.call("GET", path)
    except (OSError, ssl.SSLError) as e:
        raise phase_error("preflight", "couldn't validate the identity of the API Server: " + dial_error(first, path, e))
    if code != 200:
        raise phase_error("preflight", "couldn't validate the identity of the API Server: %s" % info.get("message"))
    kc = yaml.safe_load(info["data"]["kubeconfig"])
    ca_pem = base64.b64decode(kc["clusters"][0]["cluster"]["certificate-authority-data"])
    found = ca_key_hash(ca_pem)
    pins = [h.lower() for h in bt.get("caCertHashes") or []]
    if not pins and not bt.get("unsafeSkipCAVerification"):
        raise Failure("discovery.bootstrapToken: Invalid value: \"\": using token-based discovery without "
                      "caCertHashes can be unsafe. Set unsafeSkipCAVerification as true in your kubeadm config "
                      "file or pass --discovery-token-unsafe-skip-ca-verification flag to continue")
    if pins and found not in pins:
        raise phase_error("preflight", "couldn't validate the identity of the API Server: cluster CA found in "
                          "cluster-info ConfigMap is invalid: none of the public keys \"%s\" are pinned" % found)
    api = Api(endpoint, ca_pem=ca_pem, token=token)
    code, digests = api.call("GET", "/api/v1/namespaces/kube-system/configmaps/" + PKI_DIGESTS)
    if code == 401:
        raise phase_error("preflight", "couldn't validate the identity of the API Server: could not find a JWS "
                          "signature in the cluster-info ConfigMap for token ID \"%s\"" % token.split(".")[0])
    if code != 200:
        raise phase_error("preflight", "unable to fetch the kubeadm-config ConfigMap: %s" % digests.get("message"))
    print("[preflight] Reading configuration from the cluster...")
    control_plane = join.get("controlPlane") is not None
    name = node_name(join)
    own, _ = eth0_address()
    address = get(join, "controlPlane", "localAPIEndpoint", "advertiseAddress") or own
    if control_plane:
        missing, differ = [], []
        for f in SHARED_CERTS:
            p = os.path.join(PKI, f)
            if not os.path.isfile(p):
                missing.append("couldn't load the file %s: open %s: no such file or directory" % (p, p))
            elif sha256_file(p) != digests["data"].get(f.replace("/", "_")):
                differ.append("the file %s is not the cluster's" % p)
        if missing or differ:
            raise phase_error("preflight", "\nOne or more conditions for hosting a new control plane instance is "
                              "not satisfied.\n\n[%s]\n\nPlease ensure that:\n* The cluster has a stable "
                              "controlPlaneEndpoint address.\n* The certificates that must be shared among "
                              "control plane instances are provided.\n" % ", ".join(missing + differ))
    code, out = api.call("POST", "/api/v1/nodes", FAKEAPI.kubeadm_node(name, address, control_plane))
    if code == 409:
        raise phase_error("kubelet-start", "a Node with name \"%s\" and status \"Ready\" already exists in the "
                          "cluster. You must delete the existing Node or change the name of this new joining Node"
                          % name)
    if code not in (200, 201):
        raise phase_error("kubelet-start", "cannot register the Node: %s" % out.get("message"))
    csr = serving_csr(cfg, name, address)
    if csr:
        code, out = kubelet_client_api(api, name, endpoint, ca_pem).call(
            "POST", "/apis/certificates.k8s.io/v1/certificatesigningrequests", csr)
        if code not in (200, 201):
            raise phase_error("kubelet-start", "cannot request the serving certificate: %s" % out.get("message"))
    url = kc["clusters"][0]["cluster"]["server"]
    kubelet = ("apiVersion: v1\nclusters:\n- cluster:\n    certificate-authority-data: %s\n    server: %s\n"
               "  name: kubernetes\ncontexts:\n- context:\n    cluster: kubernetes\n    user: kubelet\n"
               "  name: kubelet@kubernetes\ncurrent-context: kubelet@kubernetes\nkind: Config\nusers:\n"
               "- name: kubelet\n  user:\n    token: %s\n" % (base64.b64encode(ca_pem).decode(), url, token))
    write_file(KUBE + "/kubelet.conf", kubelet, 0o600)
    os.makedirs(STATE, exist_ok=True)
    if control_plane:
        write_file(STATE + "/role", "control-plane\n", 0o644)
        write_file(STATE + "/node", name + "\n", 0o644)
        write_file(STATE + "/url", url + "\n", 0o644)
        write_file(KUBE + "/admin.conf", user_kubeconfig("kubernetes-admin", url, ["system:masters"]), 0o600)
        print("\nThis node has joined the cluster and a new control plane instance was created:\n\n"
              "* Certificate signing request was sent to apiserver and approval was received.\n"
              "* The Kubelet was informed of the new secure connection details.\n"
              "* Control plane label and taint were applied to the new node.\n"
              "* A new etcd member was added to the local/stacked etcd cluster.\n")
    else:
        write_file(STATE + "/role", "worker\n", 0o644)
        write_file(STATE + "/node", name + "\n", 0o644)
        print("\nThis node has joined the cluster:\n"
              "* Certificate signing request was sent to apiserver and a response was received.\n"
              "* The Kubelet was informed of the new secure connection details.\n\n"
              "Run 'kubectl get nodes' on the control-plane to see this node join the cluster.\n")


def cluster_url(cfg):
    if os.path.exists(STATE + "/url"):
        return open(STATE + "/url").read().strip()
    cluster = cfg.get("ClusterConfiguration", {})
    init = cfg.get("InitConfiguration", {})
    port = int(get(init, "localAPIEndpoint", "bindPort") or 6443)
    endpoint = cluster.get("controlPlaneEndpoint") or "%s:%d" % (
        get(init, "localAPIEndpoint", "advertiseAddress") or eth0_address()[0], port)
    return "https://" + endpoint


def cmd_kubeconfig_user(args):
    name = flag(args, "--client-name")
    if not name:
        raise Failure('required flag(s) "client-name" not set')
    cfg = load_config(flag(args, "--config"))
    # As kubeadm writes it: the cluster named after the configuration's clusterName
    # ("kubernetes" without one), the context "<user>@<cluster>" and current, keys sorted.
    cluster = get(cfg, "ClusterConfiguration", "clusterName") or "kubernetes"
    kc = yaml.safe_load(user_kubeconfig(name, cluster_url(cfg)))
    kc["clusters"][0]["name"] = cluster
    kc["contexts"][0]["context"].update(cluster=cluster, user=name)
    kc["contexts"][0]["name"] = kc["current-context"] = "%s@%s" % (name, cluster)
    kc["users"][0]["name"] = name
    sys.stdout.write(yaml.safe_dump(kc, default_flow_style=False, width=1 << 30))


def leave_cluster():
    """The node's own Node object deleted from the API server: with the administrator's
    kubeconfig on a control-plane node, with the kubelet's bootstrap token on a worker.
    An API server that cannot be reached leaves a warning, as kubeadm does."""
    try:
        name = open(STATE + "/node").read().strip()
    except OSError:
        return
    try:
        if os.path.exists(KUBE + "/admin.conf"):
            api = Api.from_kubeconfig(KUBE + "/admin.conf")
        else:
            with open(KUBE + "/kubelet.conf") as f:
                kc = yaml.safe_load(f)
            cluster = kc["clusters"][0]["cluster"]
            api = Api(cluster["server"][len("https://"):], base64.b64decode(cluster["certificate-authority-data"]),
                      token=kc["users"][0]["user"]["token"])
        code, out = api.call("DELETE", "/api/v1/nodes/" + name)
    except (OSError, ssl.SSLError, KeyError, IndexError, TypeError, ValueError, yaml.YAMLError) as e:
        print("[reset] Warning: could not remove the node %s from the cluster: %s" % (name, e))
        return
    if code not in (200, 202, 404):
        print("[reset] Warning: could not remove the node %s from the cluster: %s" % (name, out.get("message", code)))
    else:
        print("[reset] Removed the node %s from the cluster" % name)


def empty_dir(d):
    """The contents of `d` removed, the directory itself kept (it may be the node's mount)."""
    for entry in os.listdir(d) if os.path.isdir(d) else []:
        p = os.path.join(d, entry)
        shutil.rmtree(p) if os.path.isdir(p) and not os.path.islink(p) else os.remove(p)


def true_flag(flags, name):
    return flags.get(name, "false") in ("true", "1", "t", "T", "TRUE", "True")


def cmd_reset(args):
    """What kubeadm reset undoes, and nothing more: the node's Node object, the control
    plane's static pods (here the API server, whose objects end with it as a stacked etcd's
    data does), the contents of the manifests, certificate and kubelet directories, the
    etcd data directory where an etcd manifest was, and kubeadm's own kubeconfig files.
    Anything else in /etc/kubernetes (files a node agent wrote there, such as an audit
    policy or a secrets-encryption configuration) stays, as do CNI and CSI directories."""
    _, flags, _ = parse_command_line(args)
    if not true_flag(flags, "force"):
        sys.stdout.write("[reset] WARNING: Changes made to this host by 'kubeadm init' or 'kubeadm join' will be "
                         "reverted.\n[reset] Are you sure you want to proceed? [y/N]: ")
        sys.stdout.flush()
        answer = sys.stdin.readline().strip().lower()
        if answer not in ("y", "yes"):
            raise Failure("won't proceed; the user didn't answer (Y|n) in order to continue")
    print("[reset] Reading configuration from the cluster...")
    print("[preflight] Running pre-flight checks")
    stacked_etcd = os.path.exists(KUBE + "/manifests/etcd.yaml")
    leave_cluster()
    stop_server()
    if os.path.exists(STATE + "/vip"):
        subprocess.run(["ip", "addr", "del", open(STATE + "/vip").read().strip(), "dev", "eth0"],
                       capture_output=True)
    # The lab's record of this node's membership, its API server's directory, and what the
    # kubectl stand-in kept of the cluster's objects: all of the cluster the node left.
    shutil.rmtree(STATE, ignore_errors=True)
    shutil.rmtree("/var/lib/ordlab/kubectl", ignore_errors=True)
    if stacked_etcd:
        print("[reset] Deleting contents of the etcd data directory: /var/lib/etcd")
        empty_dir("/var/lib/etcd")
    print("[reset] Stopping the kubelet service")
    dirs = [KUBE + "/manifests", "/var/lib/kubelet", PKI]
    for d in dirs:
        empty_dir(d)
    print("[reset] Deleting contents of directories: [%s]" % " ".join(dirs))
    confs = [KUBE + "/" + c for c in ("admin.conf", "super-admin.conf", "kubelet.conf", "bootstrap-kubelet.conf",
                                      "controller-manager.conf", "scheduler.conf")]
    for c in confs:
        if os.path.lexists(c):
            os.remove(c)
    print("[reset] Deleting files: [%s]" % " ".join(confs))
    print("\nThe reset process does not clean CNI configuration. To do so, you must remove /etc/cni/net.d")


def cmd_clusterrolebinding(name, role, user, kubeconfig):
    api = Api.from_kubeconfig(kubeconfig)
    code, out = api.call("POST", "/apis/rbac.authorization.k8s.io/v1/clusterrolebindings", {
        "apiVersion": "rbac.authorization.k8s.io/v1", "kind": "ClusterRoleBinding", "metadata": {"name": name},
        "roleRef": {"apiGroup": "rbac.authorization.k8s.io", "kind": "ClusterRole", "name": role},
        "subjects": [{"apiGroup": "rbac.authorization.k8s.io", "kind": "User", "name": user}]})
    if code not in (200, 201):
        raise Failure("failed to create clusterrolebinding: %s" % out.get("message", code))
    print("clusterrolebinding.rbac.authorization.k8s.io/%s created" % name)


# ---------------------------------------------------------------- command lines

# The flags kubeadm has, per command: long name -> (takes a value, shorthand). The
# emulator acts on those in EMULATED; any other flag of kubeadm's is refused with a
# message that says so, rather than ignored. Flags of the root command (kubeadm's
# --rootfs and the logging flags) are accepted everywhere.
ROOT_FLAGS = {"rootfs": (True, ""), "v": (True, "v"), "add-dir-header": (False, ""), "log-file": (True, ""),
              "log-file-max-size": (True, ""), "one-output": (False, ""), "skip-headers": (False, ""),
              "skip-log-headers": (False, ""), "help": (False, "h")}
COMMANDS = {
    ("config", "images", "pull"): ({"config": (True, ""), "cri-socket": (True, ""), "feature-gates": (True, ""),
                                    "image-repository": (True, ""), "kubernetes-version": (True, ""),
                                    "kubeconfig": (True, "")}, 0),
    ("init",): ({"apiserver-advertise-address": (True, ""), "apiserver-bind-port": (True, ""),
                 "apiserver-cert-extra-sans": (True, ""), "cert-dir": (True, ""), "certificate-key": (True, ""),
                 "config": (True, ""), "control-plane-endpoint": (True, ""), "cri-socket": (True, ""),
                 "dry-run": (False, ""), "feature-gates": (True, ""), "ignore-preflight-errors": (True, ""),
                 "image-repository": (True, ""), "kubernetes-version": (True, ""), "node-name": (True, ""),
                 "patches": (True, ""), "pod-network-cidr": (True, ""), "service-cidr": (True, ""),
                 "service-dns-domain": (True, ""), "skip-certificate-key-print": (False, ""),
                 "skip-phases": (True, ""), "skip-token-print": (False, ""), "token": (True, ""),
                 "token-ttl": (True, ""), "upload-certs": (False, "")}, 0),
    ("join",): ({"apiserver-advertise-address": (True, ""), "apiserver-bind-port": (True, ""),
                 "certificate-key": (True, ""), "config": (True, ""), "control-plane": (False, ""),
                 "cri-socket": (True, ""), "discovery-file": (True, ""), "discovery-token": (True, ""),
                 "discovery-token-ca-cert-hash": (True, ""), "discovery-token-unsafe-skip-ca-verification": (False, ""),
                 "dry-run": (False, ""), "ignore-preflight-errors": (True, ""), "node-name": (True, ""),
                 "patches": (True, ""), "skip-phases": (True, ""), "tls-bootstrap-token": (True, ""),
                 "token": (True, "")}, 1),
    ("token", "create"): ({"certificate-key": (True, ""), "config": (True, ""), "description": (True, ""),
                           "groups": (True, ""), "print-join-command": (False, ""), "ttl": (True, ""),
                           "usages": (True, ""), "dry-run": (False, ""), "kubeconfig": (True, "")}, 1),
    ("kubeconfig", "user"): ({"client-name": (True, ""), "config": (True, ""), "org": (True, ""),
                              "token": (True, ""), "validity-period": (True, "")}, 0),
    ("reset",): ({"cert-dir": (True, ""), "cleanup-tmp-dir": (False, ""), "config": (True, ""),
                  "cri-socket": (True, ""), "dry-run": (False, ""), "force": (False, "f"),
                  "ignore-preflight-errors": (True, ""), "kubeconfig": (True, ""), "skip-phases": (True, "")}, 0),
}
EMULATED = {"config", "client-name", "force", "v"}


def flag_error(message):
    return Failure(message + "\nTo see the stack trace of this error execute with --v=5 or higher")


def parse_command_line(argv):
    """The command and its flags as kubeadm's parser takes them: "--name=value", "--name
    value", "-f", "-v5"/"-v 5"; "--" ends the flags. Returns (command, {flag: value}, args)."""
    words = []
    for a in argv:
        if a.startswith("-"):
            break
        words.append(a)
    command = next((c for c in COMMANDS if tuple(words[:len(c)]) == c), None)
    if command is None:
        raise Failure('unknown command "%s" for "kubeadm"' % " ".join(words))
    known = dict(ROOT_FLAGS, **COMMANDS[command][0])
    shorts = {short: name for name, (_, short) in known.items() if short}
    flags, args, rest = {}, [], list(argv[len(command):])

    def take(name, value, has_value):
        """One flag with its value (has_value: given after "=" or glued to a shorthand)."""
        if known[name][0]:
            if not has_value:
                if not rest:
                    raise flag_error("flag needs an argument: --%s" % name)
                value = rest.pop(0)
        elif not has_value:
            value = "true"
        elif value not in ("true", "false", "1", "0", "t", "f", "T", "F", "TRUE", "FALSE", "True", "False"):
            raise flag_error('invalid argument "%s" for "--%s" flag: strconv.ParseBool: parsing "%s": '
                             "invalid syntax" % (value, name, value))
        flags[name] = value

    while rest:
        a = rest.pop(0)
        if a == "--":
            args += rest
            break
        if a.startswith("--"):
            name, eq, value = a[2:].partition("=")
            if name not in known:
                raise flag_error("unknown flag: --%s" % name)
            take(name, value, bool(eq))
        elif a.startswith("-") and len(a) > 1:
            # Shorthands: "-f", "-fh" (booleans together), "-v5", "-v=5", "-v 5".
            j = 1
            while j < len(a):
                name = shorts.get(a[j])
                if name is None:
                    raise flag_error("unknown shorthand flag: '%s' in %s" % (a[j], a))
                tail = a[j + 1:]
                if known[name][0] or tail.startswith("="):
                    take(name, tail[1:] if tail.startswith("=") else tail, bool(tail))
                    break
                take(name, "", False)
                j += 1
        else:
            args.append(a)
    most = COMMANDS[command][1]
    if len(args) > most:
        if most == 0:
            raise Failure('unknown command "%s" for "kubeadm %s"' % (args[0], " ".join(command)))
        raise Failure("accepts at most %d arg(s), received %d" % (most, len(args)))
    if args:
        raise Failure("lab kubeadm: \"kubeadm %s\" with arguments (%s) is not emulated; give them in --config"
                      % (" ".join(command), " ".join(args)))
    for name in flags:
        if name not in EMULATED:
            raise Failure("lab kubeadm: --%s is a flag of \"kubeadm %s\" that this emulator does not act on"
                          % (name, " ".join(command)))
    return command, flags, args


def main(argv):
    try:
        if argv[:1] == ["clusterrolebinding"] and len(argv) == 5:
            return cmd_clusterrolebinding(*argv[1:])
        check_only = argv[:1] == ["check-flags"]
        command, flags, _ = parse_command_line(argv[1:] if check_only else argv)
        if check_only:
            return None
        return {("config", "images", "pull"): cmd_pull, ("init",): cmd_init, ("token", "create"): cmd_token_create,
                ("join",): cmd_join, ("kubeconfig", "user"): cmd_kubeconfig_user,
                ("reset",): cmd_reset}[command](argv)
    except Failure as e:
        sys.stdout.flush()
        sys.stderr.write(str(e) + "\n")
        sys.exit(1)


if __name__ == "__main__":
    main(sys.argv[1:])
