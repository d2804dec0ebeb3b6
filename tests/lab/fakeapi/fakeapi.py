#!/usr/bin/python3
"""In-memory Kubernetes API server for tests.

HTTPS on 127.0.0.1 with a CA of its own. Like a real API server it asks each
connection for a client certificate: one signed by its CA authenticates the
certificate's CN as the user and its O entries as groups; a connection without a
certificate is anonymous; any other certificate, and any bearer token, gets 401.
Members of system:masters may do everything; other users only what a cluster role
binding grants them (anonymous users may read /version and the health paths,
authenticated ones also discovery).

  fakeapi.py serve --dir DIR [--port N]   start; writes DIR/admin.conf and DIR/port
      [--listen ADDR:PORT]... [--url URL]  listen addresses (instead of 127.0.0.1:N), address in kubeconfigs
      [--ca-cert F --ca-key F]             use this CA (client certificates, user kubeconfigs)
      [--tls-cert F --tls-key F]           and this serving certificate
      [--option KEY=JSON]...               initial options (as /__fake/options sets them)
  fakeapi.py user --dir DIR --name USER   print a kubeconfig for USER (signed by DIR's CA)

Besides the API (discovery, CRUD, label selectors, watch with bookmarks and 410,
dry run, pod logs, CSR approval, a small Job controller) it answers test controls
under /__fake/ (see Handler.control), open to system:masters only.
"""

import argparse
import base64
import copy
import ctypes
import datetime
import http.server
import json
import os
import random
import signal
import socket
import socketserver
import ssl
import string
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import uuid

RESOURCES = [
    # group, version, plural, kind, namespaced, subresources
    ("", "v1", "namespaces", "Namespace", False, ["status"]),
    ("", "v1", "nodes", "Node", False, ["status"]),
    ("", "v1", "configmaps", "ConfigMap", True, []),
    ("", "v1", "secrets", "Secret", True, []),
    ("", "v1", "pods", "Pod", True, ["status", "log"]),
    ("", "v1", "services", "Service", True, ["status"]),
    ("", "v1", "serviceaccounts", "ServiceAccount", True, []),
    ("apps", "v1", "daemonsets", "DaemonSet", True, ["status"]),
    ("apps", "v1", "deployments", "Deployment", True, ["status"]),
    ("batch", "v1", "jobs", "Job", True, ["status"]),
    ("certificates.k8s.io", "v1", "certificatesigningrequests", "CertificateSigningRequest", False,
     ["status", "approval"]),
    ("rbac.authorization.k8s.io", "v1", "clusterrolebindings", "ClusterRoleBinding", False, []),
    ("rbac.authorization.k8s.io", "v1", "clusterroles", "ClusterRole", False, []),
    ("ops.ordan.example", "v1beta1", "ordanserviceconfigs", "OrdanServiceConfig", False, ["status"]),
    ("ops.ordan.example", "v1beta1", "ordanrepoconfigs", "OrdanRepoConfig", False, ["status"]),
    ("node.ordan.example", "v1beta2", "nodeconfigs", "NodeConfig", False, ["status"]),
    ("node.ordan.example", "v1beta2", "nodeconfigitems", "NodeConfigItem", False, ["status"]),
]

SHORT_NAMES = {"namespaces": ["ns"], "nodes": ["no"], "configmaps": ["cm"], "pods": ["po"], "services": ["svc"],
               "serviceaccounts": ["sa"], "daemonsets": ["ds"], "deployments": ["deploy"],
               "certificatesigningrequests": ["csr"], "ordanserviceconfigs": ["osc"]}

WATCH_LIMIT_SECONDS = 1800

# Paths anyone may read (system:public-info-viewer) and, for authenticated users, discovery
# (system:discovery).
PUBLIC_PATHS = ("/version", "/version/", "/healthz", "/livez", "/readyz")
DISCOVERY_PREFIXES = ("/api", "/apis", "/openapi")

CLUSTER_ADMIN_RULES = [{"apiGroups": ["*"], "resources": ["*"], "verbs": ["*"]},
                       {"nonResourceURLs": ["*"], "verbs": ["*"]}]

# Job and pod labels the Job controller sets (current and legacy names).
JOB_UID_LABELS = ("batch.kubernetes.io/controller-uid", "controller-uid")
JOB_NAME_LABELS = ("batch.kubernetes.io/job-name", "job-name")


def now_text():
    return datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def group_version(group, version):
    return version if group == "" else group + "/" + version


class Resource:
    def __init__(self, group, version, plural, kind, namespaced, subs):
        self.group, self.version, self.plural, self.kind = group, version, plural, kind
        self.namespaced, self.subs = namespaced, subs

    @property
    def api_version(self):
        return group_version(self.group, self.version)

    @property
    def builtin(self):
        """Kinds of Kubernetes itself; the others are custom resources of the platform."""
        return not self.group.endswith(".ordan.example")


REGISTRY = [Resource(*r) for r in RESOURCES]


def find_resource(group, version, plural):
    for r in REGISTRY:
        if r.group == group and r.version == version and r.plural == plural:
            return r
    return None


def resource_of_kind(kind, api_version=None):
    for r in REGISTRY:
        if r.kind == kind and (api_version is None or r.api_version == api_version):
            return r
    return None


class ApiError(Exception):
    def __init__(self, code, reason, message, name="", res=None, headers=None, details=None):
        super().__init__(message)
        self.code, self.reason, self.message, self.name, self.res = code, reason, message, name, res
        self.headers, self.details = headers or {}, details

    def status(self):
        body = status_body(self.code, self.reason, self.message)
        if self.res is not None:
            body["details"] = {"name": self.name, "group": self.res.group, "kind": self.res.plural}
        if self.details is not None:
            body["details"] = self.details
        return body


def status_body(code, reason, message):
    return {"kind": "Status", "apiVersion": "v1", "metadata": {}, "status": "Failure",
            "message": message, "reason": reason, "code": code}


def not_found(res, name):
    return ApiError(404, "NotFound", '%s "%s" not found' % (qualified(res), name), name, res)


def qualified(res):
    return res.plural if res.group == "" else res.plural + "." + res.group


def method_not_allowed():
    return ApiError(405, "MethodNotAllowed", "the server does not allow this method on the requested resource")


def parse_resource_path(path):
    """(group, version, namespace, plural, name, subresource) of an API path, or None for other paths."""
    parts = path.strip("/").split("/")
    if parts[0] == "api" and len(parts) >= 3:
        group, version, rest = "", parts[1], parts[2:]
    elif parts[0] == "apis" and len(parts) >= 4:
        group, version, rest = parts[1], parts[2], parts[3:]
    else:
        return None
    ns = ""
    if rest[0] == "namespaces" and len(rest) >= 3:
        ns, rest = rest[1], rest[2:]
    name = rest[1] if len(rest) > 1 else ""
    sub = rest[2] if len(rest) > 2 else ""
    return group, version, ns, rest[0], name, sub


def random_suffix(n=5):
    return "".join(random.choice(string.ascii_lowercase + string.digits) for _ in range(n))


# ---------------------------------------------------------------- label selectors

def parse_selector(text):
    """Equality and set-based requirements: a=b, a==b, a!=b, a, !a, a in (x,y), a notin (x)."""
    reqs = []
    if not text:
        return reqs
    parts, depth, cur = [], 0, ""
    for ch in text:
        if ch == "(":
            depth += 1
        elif ch == ")":
            depth -= 1
        if ch == "," and depth == 0:
            parts.append(cur)
            cur = ""
        else:
            cur += ch
    parts.append(cur)
    for p in parts:
        p = p.strip()
        if not p:
            raise ApiError(400, "BadRequest", "unable to parse requirement: empty requirement")
        if " notin " in p or " in " in p:
            op = "notin" if " notin " in p else "in"
            key, values = p.split(" %s " % op, 1)
            values = values.strip()
            if not (values.startswith("(") and values.endswith(")")):
                raise ApiError(400, "BadRequest", "unable to parse requirement: %s" % p)
            reqs.append((key.strip(), op, [v.strip() for v in values[1:-1].split(",")]))
        elif "!=" in p:
            k, v = p.split("!=", 1)
            reqs.append((k.strip(), "!=", [v.strip()]))
        elif "==" in p:
            k, v = p.split("==", 1)
            reqs.append((k.strip(), "=", [v.strip()]))
        elif "=" in p:
            k, v = p.split("=", 1)
            reqs.append((k.strip(), "=", [v.strip()]))
        elif p.startswith("!"):
            reqs.append((p[1:].strip(), "!exists", []))
        else:
            reqs.append((p, "exists", []))
    return reqs


def selector_matches(reqs, labels):
    labels = labels or {}
    for key, op, values in reqs:
        has = key in labels
        val = labels.get(key)
        if op == "=" and not (has and val == values[0]):
            return False
        if op == "!=" and has and val == values[0]:
            return False
        if op == "in" and not (has and val in values):
            return False
        if op == "notin" and has and val in values:
            return False
        if op == "exists" and not has:
            return False
        if op == "!exists" and has:
            return False
    return True


def field_matches(text, obj):
    for part in filter(None, (text or "").split(",")):
        neg = "!=" in part
        key, val = part.split("!=" if neg else "=", 1)
        val = val.lstrip("=")
        cur = obj
        for step in key.strip().split("."):
            cur = cur.get(step) if isinstance(cur, dict) else None
        cur = "" if cur is None else str(cur)
        if (cur == val) == neg:
            return False
    return True


def merge_patch(target, patch):
    if not isinstance(patch, dict):
        return copy.deepcopy(patch)
    result = copy.deepcopy(target) if isinstance(target, dict) else {}
    for k, v in patch.items():
        if v is None:
            result.pop(k, None)
        else:
            result[k] = merge_patch(result.get(k), v)
    return result


def json_patch(target, ops):
    doc = copy.deepcopy(target)
    for op in ops:
        path = [p.replace("~1", "/").replace("~0", "~") for p in op["path"].split("/")[1:]]
        parent = doc
        for p in path[:-1]:
            parent = parent[int(p)] if isinstance(parent, list) else parent[p]
        last = path[-1]
        kind = op["op"]
        if isinstance(parent, list):
            idx = len(parent) if last == "-" else int(last)
            if kind == "add":
                parent.insert(idx, op["value"])
            elif kind == "replace":
                parent[idx] = op["value"]
            elif kind == "remove":
                del parent[idx]
        else:
            if kind in ("add", "replace"):
                parent[last] = op["value"]
            elif kind == "remove":
                del parent[last]
    return doc


# ---------------------------------------------------------------- store

class Store:
    def __init__(self):
        self.cond = threading.Condition()
        self.rv = 1
        self.objects = {}       # (plural key, ns, name) -> object
        self.events = []        # (rv, res key, ns, type, object)
        self.compacted = 0      # events up to this resource version are gone; older watches get 410
        self.logs = {}          # (ns, pod) -> text
        self.conflicts = {}     # object path -> remaining forced conflicts
        self.options = {
            "splitEvents": False,      # each watch event in two chunks with a pause
            "autoCompleteJobs": False,  # the Job controller completes a Job as soon as it runs it
            "warnings": False,         # a Warning header on every answer
            "watchIdleCut": 0,         # seconds without data after which a watch connection is cut (0 = never)
            "bookmarkSeconds": 60,     # BOOKMARK interval of watches that allow bookmarks
            "historyLimit": 100000,    # events kept for watches from a resource version
            "jobCompleteSeconds": None,  # a Job completes this long after it started (None = by the test)
            "failJobs": [],            # Jobs ("name" or "namespace/name") that fail instead
            "jobLog": "",              # log of the pods of Jobs ended by the controller
            "serviceReadySeconds": None,  # operator: a service is ready this long after its dependencies
            "serviceDelays": {},       # operator: per-service delays instead of serviceReadySeconds
            "holdServices": [],        # operator: services that never become ready
            "watchErrors": {},         # resource plural -> Status fields: its watches end with that ERROR
        }
        self.requests = []
        self.connections = []   # one record per TLS connection
        self.signals = []       # actions sent to the open watches
        self.watches_started = {}  # plural -> watches started so far
        self.throttle = None    # {"count", "retryAfter", "path", "user"}
        self.closed = False
        self.job_started = {}   # Job uid -> when the Job controller started it (monotonic)
        self.osc_eligible = {}  # service -> since when all its dependencies are ready
        for ns in ("default", "kube-system", "kube-public", "kube-node-lease"):
            self.put(find_resource("", "v1", "namespaces"), "", {"metadata": {"name": ns},
                                                                "status": {"phase": "Active"}}, "ADDED")

    @staticmethod
    def key(res):
        return res.group + "/" + res.plural

    def put(self, res, ns, obj, event):
        """Stores obj (filling the server-side metadata) and records the event. Caller holds no lock."""
        with self.cond:
            return self._put(res, ns, obj, event)

    def _record(self, res, ns, event, obj):
        self.events.append((self.rv, self.key(res), ns, event, copy.deepcopy(obj)))
        limit = int(self.options.get("historyLimit") or 0)
        if limit and len(self.events) > limit:
            drop = len(self.events) - limit
            self.compacted = self.events[drop - 1][0]
            del self.events[:drop]
        self.cond.notify_all()

    def _put(self, res, ns, obj, event):
        self.rv += 1
        obj = copy.deepcopy(obj)
        obj["apiVersion"] = res.api_version
        obj["kind"] = res.kind
        meta = obj.setdefault("metadata", {})
        if res.namespaced:
            meta["namespace"] = ns
        else:
            meta.pop("namespace", None)
        meta.setdefault("uid", str(uuid.uuid4()))
        meta.setdefault("creationTimestamp", now_text())
        meta.setdefault("generation", 1)
        meta["resourceVersion"] = str(self.rv)
        self.objects[(self.key(res), ns, meta["name"])] = obj
        self._record(res, ns, event, obj)
        return copy.deepcopy(obj)

    def delete(self, res, ns, name):
        with self.cond:
            return self._delete(res, ns, name)

    def _delete(self, res, ns, name):
        obj = self.objects.pop((self.key(res), ns, name), None)
        if obj is None:
            raise not_found(res, name)
        self.rv += 1
        obj = copy.deepcopy(obj)
        obj["metadata"]["resourceVersion"] = str(self.rv)
        self._record(res, ns, "DELETED", obj)
        if res.kind == "Job":
            # The garbage collector removes the Job's pods with it.
            pods = find_resource("", "v1", "pods")
            uid = obj["metadata"].get("uid")
            for (k, n, pname), o in list(self.objects.items()):
                if k == self.key(pods) and n == ns and any(
                        ref.get("uid") == uid for ref in o["metadata"].get("ownerReferences", [])):
                    self._delete(pods, n, pname)
        return obj

    def get(self, res, ns, name):
        with self.cond:
            obj = self.objects.get((self.key(res), ns, name))
            if obj is None:
                raise not_found(res, name)
            return copy.deepcopy(obj)

    def list(self, res, ns, labels, fields):
        reqs = parse_selector(labels)
        with self.cond:
            items = [copy.deepcopy(o) for (k, n, _), o in sorted(self.objects.items(), key=lambda kv: kv[0])
                     if k == self.key(res) and (ns == "" or n == ns)
                     and selector_matches(reqs, o["metadata"].get("labels"))
                     and field_matches(fields, o)]
            return items, self.rv

    def compact(self):
        """Drops the whole event history, as etcd's compaction does."""
        with self.cond:
            self.compacted = self.rv
            self.events = []
            self.cond.notify_all()

    def signal(self, action, status=None, resource=None):
        with self.cond:
            self.signals.append({"action": action, "status": status, "resource": resource})
            self.cond.notify_all()

    # -- the Job controller (callers hold the lock)
    def _job_pods(self, job):
        pods = find_resource("", "v1", "pods")
        uid = job["metadata"]["uid"]
        ns = job["metadata"].get("namespace", "")
        return [o for (k, n, _), o in sorted(self.objects.items())
                if k == self.key(pods) and n == ns
                and any(ref.get("uid") == uid for ref in o["metadata"].get("ownerReferences", []))]

    def _start_job(self, job):
        """Creates the Job's pod (not started yet, so it has no log) and marks the Job active."""
        jobs, pods = find_resource("batch", "v1", "jobs"), find_resource("", "v1", "pods")
        meta, ns = job["metadata"], job["metadata"]["namespace"]
        template = job.get("spec", {}).get("template", {}) or {}
        spec = copy.deepcopy(template.get("spec") or {})
        containers = [c.get("name", "") for c in spec.get("containers", [])]
        pod = {"metadata": {"name": meta["name"] + "-" + random_suffix(), "namespace": ns,
                            "labels": copy.deepcopy((template.get("metadata") or {}).get("labels") or {}),
                            "ownerReferences": [{"apiVersion": "batch/v1", "kind": "Job", "name": meta["name"],
                                                 "uid": meta["uid"], "controller": True,
                                                 "blockOwnerDeletion": True}]},
               "spec": spec,
               "status": {"phase": "Pending", "containerStatuses": [
                   {"name": c, "ready": False, "restartCount": 0,
                    "state": {"waiting": {"reason": "ContainerCreating"}}} for c in containers]}}
        for label in JOB_UID_LABELS:
            pod["metadata"]["labels"][label] = meta["uid"]
        for label in JOB_NAME_LABELS:
            pod["metadata"]["labels"][label] = meta["name"]
        self._put(pods, ns, pod, "ADDED")
        job = copy.deepcopy(job)
        job["status"] = {"active": 1, "ready": 0, "startTime": now_text()}
        return self._put(jobs, ns, job, "MODIFIED")

    def _finish_job(self, job, succeeded, log):
        """Ends the Job's pods (with `log` as their log) and writes the Job's outcome."""
        jobs, pods = find_resource("batch", "v1", "jobs"), find_resource("", "v1", "pods")
        ns = job["metadata"]["namespace"]
        for pod in self._job_pods(job):
            pod = copy.deepcopy(pod)
            pod["status"]["phase"] = "Succeeded" if succeeded else "Failed"
            for cs in pod["status"].get("containerStatuses", []):
                cs["state"] = {"terminated": {"exitCode": 0 if succeeded else 1,
                                              "reason": "Completed" if succeeded else "Error"}}
            self.logs[(ns, pod["metadata"]["name"])] = log
            self._put(pods, ns, pod, "MODIFIED")
        job = copy.deepcopy(job)
        now = now_text()
        if succeeded:
            job["status"] = {"startTime": job.get("status", {}).get("startTime", now), "completionTime": now,
                             "succeeded": 1, "conditions": [
                                 {"type": "SuccessCriteriaMet", "status": "True", "lastTransitionTime": now},
                                 {"type": "Complete", "status": "True", "lastTransitionTime": now}]}
        else:
            job["status"] = {"startTime": job.get("status", {}).get("startTime", now), "failed": 1, "conditions": [
                {"type": "FailureTarget", "status": "True", "reason": "BackoffLimitExceeded",
                 "lastTransitionTime": now},
                {"type": "Failed", "status": "True", "reason": "BackoffLimitExceeded", "lastTransitionTime": now}]}
        return self._put(jobs, ns, job, "MODIFIED")

    def _kubeadm_node(self, name, address, control_plane):
        nodes = find_resource("", "v1", "nodes")
        event = "MODIFIED" if (self.key(nodes), "", name) in self.objects else "ADDED"
        return self._put(nodes, "", kubeadm_node(name, address, control_plane), event)

    # -- controllers that act over time (callers hold the lock); each returns the seconds
    # until it next has something to do, or None
    def _run_jobs(self, now):
        delay = self.options.get("jobCompleteSeconds")
        if delay is None:
            return None
        jobs = find_resource("batch", "v1", "jobs")
        fail = set(self.options.get("failJobs") or [])
        wake = None
        for (k, ns, name), job in list(self.objects.items()):
            if k != self.key(jobs):
                continue
            st = job.get("status") or {}
            if any(c.get("type") in ("Complete", "Failed") and c.get("status") == "True"
                   for c in st.get("conditions") or []):
                continue
            started = self.job_started.setdefault(job["metadata"]["uid"], now)
            left = started + float(delay) - now
            if left <= 0:
                self._finish_job(job, name not in fail and ns + "/" + name not in fail, controller_log(self, job))
            else:
                wake = left if wake is None else min(wake, left)
        return wake

    def _run_operator(self, now):
        """The services operator: a service becomes ready (in its spec's mode) a delay after
        every service it depends on is ready; held services never do."""
        delay = self.options.get("serviceReadySeconds")
        if delay is None:
            return None
        oscs = find_resource("ops.ordan.example", "v1beta1", "ordanserviceconfigs")
        items = {name: o for (k, _, name), o in self.objects.items() if k == self.key(oscs)}
        held = set(self.options.get("holdServices") or [])
        delays = self.options.get("serviceDelays") or {}

        def done(o):
            st = o.get("status") or {}
            return bool(st.get("ready")) and st.get("currentmode") == (o.get("spec") or {}).get("mode")

        wake = None
        for name, o in sorted(items.items()):
            if done(o) or name in held:
                self.osc_eligible.pop(name, None)
                continue
            deps = (o.get("spec") or {}).get("dependency") or []
            if not all(d in items and done(items[d]) for d in deps):
                self.osc_eligible.pop(name, None)
                continue
            since = self.osc_eligible.setdefault(name, now)
            left = since + float(delays.get(name, delay)) - now
            if left > 0:
                wake = left if wake is None else min(wake, left)
                continue
            spec = o.get("spec") or {}
            o = copy.deepcopy(o)
            status = o.setdefault("status", {})
            status.update({"ready": True, "currentmode": spec.get("mode", "")})
            if spec.get("version"):
                status["currentversion"] = spec["version"]
            self.osc_eligible.pop(name, None)
            self._put(oscs, "", o, "MODIFIED")
            wake = 0  # services waiting on this one are looked at again at once
        return wake

    def run_controllers(self):
        with self.cond:
            while not self.closed:
                now = time.monotonic()
                waits = [w for w in (self._run_jobs(now), self._run_operator(now)) if w is not None]
                if waits and min(waits) <= 0:
                    continue
                self.cond.wait(min(waits + [1.0]))


def kubeadm_node(name, address, control_plane):
    """A Node as kubeadm and the kubelet register it (current control-plane label and taint)."""
    labels = {"beta.kubernetes.io/arch": "amd64", "beta.kubernetes.io/os": "linux",
              "kubernetes.io/arch": "amd64", "kubernetes.io/hostname": name, "kubernetes.io/os": "linux"}
    taints = []
    if control_plane:
        labels["node-role.kubernetes.io/control-plane"] = ""
        labels["node.kubernetes.io/exclude-from-external-load-balancers"] = ""
        taints.append({"key": "node-role.kubernetes.io/control-plane", "effect": "NoSchedule"})
    return {"apiVersion": "v1", "kind": "Node",
            "metadata": {"name": name, "labels": labels,
                         "annotations": {"kubeadm.alpha.kubernetes.io/cri-socket":
                                         "unix:///var/run/containerd/containerd.sock",
                                         "node.alpha.kubernetes.io/ttl": "0"}},
            "spec": {"taints": taints} if taints else {},
            "status": {"addresses": [{"type": "InternalIP", "address": address},
                                     {"type": "Hostname", "address": name}],
                       "conditions": [{"type": "Ready", "status": "True", "reason": "KubeletReady",
                                       "lastHeartbeatTime": now_text()}],
                       "nodeInfo": dict({"kubeletVersion": "v1.32.0", "operatingSystem": "linux",
                                         "architecture": "amd64"}, **host_node_info())}}


def host_node_info():
    """What a kubelet reports of the machine it runs on: the OS image and the kernel."""
    info = {"kernelVersion": os.uname().release}
    try:
        with open("/etc/os-release") as f:
            fields = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        info["osImage"] = fields.get("PRETTY_NAME", "").strip('"')
    except OSError:
        pass
    return info


# ---------------------------------------------------------------- the security tools' pods
# A Job of the CIS benchmark's or the penetration test's image ends, when the Job
# controller ends it with no log of the test's own (option "jobLog" empty), with the log
# the tool would write on this cluster: the benchmark judges the API server's and the
# controller manager's arguments (kubeadm's defaults with the extraArgs of the cluster's
# kubeadm-config), the node files of the control-plane node this server runs on and the
# kubelets' serving certificates; the penetration test reports the cluster's nodes, its API
# servers and what it finds from inside its pod.

VERSION_INFO = {"major": "1", "minor": "32", "gitVersion": "v1.32.0", "platform": "linux/amd64"}  # GET /version
BENCH_IMAGE = "/aquasec/kube-bench:"
HUNTER_IMAGE = "/aquasec/kube-hunter"

# kube-apiserver and kube-controller-manager arguments kubeadm sets before extraArgs.
KUBEADM_APISERVER_ARGS = {
    "authorization-mode": "Node,RBAC", "client-ca-file": "/etc/kubernetes/pki/ca.crt",
    "enable-admission-plugins": "NodeRestriction", "enable-bootstrap-token-auth": "true",
    "kubelet-client-certificate": "/etc/kubernetes/pki/apiserver-kubelet-client.crt",
    "kubelet-client-key": "/etc/kubernetes/pki/apiserver-kubelet-client.key",
    "secure-port": "6443", "service-account-key-file": "/etc/kubernetes/pki/sa.pub",
    "tls-cert-file": "/etc/kubernetes/pki/apiserver.crt", "tls-private-key-file": "/etc/kubernetes/pki/apiserver.key",
}
KUBEADM_CONTROLLER_MANAGER_ARGS = {
    "bind-address": "127.0.0.1", "use-service-account-credentials": "true",
    "service-account-private-key-file": "/etc/kubernetes/pki/sa.key",
    "root-ca-file": "/etc/kubernetes/pki/ca.crt", "controllers": "*,bootstrapsigner,tokencleaner",
}


def image_of(job):
    containers = (((job.get("spec") or {}).get("template") or {}).get("spec") or {}).get("containers") or []
    return containers[0].get("image", "") if containers else ""


def controller_log(store, job):
    """The log of the pod of a Job the controller ends (callers hold the lock)."""
    given = store.options.get("jobLog") or ""
    if given:
        return given
    image = image_of(job)
    if BENCH_IMAGE in image:
        return bench_log(store)
    if HUNTER_IMAGE in image:
        return hunter_log(store, job)
    return ""


def cluster_configuration(store):
    """The ClusterConfiguration of the kubeadm-config ConfigMap ({} without one)."""
    cm = store.objects.get((store.key(find_resource("", "v1", "configmaps")), "kube-system", "kubeadm-config"))
    text = ((cm or {}).get("data") or {}).get("ClusterConfiguration")
    if not text:
        return {}
    try:
        import yaml  # Debian's python3-yaml, there wherever kubeadm runs
        doc = yaml.safe_load(text)
    except Exception:  # noqa: BLE001 - an unreadable configuration is judged as none
        return {}
    return doc if isinstance(doc, dict) else {}


def file_mode(path):
    try:
        return os.stat(path).st_mode & 0o777
    except OSError:
        return None


def bench_result(number, desc, status, audit, actual, expected, remediation, scored=True):
    return {"test_number": number, "test_desc": desc, "audit": audit, "AuditEnv": "", "AuditConfig": "",
            "type": "", "remediation": remediation, "test_info": [remediation], "status": status,
            "actual_value": actual, "scored": scored, "IsMultiple": False, "expected_result": expected}


def bench_file_mode(number, what, path, most, manual=False):
    mode = file_mode(path)
    ok = mode is not None and mode & ~most == 0
    desc = "Ensure that the %s permissions are set to %o or more restrictive (%s)" % (
        what, most, "Manual" if manual else "Automated")
    return bench_result(number, desc, "PASS" if ok else ("WARN" if manual else "FAIL"),
                        "/bin/sh -c 'if test -e %s; then stat -c permissions=%%a %s; fi'" % (path, path),
                        "" if mode is None else "permissions=%o" % mode,
                        "permissions has permissions %o, expected %o or more restrictive" % (mode or 0, most),
                        "Run the below command (based on the file location on your system) on the control plane "
                        "node.\nFor example, chmod %o %s" % (most, path), not manual)


def bench_arg(number, desc, args, binary, test, expected, remediation):
    manual = desc.endswith("(Manual)")
    ok = test(args)
    line = " ".join([binary] + ["--%s=%s" % kv for kv in sorted(args.items())])
    return bench_result(number, desc, "PASS" if ok else ("WARN" if manual else "FAIL"),
                        "/bin/ps -ef | grep %s | grep -v grep" % binary, line, expected, remediation, not manual)


def at_least(key, n):
    return lambda a: a.get(key, "").isdigit() and int(a[key]) >= n


def bench_group(section, desc, results):
    counts = {s: sum(1 for r in results if r["status"] == s.upper()) for s in ("pass", "fail", "warn", "info")}
    return dict({"section": section, "type": "", "desc": desc, "results": results}, **counts)


def bench_control(cid, text, node_type, version, groups):
    totals = {"total_" + s: sum(g[s] for g in groups) for s in ("pass", "fail", "warn", "info")}
    return dict({"id": cid, "version": "cis-1.8", "detected_version": version, "text": text,
                 "node_type": node_type, "tests": groups}, **totals)


def bench_log(store):
    cluster = cluster_configuration(store)
    api_args = dict(KUBEADM_APISERVER_ARGS, **((cluster.get("apiServer") or {}).get("extraArgs") or {}))
    cm_args = dict(KUBEADM_CONTROLLER_MANAGER_ARGS, **((cluster.get("controllerManager") or {}).get("extraArgs") or {}))
    version = ".".join(str(cluster.get("kubernetesVersion") or "v1.32.0").lstrip("v").split(".")[:2])
    edit_api = "Edit the API server pod specification file /etc/kubernetes/manifests/kube-apiserver.yaml on the " \
               "control plane node and set the below parameter.\n"
    edit_cm = "Edit the Controller Manager pod specification file " \
              "/etc/kubernetes/manifests/kube-controller-manager.yaml on the control plane node and set the below " \
              "parameter.\n"
    files = [
        bench_file_mode("1.1.1", "API server pod specification file", "/etc/kubernetes/manifests/kube-apiserver.yaml",
                        0o600),
        bench_file_mode("1.1.3", "controller manager pod specification file",
                        "/etc/kubernetes/manifests/kube-controller-manager.yaml", 0o600),
        bench_file_mode("1.1.7", "etcd pod specification file", "/etc/kubernetes/manifests/etcd.yaml", 0o600),
        bench_file_mode("1.1.13", "default administrative credential file", "/etc/kubernetes/admin.conf", 0o600),
        bench_file_mode("1.1.21", "Kubernetes PKI key file", "/etc/kubernetes/pki/ca.key", 0o600, manual=True),
    ]
    api = "kube-apiserver"
    apiserver = [
        bench_arg("1.2.1", "Ensure that the --anonymous-auth argument is set to false (Manual)", api_args, api,
                  lambda a: a.get("anonymous-auth") == "false", "'--anonymous-auth' is equal to 'false'",
                  edit_api + "--anonymous-auth=false"),
        bench_arg("1.2.2", "Ensure that the --token-auth-file parameter is not set (Automated)", api_args, api,
                  lambda a: "token-auth-file" not in a, "'--token-auth-file' is not present",
                  "Follow the documentation and configure alternate mechanisms for authentication."),
        bench_arg("1.2.5", "Ensure that the --kubelet-certificate-authority argument is set as appropriate "
                  "(Automated)", api_args, api, lambda a: bool(a.get("kubelet-certificate-authority")),
                  "'--kubelet-certificate-authority' is present",
                  edit_api + "--kubelet-certificate-authority=<ca-string>"),
        bench_arg("1.2.7", "Ensure that the --authorization-mode argument includes Node (Automated)", api_args, api,
                  lambda a: "Node" in a.get("authorization-mode", "").split(","),
                  "'--authorization-mode' has 'Node'", edit_api + "--authorization-mode=Node,RBAC"),
        bench_arg("1.2.8", "Ensure that the --authorization-mode argument includes RBAC (Automated)", api_args, api,
                  lambda a: "RBAC" in a.get("authorization-mode", "").split(","),
                  "'--authorization-mode' has 'RBAC'", edit_api + "--authorization-mode=Node,RBAC"),
        bench_arg("1.2.15", "Ensure that the --profiling argument is set to false (Automated)", api_args, api,
                  lambda a: a.get("profiling") == "false", "'--profiling' is equal to 'false'",
                  edit_api + "--profiling=false"),
        bench_arg("1.2.16", "Ensure that the --audit-log-path argument is set (Automated)", api_args, api,
                  lambda a: bool(a.get("audit-log-path")), "'--audit-log-path' is present",
                  edit_api + "--audit-log-path=/var/log/apiserver/audit.log"),
        bench_arg("1.2.17", "Ensure that the --audit-log-maxage argument is set to 30 or as appropriate (Automated)",
                  api_args, api, at_least("audit-log-maxage", 30), "'--audit-log-maxage' is greater or equal to 30",
                  edit_api + "--audit-log-maxage=30"),
        bench_arg("1.2.18", "Ensure that the --audit-log-maxbackup argument is set to 10 or as appropriate "
                  "(Automated)", api_args, api, at_least("audit-log-maxbackup", 10),
                  "'--audit-log-maxbackup' is greater or equal to 10", edit_api + "--audit-log-maxbackup=10"),
        bench_arg("1.2.19", "Ensure that the --audit-log-maxsize argument is set to 100 or as appropriate "
                  "(Automated)", api_args, api, at_least("audit-log-maxsize", 100),
                  "'--audit-log-maxsize' is greater or equal to 100", edit_api + "--audit-log-maxsize=100"),
        bench_arg("1.2.20", "Ensure that the --request-timeout argument is set as appropriate (Manual)", api_args,
                  api, lambda a: bool(a.get("request-timeout")), "'--request-timeout' is present",
                  edit_api + "--request-timeout=300s"),
        bench_arg("1.2.29", "Ensure that the --client-ca-file argument is set as appropriate (Automated)", api_args,
                  api, lambda a: bool(a.get("client-ca-file")), "'--client-ca-file' is present",
                  edit_api + "--client-ca-file=<path/to/client-ca-file>"),
        bench_arg("1.2.31", "Ensure that the --encryption-provider-config argument is set as appropriate (Manual)",
                  api_args, api, lambda a: bool(a.get("encryption-provider-config")),
                  "'--encryption-provider-config' is present",
                  edit_api + "--encryption-provider-config=</path/to/EncryptionConfig/File>"),
    ]
    cmgr = "kube-controller-manager"
    manager = [
        bench_arg("1.3.1", "Ensure that the --terminated-pod-gc-threshold argument is set as appropriate (Manual)",
                  cm_args, cmgr, lambda a: bool(a.get("terminated-pod-gc-threshold")),
                  "'--terminated-pod-gc-threshold' is present", edit_cm + "--terminated-pod-gc-threshold=10"),
        bench_arg("1.3.2", "Ensure that the --profiling argument is set to false (Automated)", cm_args, cmgr,
                  lambda a: a.get("profiling") == "false", "'--profiling' is equal to 'false'",
                  edit_cm + "--profiling=false"),
        bench_arg("1.3.3", "Ensure that the --use-service-account-credentials argument is set to true (Automated)",
                  cm_args, cmgr, lambda a: a.get("use-service-account-credentials") == "true",
                  "'--use-service-account-credentials' is not equal to 'false'",
                  edit_cm + "--use-service-account-credentials=true"),
        bench_arg("1.3.7", "Ensure that the --bind-address argument is set to 127.0.0.1 (Automated)", cm_args, cmgr,
                  lambda a: a.get("bind-address") == "127.0.0.1", "'--bind-address' is equal to '127.0.0.1'",
                  edit_cm + "--bind-address=127.0.0.1"),
    ]
    csrs = [o for (k, _, _), o in store.objects.items() if k == "certificates.k8s.io/certificatesigningrequests"
            and (o.get("spec") or {}).get("signerName") == "kubernetes.io/kubelet-serving"]
    kubelet = [
        bench_file_mode("4.1.5", "--kubeconfig kubelet.conf file", "/etc/kubernetes/kubelet.conf", 0o600),
        bench_result("4.2.12", "Verify that the RotateKubeletServerCertificate argument is set to true (Manual)",
                     "PASS" if csrs else "WARN", "kubectl get csr --field-selector "
                     "spec.signerName=kubernetes.io/kubelet-serving",
                     "%d kubelet serving certificate requests" % len(csrs), "serverTLSBootstrap is true",
                     "Edit the kubelet configuration file /var/lib/kubelet/config.yaml and set serverTLSBootstrap: "
                     "true", scored=False),
    ]
    controls = [
        bench_control("1", "Control Plane Security Configuration", "master", version, [
            bench_group("1.1", "Control Plane Node Configuration Files", files),
            bench_group("1.2", "API Server", apiserver),
            bench_group("1.3", "Controller Manager", manager)]),
        bench_control("4", "Worker Node Security Configuration", "node", version, [
            bench_group("4.1", "Worker Node Configuration Files", kubelet[:1]),
            bench_group("4.2", "Kubelet", kubelet[1:])]),
    ]
    totals = {k: sum(c[k] for c in controls) for k in ("total_pass", "total_fail", "total_warn", "total_info")}
    return json.dumps({"Controls": controls, "Totals": totals}) + "\n"


def hunter_log(store, job):
    """The penetration test as it runs in its pod (--pod): its log lines (local time, as
    Python's logging writes them), then the JSON report on one line."""
    nodes_res = find_resource("", "v1", "nodes")
    found_nodes, apis = [], []
    for (k, _, _), o in sorted(store.objects.items()):
        if k != store.key(nodes_res):
            continue
        ip = next((a.get("address") for a in (o.get("status") or {}).get("addresses") or []
                   if a.get("type") == "InternalIP"), None)
        if not ip:
            continue
        master = "node-role.kubernetes.io/control-plane" in ((o["metadata"].get("labels")) or {})
        found_nodes.append({"type": "Node/Master" if master else "Node", "location": ip})
        if master:
            apis.append(ip + ":6443")
    endpoint = cluster_configuration(store).get("controlPlaneEndpoint")
    if endpoint and endpoint not in apis:
        apis.append(endpoint if ":" in endpoint else endpoint + ":6443")
    services = [{"service": "API Server", "location": a} for a in apis]
    vulns = []
    for a in apis:
        vulns.append({"location": a, "vid": "KHV002", "category": "Information Disclosure", "severity": "medium",
                      "vulnerability": "K8s Version Disclosure",
                      "description": "The kubernetes version could be obtained from the /version endpoint",
                      "evidence": VERSION_INFO["gitVersion"], "avd_reference": "https://avd.aquasec.com/kube-hunter/khv002/",
                      "hunter": "Api Version Hunter"})
    pod = ((job.get("spec") or {}).get("template") or {}).get("spec") or {}
    if pod.get("automountServiceAccountToken") is not False:
        vulns.append({"location": "Local to Pod (%s)" % job["metadata"]["name"], "vid": "KHV050",
                      "category": "Access Risk", "severity": "low",
                      "vulnerability": "Read access to pod's service account token",
                      "description": "Accessing the pod service account token gives an attacker the option to use "
                                     "the server API",
                      "evidence": "/var/run/secrets/kubernetes.io/serviceaccount/token",
                      "avd_reference": "https://avd.aquasec.com/kube-hunter/khv050/",
                      "hunter": "Access Secrets"})
    stamp = time.time()
    lines = []

    def log(text):
        t = time.localtime(stamp)
        lines.append("%s,%03d INFO kube_hunter.modules.report.collector %s"
                     % (time.strftime("%Y-%m-%d %H:%M:%S", t), int(stamp * 1000) % 1000, text))
    log("Started hunting")
    log("Discovering Open Kubernetes Services")
    for s in services:
        log("Found open service \"%s\" at %s" % (s["service"], s["location"]))
    for v in vulns:
        log("Found vulnerability \"%s\" in %s" % (v["vulnerability"], v["location"]))
    return "\n".join(lines) + "\n" + json.dumps({"nodes": found_nodes, "services": services,
                                                  "vulnerabilities": vulns}) + "\n"


# ---------------------------------------------------------------- server-side printing
# kubectl asks for lists and objects "as=Table" (meta.k8s.io/v1) and prints the columns
# the server chose, the wide ones (priority 1) only with -o wide. The kinds below get the
# columns the real server prints for them; others are answered as plain objects, which
# kubectl prints with NAME and AGE itself.

def parse_time(text):
    try:
        return datetime.datetime.strptime(text or "", "%Y-%m-%dT%H:%M:%SZ").replace(tzinfo=datetime.timezone.utc)
    except ValueError:
        return None


def human_duration(seconds):
    """A duration as kubectl shows ages: 45s, 3m20s, 15m, 2h10m, 3d4h ..."""
    s = int(seconds)
    if s < -1:
        return "<invalid>"
    if s < 0:
        return "0s"
    if s < 120:
        return "%ds" % s
    minutes = s // 60
    if minutes < 10:
        return "%dm" % minutes if s % 60 == 0 else "%dm%ds" % (minutes, s % 60)
    if minutes < 180:
        return "%dm" % minutes
    hours = minutes // 60
    if hours < 8:
        return "%dh" % hours if minutes % 60 == 0 else "%dh%dm" % (hours, minutes % 60)
    if hours < 48:
        return "%dh" % hours
    if hours < 24 * 8:
        return "%dd" % (hours // 24) if hours % 24 == 0 else "%dd%dh" % (hours // 24, hours % 24)
    if hours < 24 * 365 * 2:
        return "%dd" % (hours // 24)
    return "%dy" % (hours // (24 * 365))


def age_since(text, now):
    t = parse_time(text)
    return "<unknown>" if t is None else human_duration((now - t).total_seconds())


def column(name, description, priority=0, typ="string", fmt=""):
    return {"name": name, "type": typ, "format": fmt, "description": description, "priority": priority}


NAME_COLUMN = column("Name", "Name must be unique within a namespace. Is required when creating resources, "
                     "although some resources may allow a client to request the generation of an appropriate "
                     "name automatically.", fmt="name")
AGE_COLUMN = column("Age", "CreationTimestamp is a timestamp representing the server time when this object was "
                    "created.")


def node_cells(o, now):
    meta, spec, st = o["metadata"], o.get("spec") or {}, o.get("status") or {}
    ready = [c for c in st.get("conditions") or [] if c.get("type") == "Ready"]
    status = "Unknown" if not ready else ("Ready" if ready[0].get("status") == "True" else "NotReady")
    if spec.get("unschedulable"):
        status += ",SchedulingDisabled"
    labels = meta.get("labels") or {}
    roles = sorted({k[len("node-role.kubernetes.io/"):] for k in labels
                    if k.startswith("node-role.kubernetes.io/") and k != "node-role.kubernetes.io/"}
                   | ({labels["kubernetes.io/role"]} if labels.get("kubernetes.io/role") else set()))
    addresses = st.get("addresses") or []

    def address(kind):
        return next((a.get("address") for a in addresses if a.get("type") == kind), "<none>")
    info = st.get("nodeInfo") or {}
    return [meta["name"], status, ",".join(roles) or "<none>", age_since(meta.get("creationTimestamp"), now),
            info.get("kubeletVersion", ""), address("InternalIP"), address("ExternalIP"),
            info.get("osImage") or "<unknown>", info.get("kernelVersion") or "<unknown>",
            info.get("containerRuntimeVersion") or "<unknown>"]


def job_cells(o, now):
    meta, spec, st = o["metadata"], o.get("spec") or {}, o.get("status") or {}
    true = {c.get("type") for c in st.get("conditions") or [] if c.get("status") == "True"}
    if "Complete" in true:
        status = "Complete"
    elif "Failed" in true:
        status = "Failed"
    elif meta.get("deletionTimestamp"):
        status = "Terminating"
    elif "Suspended" in true:
        status = "Suspended"
    elif "FailureTarget" in true:
        status = "FailureTarget"
    else:
        status = "Running"
    completions = spec.get("completions", 1)
    start, end = parse_time(st.get("startTime")), parse_time(st.get("completionTime"))
    duration = "" if start is None else human_duration(((end or now) - start).total_seconds())
    pod = (spec.get("template") or {}).get("spec") or {}
    containers = pod.get("containers") or []
    selector = (spec.get("selector") or {}).get("matchLabels") or {}
    return [meta["name"], status, "%d/%d" % (st.get("succeeded", 0), completions), duration,
            age_since(meta.get("creationTimestamp"), now), ",".join(c.get("name", "") for c in containers),
            ",".join(c.get("image", "") for c in containers),
            ",".join("%s=%s" % kv for kv in sorted(selector.items())) or "<none>"]


def pod_cells(o, now):
    meta, spec, st = o["metadata"], o.get("spec") or {}, o.get("status") or {}
    statuses = st.get("containerStatuses") or []
    reason = st.get("reason") or st.get("phase") or ""
    for cs in statuses:
        state = cs.get("state") or {}
        if state.get("waiting", {}).get("reason"):
            reason = state["waiting"]["reason"]
        elif "terminated" in state:
            t = state["terminated"]
            reason = t.get("reason") or ("Signal:%d" % t["signal"] if t.get("signal") else
                                         "ExitCode:%d" % t.get("exitCode", 0))
    if meta.get("deletionTimestamp"):
        reason = "Terminating"
    ready = sum(1 for cs in statuses if cs.get("ready"))
    return [meta["name"], "%d/%d" % (ready, len(spec.get("containers") or [])), reason,
            str(sum(int(cs.get("restartCount", 0)) for cs in statuses)),
            age_since(meta.get("creationTimestamp"), now), st.get("podIP") or "<none>",
            spec.get("nodeName") or "<none>", st.get("nominatedNodeName") or "<none>",
            "<none>" if not spec.get("readinessGates") else "%d/%d" % (0, len(spec["readinessGates"]))]


TABLE_PRINTERS = {
    "nodes": ([NAME_COLUMN, column("Status", "The status of the node"), column("Roles", "The roles of the node"),
               AGE_COLUMN, column("Version", "Kubelet Version reported by the node."),
               column("Internal-IP", "List of internal IPs for the node.", 1),
               column("External-IP", "List of external IPs for the node.", 1),
               column("OS-Image", "OS Image reported by the node from /etc/os-release (e.g. Debian GNU/Linux 7 "
                      "(wheezy)).", 1),
               column("Kernel-Version", "Kernel Version reported by the node from 'uname -r' (e.g. "
                      "3.16.0-0.bpo.4-amd64).", 1),
               column("Container-Runtime", "Container runtime version reported by the node through runtime "
                      "remote API (e.g. containerd://1.4.2).", 1)], node_cells),
    "jobs": ([NAME_COLUMN, column("Status", "Status of the job."),
              column("Completions", "The desired number of successfully finished pods the job should be run "
                     "with."),
              column("Duration", "Time required to complete the job."), AGE_COLUMN,
              column("Containers", "Names of each container in the template.", 1),
              column("Images", "Images referenced by each container in the template.", 1),
              column("Selector", "A label query over pods that should match the pod count.", 1)], job_cells),
    "pods": ([NAME_COLUMN, column("Ready", "The aggregate readiness state of this pod for accepting traffic."),
              column("Status", "The aggregate status of the containers in this pod."),
              column("Restarts", "The number of times the containers in this pod have been restarted and when "
                     "the last container in this pod has restarted."),
              AGE_COLUMN, column("IP", "IP address allocated to the pod.", 1),
              column("Node", "Name of the Node this pod is assigned to.", 1),
              column("Nominated Node", "Name of the node that the scheduler nominated for this pod.", 1),
              column("Readiness Gates", "The readiness gates of the pod.", 1)], pod_cells),
}


def wants_table(accept):
    """True when the Accept header asks for meta.k8s.io/v1 Tables before plain JSON."""
    for part in (accept or "").split(","):
        params = [p.strip() for p in part.split(";")]
        if params[0] not in ("application/json", "*/*"):
            continue
        if "as=Table" in params[1:]:
            return "v=v1" in params[1:] and "g=meta.k8s.io" in params[1:]
        return False
    return False


def as_table(res, items, rv, include_object):
    """The items as the real server prints them, each row with its object's metadata
    (includeObject=Metadata, kubectl's default) or the whole object (Object)."""
    columns, cells = TABLE_PRINTERS[res.plural]
    now = datetime.datetime.now(datetime.timezone.utc)
    rows = []
    for o in items:
        if include_object == "Object":
            obj = dict(o, apiVersion=res.api_version, kind=res.kind)
        elif include_object == "None":
            obj = None
        else:
            obj = {"kind": "PartialObjectMetadata", "apiVersion": "meta.k8s.io/v1", "metadata": o["metadata"]}
        rows.append({"cells": cells(o, now), "object": obj})
    return {"kind": "Table", "apiVersion": "meta.k8s.io/v1", "metadata": {"resourceVersion": str(rv)},
            "columnDefinitions": columns, "rows": rows}


STORE = Store()


# ---------------------------------------------------------------- authorization

def request_verb(method, name, query):
    if method == "GET":
        if name:
            return "get"
        return "watch" if query.get("watch") in ("true", "1") else "list"
    return {"POST": "create", "PUT": "update", "PATCH": "patch",
            "DELETE": "delete" if name else "deletecollection"}.get(method, method.lower())


def rule_allows(rule, verb, group, resource, name, path):
    verbs = rule.get("verbs") or []
    if "*" not in verbs and verb not in verbs:
        return False
    if path is not None:
        return any(u == "*" or u == path or (u.endswith("*") and path.startswith(u[:-1]))
                   for u in rule.get("nonResourceURLs") or [])
    groups, resources = rule.get("apiGroups") or [], rule.get("resources") or []
    if "*" not in groups and group not in groups:
        return False
    if "*" not in resources and resource not in resources:
        return False
    names = rule.get("resourceNames")
    return not names or name in names


def granted(user, groups, verb, group, resource, name, path):
    """True when a cluster role binding of the user or one of its groups allows the request."""
    bindings, roles = find_resource("rbac.authorization.k8s.io", "v1", "clusterrolebindings"), \
        find_resource("rbac.authorization.k8s.io", "v1", "clusterroles")
    with STORE.cond:
        for (k, _, _), b in STORE.objects.items():
            if k != STORE.key(bindings):
                continue
            if not any((s.get("kind") == "User" and s.get("name") == user)
                       or (s.get("kind") == "Group" and s.get("name") in groups) for s in b.get("subjects") or []):
                continue
            role = (b.get("roleRef") or {}).get("name", "")
            if role == "cluster-admin":
                rules = CLUSTER_ADMIN_RULES
            else:
                r = STORE.objects.get((STORE.key(roles), "", role))
                rules = (r or {}).get("rules") or []
            if any(rule_allows(rule, verb, group, resource, name, path) for rule in rules):
                return True
    return False


def forbidden(user, verb, res_info, path):
    if res_info is None:
        return ApiError(403, "Forbidden", 'forbidden: User "%s" cannot %s path "%s"' % (user, verb, path),
                        details={})
    group, ns, plural, name, sub = res_info
    resource = plural + ("/" + sub if sub else "")
    what = plural if group == "" else plural + "." + group
    if name:
        what += ' "%s"' % name
    scope = 'in the namespace "%s"' % ns if ns else "at the cluster scope"
    return ApiError(403, "Forbidden", '%s is forbidden: User "%s" cannot %s resource "%s" in API group "%s" %s'
                    % (what, user, verb, resource, group, scope),
                    details={"name": name, "group": group, "kind": plural})


# ---------------------------------------------------------------- certificates

def openssl(*args, **kw):
    subprocess.run(["openssl"] + list(args), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **kw)


def make_ca(d, prefix, subject):
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", os.path.join(d, prefix + ".key"), "-out", os.path.join(d, prefix + ".crt"), "-days", "3650",
            "-subj", subject)


def make_cert(d, name, subject, ext, ca="ca"):
    extfile = os.path.join(d, name + ".ext")
    with open(extfile, "w") as f:
        f.write(ext)
    openssl("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", os.path.join(d, name + ".key"), "-out", os.path.join(d, name + ".csr"), "-subj", subject)
    openssl("x509", "-req", "-in", os.path.join(d, name + ".csr"), "-CA", os.path.join(d, ca + ".crt"),
            "-CAkey", os.path.join(d, ca + ".key"), "-CAcreateserial", "-days", "3650", "-sha256",
            "-out", os.path.join(d, name + ".crt"), "-extfile", extfile)


KUBELET_CLIENT_SIGNER = "kubernetes.io/kube-apiserver-client-kubelet"


def request_subject(pem):
    """(common names, organizations) of a PEM certificate request whose signature its own key
    verifies; None for anything else."""
    r = subprocess.run(["openssl", "req", "-noout", "-verify", "-subject", "-nameopt", "sep_multiline,sname,utf8"],
                       input=pem, capture_output=True)
    if r.returncode != 0:
        return None
    cns, orgs = [], []
    for line in r.stdout.decode(errors="replace").splitlines():
        key, _, value = line.strip().partition("=")
        if key == "CN":
            cns.append(value)
        elif key == "O":
            orgs.append(value)
    return cns, orgs


def sign_kubelet_client(d, request_b64):
    """The controller manager's answer to a kubelet's client-certificate request made with a
    bootstrap token: a client certificate from the cluster CA in d for a request of a node's
    kubelet (CN system:node:NAME, O system:nodes); None for any other request."""
    try:
        pem = base64.b64decode(request_b64 or "", validate=True)
    except ValueError:
        return None
    subject = request_subject(pem)
    if not subject or len(subject[0]) != 1 or not subject[0][0].startswith("system:node:") or \
            subject[1] != ["system:nodes"]:
        return None
    with tempfile.TemporaryDirectory(dir=d) as tmp:
        csr, ext, crt = (os.path.join(tmp, f) for f in ("k.csr", "k.ext", "k.crt"))
        with open(csr, "wb") as f:
            f.write(pem)
        with open(ext, "w") as f:
            f.write("keyUsage=critical,digitalSignature\nextendedKeyUsage=clientAuth\n")
        openssl("x509", "-req", "-in", csr, "-CA", os.path.join(d, "ca.crt"), "-CAkey", os.path.join(d, "ca.key"),
                "-set_serial", str(int.from_bytes(os.urandom(8), "big")), "-days", "365", "-sha256",
                "-out", crt, "-extfile", ext)
        return read(crt)


def ensure_ca(d, addresses=()):
    """Makes a CA and a serving certificate (for 127.0.0.1, localhost and `addresses`) in d
    unless they are there."""
    if not os.path.exists(os.path.join(d, "ca.crt")):
        make_ca(d, "ca", "/CN=fakeapi-ca")
    if not os.path.exists(os.path.join(d, "server.crt")):
        sans = ["IP:127.0.0.1", "DNS:localhost"] + ["IP:" + a for a in addresses if a not in ("127.0.0.1", "")]
        make_cert(d, "server", "/CN=fakeapi", "subjectAltName=%s\nextendedKeyUsage=serverAuth\n" % ",".join(sans))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def b64(path):
    return base64.b64encode(read(path)).decode()


def subject_value(text):
    """A value for openssl's -subj: a "/" or "+" in a name stays part of it."""
    return "".join("\\" + c if c in "\\/+" else c for c in text)


def kubeconfig(d, user, server, groups=(), foreign=False):
    """A kubeconfig for `user` in `groups` (certificate made on first use), in the form kubeadm
    writes it. With `foreign` the certificate is signed by another CA, which this server rejects."""
    safe = lambda s: "".join(c if c.isalnum() or c in "-_." else "_" for c in s)
    groups = list(groups) or (["system:masters"] if user == "kubernetes-admin" else [])
    name = ("foreign-" if foreign else "user-") + safe(user) + "".join("+" + safe(g) for g in groups)
    if not os.path.exists(os.path.join(d, name + ".crt")):
        if foreign and not os.path.exists(os.path.join(d, "other-ca.crt")):
            make_ca(d, "other-ca", "/CN=other-ca")
        subject = "".join("/O=" + subject_value(g) for g in groups) + "/CN=" + subject_value(user)
        make_cert(d, name, subject, "extendedKeyUsage=clientAuth\n", "other-ca" if foreign else "ca")
    return (
        "apiVersion: v1\n"
        "clusters:\n"
        "- cluster:\n"
        "    certificate-authority-data: %s\n"
        "    server: %s\n"
        "  name: kubernetes\n"
        "contexts:\n"
        "- context:\n"
        "    cluster: kubernetes\n"
        "    user: %s\n"
        "  name: %s@kubernetes\n"
        "current-context: %s@kubernetes\n"
        "kind: Config\n"
        "preferences: {}\n"
        "users:\n"
        "- name: %s\n"
        "  user:\n"
        "    client-certificate-data: %s\n"
        "    client-key-data: %s\n"
    ) % (b64(os.path.join(d, "ca.crt")), server, user, user, user, user,
         b64(os.path.join(d, name + ".crt")), b64(os.path.join(d, name + ".key")))


# The handshake of a connection runs on the connection's own thread; the verify callback
# notes there whether the client's certificate failed verification.
HANDSHAKE = threading.local()
_VERIFY_CALLBACK_TYPE = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_int, ctypes.c_void_p)


def _note_verification(preverify_ok, _store):
    if not preverify_ok:
        HANDSHAKE.rejected = True
    return 1


_VERIFY_CALLBACK = _VERIFY_CALLBACK_TYPE(_note_verification)


def ask_for_client_certificates(ctx):
    """Asks each client for a certificate without ending the handshake over a bad one, as
    a real API server does, so that the request can get its 401. Python's ssl module has no
    verify callback, so it is set on the context's SSL_CTX through libssl."""
    ctx.verify_mode = ssl.CERT_OPTIONAL
    libssl = ctypes.CDLL("libssl.so.3")
    libssl.SSL_CTX_get_verify_mode.restype = ctypes.c_int
    libssl.SSL_CTX_get_verify_mode.argtypes = [ctypes.c_void_p]
    libssl.SSL_CTX_set_verify.restype = None
    libssl.SSL_CTX_set_verify.argtypes = [ctypes.c_void_p, ctypes.c_int, _VERIFY_CALLBACK_TYPE]
    # In CPython the SSL_CTX pointer is the first field after the object header.
    raw = ctypes.c_void_p.from_address(id(ctx) + object.__basicsize__).value
    if not raw or libssl.SSL_CTX_get_verify_mode(raw) != 1:  # SSL_VERIFY_PEER
        raise SystemExit("fakeapi: cannot reach the OpenSSL context of the server")
    libssl.SSL_CTX_set_verify(raw, 1, _VERIFY_CALLBACK)


def authenticate(tls):
    """("user" | "anonymous" | "rejected", user name, groups) of a connection."""
    if tls.getpeercert(binary_form=True) is None:
        return "anonymous", "system:anonymous", ["system:unauthenticated"]
    if getattr(HANDSHAKE, "rejected", False):
        return "rejected", "", []
    cn, groups = "", []
    for rdn in (tls.getpeercert() or {}).get("subject", ()):
        for k, v in rdn:
            if k == "commonName":
                cn = v
            elif k == "organizationName":
                groups.append(v)
    return "user", cn, groups + ["system:authenticated"]


# ---------------------------------------------------------------- HTTP

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "fakeapi"

    def log_message(self, fmt, *args):
        pass

    def setup(self):
        super().setup()
        self.tls_identity, self.conn = HANDSHAKE.identity, HANDSHAKE.conn

    # -- helpers
    def send_json(self, code, body, content_type="application/json", headers=None):
        data = json.dumps(body).encode() if not isinstance(body, (bytes, str)) else (
            body.encode() if isinstance(body, str) else body)
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        if STORE.options.get("warnings"):
            self.send_header("Warning", '299 - "fakeapi warning"')
        self.end_headers()
        self.wfile.write(data)

    def body(self):
        ctype = (self.headers.get("Content-Type") or "").split(";")[0].strip()
        if ctype == "application/vnd.kubernetes.protobuf":
            raise ApiError(415, "UnsupportedMediaType", "the body of the request was in an unknown format - "
                           "accepted media types include: application/json, application/yaml")
        if not self.raw:
            return None
        try:
            return json.loads(self.raw)
        except ValueError as e:
            raise ApiError(400, "BadRequest", "invalid JSON body: %s" % e)

    def handle_any(self, method):
        n = int(self.headers.get("Content-Length") or 0)
        self.raw = self.rfile.read(n) if n else b""
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        self.identity = self.request_identity()
        _, user, groups = self.identity
        with STORE.cond:
            self.conn["requests"] += 1
            if not url.path.startswith(("/__fake/requests", "/__fake/connections")):
                STORE.requests.append({"method": method, "path": url.path, "query": query, "user": user,
                                       "connection": self.conn["id"]})
        try:
            self.authenticate_request()
            if url.path.startswith("/__fake/"):
                if "system:masters" not in groups:
                    raise forbidden(user, method.lower(), None, url.path)
                return self.control(method, url.path[len("/__fake/"):], query)
            self.apply_throttle(url.path)
            self.authorize(method, url.path, query)
            return self.api(method, url.path, query)
        except ApiError as e:
            self.send_json(e.code, e.status(), headers=e.headers)
        except (KeyError, ValueError, TypeError, IndexError, AttributeError, StopIteration) as e:
            self.send_json(400, ApiError(400, "BadRequest", "bad request: %r" % (e,)).status())

    def do_GET(self):
        self.handle_any("GET")

    def do_POST(self):
        self.handle_any("POST")

    def do_PUT(self):
        self.handle_any("PUT")

    def do_PATCH(self):
        self.handle_any("PATCH")

    def do_DELETE(self):
        self.handle_any("DELETE")

    # -- authentication, priority and fairness, authorization (in the API server's order)
    def request_identity(self):
        """The connection's identity, or that of a bootstrap token the request carries: as the
        API server's bootstrap token authenticator, a "Bearer ID.SECRET" matching the Secret
        bootstrap-token-ID in kube-system authenticates as system:bootstrap:ID."""
        auth = self.headers.get("Authorization") or ""
        if not auth:
            return self.tls_identity
        token = auth[len("Bearer "):] if auth.startswith("Bearer ") else ""
        tid, _, secret = token.partition(".")
        with STORE.cond:
            obj = STORE.objects.get((STORE.key(find_resource("", "v1", "secrets")), "kube-system",
                                     "bootstrap-token-" + tid))
        data = {}
        if obj is not None and obj.get("type") == "bootstrap.kubernetes.io/token":
            try:
                data = {k: base64.b64decode(v).decode() for k, v in (obj.get("data") or {}).items()}
            except ValueError:
                data = {}
        if (tid and secret and data.get("token-id") == tid and data.get("token-secret") == secret
                and data.get("usage-bootstrap-authentication") == "true"):
            extra = [g for g in data.get("auth-extra-groups", "").split(",") if g]
            return "token", "system:bootstrap:" + tid, ["system:bootstrappers"] + extra + ["system:authenticated"]
        return "rejected", "", []

    def authenticate_request(self):
        if self.identity[0] == "rejected":
            raise ApiError(401, "Unauthorized", "Unauthorized")

    def apply_throttle(self, path):
        with STORE.cond:
            t = STORE.throttle
            if not t or t["count"] <= 0 or not path.startswith(t.get("path") or "/"):
                return
            if t.get("user") and t["user"] != self.identity[1]:
                return
            t["count"] -= 1
            after = int(t.get("retryAfter", 1))
        raise ApiError(429, "TooManyRequests", "Too many requests, please try again later.",
                       headers={"Retry-After": str(after)}, details={"retryAfterSeconds": after})

    def authorize(self, method, path, query):
        _, user, groups = self.identity
        if "system:masters" in groups:
            return
        parsed = parse_resource_path(path)
        if parsed is None:
            verb = method.lower()
            if method == "GET" and path in PUBLIC_PATHS:
                return
            if (method == "GET" and "system:authenticated" in groups
                    and any(path == p or path.startswith(p + "/") for p in DISCOVERY_PREFIXES)):
                return
            if granted(user, groups, verb, "", "", "", path):
                return
            raise forbidden(user, verb, None, path)
        group, _, ns, plural, name, sub = parsed
        verb = request_verb(method, name, query)
        resource = plural + ("/" + sub if sub else "")
        if not granted(user, groups, verb, group, resource, name, None):
            raise forbidden(user, verb, (group, ns, plural, name, sub), path)

    # -- discovery
    def discovery(self, path):
        host = "%s:%d" % self.server.server_address[:2]
        if path == "/version":
            return dict(VERSION_INFO)
        if path == "/api":
            return {"kind": "APIVersions", "versions": ["v1"],
                    "serverAddressByClientCIDRs": [{"clientCIDR": "0.0.0.0/0", "serverAddress": host}]}
        if path == "/apis":
            groups = {}
            for r in REGISTRY:
                if r.group:
                    groups.setdefault(r.group, r.version)
            return {"kind": "APIGroupList", "apiVersion": "v1", "groups": [
                {"name": g, "versions": [{"groupVersion": g + "/" + v, "version": v}],
                 "preferredVersion": {"groupVersion": g + "/" + v, "version": v}} for g, v in groups.items()]}
        parts = path.strip("/").split("/")
        if parts[0] == "api" and len(parts) == 2:
            group, version = "", parts[1]
        elif parts[0] == "apis" and len(parts) == 2:
            g = parts[1]
            vs = sorted({r.version for r in REGISTRY if r.group == g})
            if not vs:
                return None
            return {"kind": "APIGroup", "apiVersion": "v1", "name": g,
                    "versions": [{"groupVersion": g + "/" + v, "version": v} for v in vs],
                    "preferredVersion": {"groupVersion": g + "/" + vs[0], "version": vs[0]}}
        elif parts[0] == "apis" and len(parts) == 3:
            group, version = parts[1], parts[2]
        else:
            return None
        rs = [r for r in REGISTRY if r.group == group and r.version == version]
        if not rs:
            return None
        out = []
        verbs = ["create", "delete", "deletecollection", "get", "list", "patch", "update", "watch"]
        for r in rs:
            out.append({"name": r.plural, "singularName": r.kind.lower(), "namespaced": r.namespaced,
                        "kind": r.kind, "verbs": verbs, "shortNames": SHORT_NAMES.get(r.plural, [])})
            for s in r.subs:
                out.append({"name": r.plural + "/" + s, "singularName": "", "namespaced": r.namespaced,
                            "kind": "Pod" if s == "log" else r.kind,
                            "verbs": ["get"] if s == "log" else ["get", "patch", "update"]})
        return {"kind": "APIResourceList", "apiVersion": "v1", "groupVersion": group_version(group, version),
                "resources": out}

    def openapi(self, path):
        """OpenAPI v3 documents just rich enough for a client to see that writes take fieldValidation."""
        gvs = sorted({(r.group, r.version) for r in REGISTRY})
        prefix = lambda g, v: "api/" + v if g == "" else "apis/%s/%s" % (g, v)
        if path == "/openapi/v3":
            return {"paths": {prefix(g, v): {"serverRelativeURL": "/openapi/v3/%s?hash=0" % prefix(g, v)}
                              for g, v in gvs}}
        for g, v in gvs:
            if path != "/openapi/v3/" + prefix(g, v):
                continue
            paths = {}
            for r in REGISTRY:
                if (r.group, r.version) != (g, v):
                    continue
                base = "/" + prefix(g, v) + ("/namespaces/{namespace}" if r.namespaced else "")
                op = {"x-kubernetes-group-version-kind": {"group": g, "version": v, "kind": r.kind},
                      "parameters": [{"name": "fieldValidation", "in": "query", "schema": {"type": "string"}}],
                      "responses": {"200": {"description": "OK"}}}
                paths[base + "/" + r.plural + "/{name}"] = {"patch": op, "put": op}
                paths[base + "/" + r.plural] = {"post": op}
            return {"openapi": "3.0.0", "info": {"title": "Kubernetes", "version": "v1.32.0"}, "paths": paths}
        return None

    # -- API
    def api(self, method, path, query):
        if method == "GET" and path.startswith("/openapi/v3"):
            d = self.openapi(path)
            if d is not None:
                return self.send_json(200, d)
        if method == "GET":
            d = self.discovery(path)
            if d is not None:
                return self.send_json(200, d)
        parsed = parse_resource_path(path)
        if parsed is None:
            raise ApiError(404, "NotFound", "the server could not find the requested resource")
        group, version, ns, plural, name, sub = parsed
        res = find_resource(group, version, plural)
        if res is None or (ns and not res.namespaced):
            raise ApiError(404, "NotFound", "the server could not find the requested resource")
        if sub and sub not in res.subs:
            raise ApiError(404, "NotFound", "the server could not find the requested resource")
        dry = query.get("dryRun") == "All"
        if not name:
            if method == "GET" and query.get("watch") in ("true", "1"):
                return self.watch(res, ns, query)
            if method == "GET":
                items, rv = STORE.list(res, ns, query.get("labelSelector"), query.get("fieldSelector"))
                if self.table_of(res):
                    return self.send_json(200, as_table(res, items, rv, query.get("includeObject")))
                if res.builtin:
                    # A real server leaves the type out of the items of its own kinds.
                    for o in items:
                        o.pop("apiVersion", None)
                        o.pop("kind", None)
                return self.send_json(200, {"kind": res.kind + "List", "apiVersion": res.api_version,
                                            "metadata": {"resourceVersion": str(rv)}, "items": items})
            if method == "POST":
                if res.namespaced and not ns:
                    raise method_not_allowed()
                return self.create(res, ns, self.body(), dry)
            if method == "DELETE":
                items, _ = STORE.list(res, ns, query.get("labelSelector"), query.get("fieldSelector"))
                if not dry:
                    for o in items:
                        try:
                            STORE.delete(res, o["metadata"].get("namespace", ""), o["metadata"]["name"])
                        except ApiError:
                            pass  # already gone with its owner
                return self.send_json(200, {"kind": "Status", "apiVersion": "v1", "metadata": {},
                                            "status": "Success"})
            raise method_not_allowed()
        if method == "GET" and sub == "log":
            return self.pod_log(res, ns, name, query)
        if method == "GET":
            obj = STORE.get(res, ns, name)
            if self.table_of(res):
                return self.send_json(200, as_table(res, [obj], obj["metadata"]["resourceVersion"],
                                                    query.get("includeObject")))
            return self.send_json(200, obj)
        if method == "PUT":
            return self.update(res, ns, name, sub, self.body(), dry)
        if method == "PATCH":
            return self.patch(res, ns, name, self.body(), dry)
        if method == "DELETE":
            if dry:
                return self.send_json(200, STORE.get(res, ns, name))
            return self.send_json(200, STORE.delete(res, ns, name))
        raise method_not_allowed()

    def table_of(self, res):
        return res.plural in TABLE_PRINTERS and res.group in ("", "batch") and wants_table(self.headers.get("Accept"))

    def pod_log(self, res, ns, name, query):
        pod = STORE.get(res, ns, name)
        containers = [c.get("name", "") for c in (pod.get("spec") or {}).get("containers") or []]
        container = query.get("container", "")
        if container and containers and container not in containers:
            raise ApiError(400, "BadRequest", "container %s is not valid for pod %s" % (container, name))
        if not container and len(containers) > 1:
            raise ApiError(400, "BadRequest", "a container name must be specified for pod %s, choose one of: [%s]"
                           % (name, " ".join(containers)))
        with STORE.cond:
            log = STORE.logs.get((ns, name))
        if log is not None:
            return self.send_json(200, log, "text/plain")
        if (pod.get("status") or {}).get("phase") in (None, "", "Pending"):
            raise ApiError(400, "BadRequest", 'container "%s" in pod "%s" is waiting to start: ContainerCreating'
                           % (container or (containers[0] if containers else ""), name))
        return self.send_json(200, "", "text/plain")

    def create(self, res, ns, obj, dry):
        if not isinstance(obj, dict):
            raise ApiError(400, "BadRequest", "the body of the request was in an unknown format")
        meta = obj.setdefault("metadata", {})
        if obj.get("kind") not in (None, "", res.kind):
            raise ApiError(400, "BadRequest", "the kind %s does not match the resource %s" % (obj.get("kind"),
                                                                                           res.plural))
        if not meta.get("name") and meta.get("generateName"):
            meta["name"] = meta["generateName"] + random_suffix()
        name = meta.get("name", "")
        if not name:
            raise ApiError(422, "Invalid", "%s.%s \"\" is invalid: metadata.name: Required value: name or "
                           "generateName is required" % (res.kind, res.group or "core"), "", res)
        if res.namespaced and meta.get("namespace") not in (None, "", ns):
            raise ApiError(400, "BadRequest", "the namespace of the provided object does not match the "
                           "namespace sent on the request")
        for f in ("resourceVersion", "uid", "creationTimestamp", "generation"):
            meta.pop(f, None)
        # What the server's create strategies do with the status of kinds that have one.
        if res.kind == "Namespace":
            obj["status"] = {"phase": "Active"}
        elif res.kind == "Pod":
            obj["status"] = {"phase": "Pending"}
        elif "status" in res.subs and res.kind != "Node":
            obj.pop("status", None)
        if res.kind == "CertificateSigningRequest":
            self.record_requester(obj)
        with STORE.cond:
            if res.namespaced and (STORE.key(find_resource("", "v1", "namespaces")), "", ns) not in STORE.objects:
                raise ApiError(404, "NotFound", 'namespaces "%s" not found' % ns, ns,
                               find_resource("", "v1", "namespaces"))
            if (STORE.key(res), ns, name) in STORE.objects:
                raise ApiError(409, "AlreadyExists", '%s "%s" already exists' % (qualified(res), name), name, res)
            if res.kind == "Job":
                self.default_job(obj)
            if dry:
                out = copy.deepcopy(obj)
                out.update({"apiVersion": res.api_version, "kind": res.kind})
                out["metadata"].update({"uid": out["metadata"].get("uid") or str(uuid.uuid4()),
                                        "creationTimestamp": now_text()})
                if res.namespaced:
                    out["metadata"]["namespace"] = ns
                return self.send_json(201, out)
            created = STORE._put(res, ns, obj, "ADDED")
            if res.kind == "Job":
                STORE.job_started[created["metadata"]["uid"]] = time.monotonic()
                job = STORE._start_job(created)
                if STORE.options.get("autoCompleteJobs"):
                    STORE._finish_job(job, True, controller_log(STORE, job))
            return self.send_json(201, created)

    def record_requester(self, csr):
        """What the API server keeps of who asks for a certificate: the requester's own user
        and groups, whatever the body claims. A kubelet's client-certificate request made with
        a bootstrap token is approved and signed at once, as the controller manager does
        (kubeadm lets bootstrap tokens have node client certificates)."""
        _, user, groups = self.identity
        spec = csr.get("spec")
        if not isinstance(spec, dict):
            spec = csr["spec"] = {}
        for f in ("uid", "extra"):
            spec.pop(f, None)
        spec["username"], spec["groups"] = user, list(groups)
        if spec.get("signerName") != KUBELET_CLIENT_SIGNER or "system:bootstrappers" not in groups:
            return
        cert = sign_kubelet_client(self.server.dir, spec.get("request"))
        if cert:
            csr["status"] = {"conditions": [{
                "type": "Approved", "status": "True", "reason": "AutoApproved",
                "message": "Auto approving kubelet client certificate after SubjectAccessReview.",
                "lastUpdateTime": now_text(), "lastTransitionTime": now_text()}],
                "certificate": base64.b64encode(cert).decode()}

    @staticmethod
    def default_job(obj):
        """The Job's selector and pod labels, as the API server sets them without manualSelector."""
        spec = obj.setdefault("spec", {})
        uid = str(uuid.uuid4())
        obj["metadata"]["uid"] = uid
        if spec.get("manualSelector"):
            return
        spec["selector"] = {"matchLabels": {JOB_UID_LABELS[0]: uid}}
        labels = spec.setdefault("template", {}).setdefault("metadata", {}).setdefault("labels", {})
        for label in JOB_UID_LABELS:
            labels[label] = uid
        for label in JOB_NAME_LABELS:
            labels[label] = obj["metadata"]["name"]

    def update(self, res, ns, name, sub, obj, dry):
        if not isinstance(obj, dict):
            raise ApiError(400, "BadRequest", "the body of the request was in an unknown format")
        if obj.get("metadata", {}).get("name") not in (None, name):
            raise ApiError(400, "BadRequest", "the name of the object does not match the name on the URL")
        path = urllib.parse.urlsplit(self.path).path
        with STORE.cond:
            cur = STORE.objects.get((STORE.key(res), ns, name))
            if cur is None:
                raise not_found(res, name)
            rv = obj.get("metadata", {}).get("resourceVersion")
            if not rv and not res.builtin and sub != "approval":
                # Custom resources allow no unconditional update.
                raise ApiError(422, "Invalid", '%s.%s "%s" is invalid: metadata.resourceVersion: Invalid value: '
                               '0x0: must be specified for an update' % (res.kind, res.group, name), name, res)
            forced = STORE.conflicts.get(path, 0)
            if forced > 0 or (rv and rv != cur["metadata"]["resourceVersion"]):
                if forced > 0:
                    STORE.conflicts[path] = forced - 1
                raise ApiError(409, "Conflict", 'Operation cannot be fulfilled on %s "%s": the object has been '
                               'modified; please apply your changes to the latest version and try again'
                               % (qualified(res), name), name, res)
            new = copy.deepcopy(cur)
            if sub == "status":
                new["status"] = obj.get("status", {})
            elif sub == "approval":
                conds = obj.get("status", {}).get("conditions", [])
                seen = set()
                for i, c in enumerate(conds):
                    if c.get("type") in ("Approved", "Denied"):
                        if c.get("type") in seen:
                            raise ApiError(422, "Invalid", '%s.%s "%s" is invalid: status.conditions[%d].type: '
                                           'Duplicate value: "%s"' % (res.kind, res.group, name, i, c.get("type")),
                                           name, res)
                        seen.add(c.get("type"))
                new.setdefault("status", {})["conditions"] = conds
            else:
                status = cur.get("status")
                new = copy.deepcopy(obj)
                meta = new.setdefault("metadata", {})
                meta["name"] = name
                for f in ("uid", "creationTimestamp"):
                    meta[f] = cur["metadata"][f]
                if "status" in res.subs:
                    if status is None:
                        new.pop("status", None)
                    else:
                        new["status"] = status
                if new.get("spec") != cur.get("spec"):
                    meta["generation"] = cur["metadata"].get("generation", 1) + 1
                else:
                    meta["generation"] = cur["metadata"].get("generation", 1)
            if dry:
                return self.send_json(200, new)
            return self.send_json(200, STORE._put(res, ns, new, "MODIFIED"))

    def patch(self, res, ns, name, body, dry):
        ctype = (self.headers.get("Content-Type") or "").split(";")[0]
        with STORE.cond:
            cur = STORE.objects.get((STORE.key(res), ns, name))
            if cur is None:
                raise not_found(res, name)
            if ctype == "application/json-patch+json":
                new = json_patch(cur, body)
            elif ctype in ("application/merge-patch+json", "application/strategic-merge-patch+json"):
                new = merge_patch(cur, body)
            else:
                raise ApiError(415, "UnsupportedMediaType", "the body of the request was in an unknown format")
            if dry:
                return self.send_json(200, new)
            return self.send_json(200, STORE._put(res, ns, new, "MODIFIED"))

    # -- watch
    def write_chunk(self, data):
        self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
        self.wfile.flush()

    def write_event(self, typ, obj):
        line = json.dumps({"type": typ, "object": obj}).encode() + b"\n"
        if STORE.options.get("splitEvents"):
            half = len(line) // 2
            self.write_chunk(line[:half])
            time.sleep(0.15)
            self.write_chunk(line[half:])
        else:
            self.write_chunk(line)

    def cut(self):
        """Drops the connection the way a load balancer does: no last chunk, no TLS close."""
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def watch(self, res, ns, query):
        reqs = parse_selector(query.get("labelSelector"))
        fields = query.get("fieldSelector")
        end = time.monotonic() + float(query.get("timeoutSeconds") or WATCH_LIMIT_SECONDS)
        bookmarks = query.get("allowWatchBookmarks") in ("true", "1")
        since = query.get("resourceVersion") or ""
        key = STORE.key(res)

        def wanted(k, n, obj):
            return (k == key and (ns == "" or n == ns)
                    and selector_matches(reqs, obj["metadata"].get("labels")) and field_matches(fields, obj))

        def expired(rv):
            return status_body(410, "Expired", "too old resource version: %d (%d)" % (rv, STORE.compacted))

        with STORE.cond:
            seen_signals = len(STORE.signals)
            # From here on the watch gets every later action (see the control "watches").
            STORE.watches_started[res.plural] = STORE.watches_started.get(res.plural, 0) + 1
            if since in ("", "0"):
                pending = [("ADDED", copy.deepcopy(o)) for (k, n, _), o in sorted(STORE.objects.items())
                           if wanted(k, n, o)]
                last = STORE.rv
            elif int(since) < STORE.compacted:
                pending, last = [("ERROR", expired(int(since)))], None
            else:
                pending, last = [], int(since)
            failure = (STORE.options.get("watchErrors") or {}).get(res.plural)
            if failure:
                pending, last = [("ERROR", status_body(int(failure.get("code", 500)), failure.get("reason", ""),
                                                       failure.get("message", "")))], None
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        self.wfile.flush()
        last_write = last_bookmark = time.monotonic()
        try:
            while True:
                for typ, obj in pending:
                    self.write_event(typ, obj)
                    last_write = time.monotonic()
                if last is None:
                    break  # an ERROR event ends the stream
                pending, action = [], None
                with STORE.cond:
                    while True:
                        now = time.monotonic()
                        if last < STORE.compacted:
                            pending, last = [("ERROR", expired(last))], None
                            break
                        for rv, k, n, typ, obj in STORE.events:
                            if rv > last and wanted(k, n, obj):
                                pending.append((typ, obj))
                        last = max(last, STORE.rv)
                        for sig in STORE.signals[seen_signals:]:
                            if sig["resource"] in (None, res.plural):
                                action = action or sig
                        seen_signals = len(STORE.signals)
                        idle = float(STORE.options.get("watchIdleCut") or 0)
                        every = float(STORE.options.get("bookmarkSeconds") or 0) if bookmarks else 0
                        if STORE.closed or now >= end:
                            action = action or {"action": "close"}
                        elif every and now - last_bookmark >= every and not pending:
                            action = action or {"action": "bookmark"}
                        elif idle and now - last_write >= idle and not pending:
                            action = action or {"action": "cut"}
                        if pending or action:
                            break
                        wake = [end, now + 0.5] + ([last_write + idle] if idle else []) + \
                               ([last_bookmark + every] if every else [])
                        STORE.cond.wait(max(0.01, min(wake) - now))
                if action is None:
                    continue
                what = action["action"]
                if what == "bookmark":
                    pending.append(("BOOKMARK", {"kind": res.kind, "apiVersion": res.api_version,
                                                 "metadata": {"resourceVersion": str(last)}}))
                    last_bookmark = time.monotonic()
                elif what == "error":
                    pending.append(("ERROR", action["status"]))
                    last = None
                elif what == "event":
                    pending.append((action["status"]["type"], action["status"]["object"]))
                    if action["status"]["type"] == "ERROR":
                        last = None
                elif what == "cut":
                    for typ, obj in pending:
                        self.write_event(typ, obj)
                    return self.cut()
                else:
                    for typ, obj in pending:
                        self.write_event(typ, obj)
                    break
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            self.close_connection = True
            return
        try:
            self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()
        except OSError:
            pass
        self.close_connection = True

    # -- controls
    def control(self, method, what, query):
        body = self.body()
        if what == "requests" and method == "GET":
            with STORE.cond:
                return self.send_json(200, STORE.requests)
        if what == "requests/clear":
            with STORE.cond:
                STORE.requests = []
            return self.send_json(200, {})
        if what == "connections" and method == "GET":
            # One record per TLS connection: {"id", "user", "auth", "resumed", "requests", "open"}.
            with STORE.cond:
                return self.send_json(200, STORE.connections)
        if what == "options":
            with STORE.cond:
                STORE.options.update(body or {})
                STORE.cond.notify_all()
                return self.send_json(200, STORE.options)
        if what == "close-watches":
            STORE.signal("close")
            return self.send_json(200, {})
        if what == "watches" and method == "GET":
            with STORE.cond:
                return self.send_json(200, STORE.watches_started)
        if what == "watches":
            # Acts on the open watches (of body["resource"], a plural, or all): "close" ends them,
            # "cut" drops their connections, "error" sends body["status"] as an ERROR event,
            # "expire" compacts the history and sends 410 Expired, "event" sends body["event"]
            # ({"type", "object"}: the object as given, however malformed) as the next event.
            action, resource = body["action"], body.get("resource")
            if action == "expire":
                STORE.compact()
                STORE.signal("error", status_body(410, "Expired", "The resourceVersion for the provided watch is "
                                                  "too old."), resource)
            elif action == "error":
                st = body["status"]
                STORE.signal("error", status_body(int(st["code"]), st.get("reason", ""), st.get("message", "")),
                             resource)
            elif action == "event":
                STORE.signal("event", body["event"], resource)
            elif action in ("close", "cut"):
                STORE.signal(action, None, resource)
            else:
                raise ApiError(400, "BadRequest", "unknown watch action %s" % action)
            return self.send_json(200, {})
        if what == "compact":
            STORE.compact()
            return self.send_json(200, {"compacted": STORE.compacted})
        if what == "throttle":
            # The next body["count"] requests (under body["path"], of body["user"]) get 429 with
            # Retry-After: body["retryAfter"].
            with STORE.cond:
                STORE.throttle = {"count": int(body.get("count", 1)), "retryAfter": int(body.get("retryAfter", 1)),
                                  "path": body.get("path", ""), "user": body.get("user", "")}
            return self.send_json(200, {})
        if what == "kubeconfig":
            # A kubeconfig for body["user"] in body["groups"], signed by this server's CA
            # (by another CA with body["foreign"]).
            return self.send_json(200, kubeconfig(self.server.dir, body["user"], self.server.url,
                                                  body.get("groups") or (), bool(body.get("foreign"))),
                                  "text/plain")
        if what == "objects":
            # Stores body["object"] as is (with body["log"] as a pod's log).
            obj = body["object"]
            res = resource_of_kind(obj["kind"], obj["apiVersion"])
            ns = obj.get("metadata", {}).get("namespace", "default") if res.namespaced else ""
            key = (STORE.key(res), ns, obj["metadata"]["name"])
            with STORE.cond:
                event = "MODIFIED" if key in STORE.objects else "ADDED"
                if "log" in body:
                    STORE.logs[(ns, obj["metadata"]["name"])] = body["log"]
                return self.send_json(200, STORE._put(res, ns, obj, event))
        if what == "nodes":
            # A Node as kubeadm registers it: body["name"], body["address"], body["controlPlane"].
            with STORE.cond:
                return self.send_json(200, STORE._kubeadm_node(body["name"], body.get("address", "10.0.0.1"),
                                                               bool(body.get("controlPlane"))))
        if what in ("jobs/complete", "jobs/fail"):
            # Ends the Job (and its pods, whose log becomes body["log"]).
            res = find_resource("batch", "v1", "jobs")
            with STORE.cond:
                cur = STORE.objects.get((STORE.key(res), body["namespace"], body["name"]))
                if cur is None:
                    raise not_found(res, body["name"])
                return self.send_json(200, STORE._finish_job(cur, what == "jobs/complete", body.get("log", "")))
        if what == "status":
            # Merges body["status"] into the status of the object at body["path"].
            group, version, ns, plural, name, _ = parse_resource_path(body["path"])
            res = find_resource(group, version, plural)
            with STORE.cond:
                cur = STORE.objects.get((STORE.key(res), ns, name))
                if cur is None:
                    raise not_found(res, name)
                cur["status"] = merge_patch(cur.get("status") or {}, body["status"])
                return self.send_json(200, STORE._put(res, ns, cur, "MODIFIED"))
        if what == "conflicts":
            with STORE.cond:
                STORE.conflicts[body["path"]] = int(body.get("count", 1))
            return self.send_json(200, {})
        raise ApiError(404, "NotFound", "unknown control %s" % what)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    # A hundred nodes joining at once connect at once: the default backlog of 5 drops
    # their SYNs and the retransmits outlast the clients' timeouts.
    request_queue_size = 1024

    def __init__(self, addr, handler, context, d):
        super().__init__(addr, handler)
        self.context, self.dir = context, d
        self.url = "https://%s:%d" % self.server_address[:2]

    def finish_request(self, request, client_address):
        # The TLS handshake runs in the connection's own thread.
        HANDSHAKE.rejected = False
        try:
            request.settimeout(30)
            tls = self.context.wrap_socket(request, server_side=True)
            tls.settimeout(None)
        except (ssl.SSLError, OSError):
            return
        auth, user, groups = authenticate(tls)
        with STORE.cond:
            conn = {"id": len(STORE.connections) + 1, "user": user, "auth": auth,
                    "resumed": tls.session_reused, "requests": 0, "open": True}
            STORE.connections.append(conn)
        HANDSHAKE.identity, HANDSHAKE.conn = (auth, user, groups), conn
        try:
            self.RequestHandlerClass(tls, client_address, self)
        finally:
            with STORE.cond:
                conn["open"] = False
            try:
                tls.close()
            except OSError:
                pass


def install_file(src, dst, mode):
    with open(src, "rb") as f:
        data = f.read()
    fd = os.open(dst + ".tmp", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, mode)
    with os.fdopen(fd, "wb") as f:
        f.write(data)
    os.chmod(dst + ".tmp", mode)
    os.rename(dst + ".tmp", dst)


def parse_listen(text):
    host, _, port = text.rpartition(":")
    return host or "127.0.0.1", int(port)


def serve(args):
    d = os.path.abspath(args.dir)
    os.makedirs(d, exist_ok=True)
    listens = [parse_listen(x) for x in args.listen] or [("127.0.0.1", args.port)]
    # A given CA (and serving certificate) replaces the server's own.
    for src, name, mode in ((args.ca_cert, "ca.crt", 0o644), (args.ca_key, "ca.key", 0o600),
                            (args.tls_cert, "server.crt", 0o644), (args.tls_key, "server.key", 0o600)):
        if src:
            install_file(src, os.path.join(d, name), mode)
    ensure_ca(d, [h for h, _ in listens])
    for opt in args.option:
        key, _, value = opt.partition("=")
        STORE.options[key] = json.loads(value)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(os.path.join(d, "server.crt"), os.path.join(d, "server.key"))
    ctx.load_verify_locations(os.path.join(d, "ca.crt"))
    ask_for_client_certificates(ctx)
    servers = [Server(addr, Handler, ctx, d) for addr in listens]
    srv = servers[0]
    if args.url:
        for s in servers:
            s.url = args.url
    with open(os.path.join(d, "admin.conf"), "w") as f:
        f.write(kubeconfig(d, "kubernetes-admin", srv.url))
    os.chmod(os.path.join(d, "admin.conf"), 0o600)
    threading.Thread(target=STORE.run_controllers, daemon=True).start()
    for s in servers[1:]:
        threading.Thread(target=s.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True).start()
    tmp = os.path.join(d, "port.tmp")
    with open(tmp, "w") as f:
        f.write(str(srv.server_address[1]))
    os.rename(tmp, os.path.join(d, "port"))
    try:
        srv.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass
    with STORE.cond:
        STORE.closed = True
        STORE.cond.notify_all()


def on_term(*_):
    raise KeyboardInterrupt()


def main():
    p = argparse.ArgumentParser()
    sub = p.add_subparsers(dest="cmd", required=True)
    s = sub.add_parser("serve")
    s.add_argument("--dir", required=True)
    s.add_argument("--port", type=int, default=0)
    s.add_argument("--listen", action="append", default=[], metavar="ADDR:PORT",
                   help="listen there instead of 127.0.0.1:PORT (repeatable)")
    s.add_argument("--url", default="", help="server address written into kubeconfigs")
    s.add_argument("--ca-cert", default="")
    s.add_argument("--ca-key", default="")
    s.add_argument("--tls-cert", default="", help="serving certificate (signed by the CA)")
    s.add_argument("--tls-key", default="")
    s.add_argument("--option", action="append", default=[], metavar="KEY=JSON",
                   help="initial value of an option of /__fake/options (repeatable)")
    u = sub.add_parser("user")
    u.add_argument("--dir", required=True)
    u.add_argument("--name", required=True)
    args = p.parse_args()
    if args.cmd == "serve":
        signal.signal(signal.SIGTERM, on_term)
        serve(args)
    else:
        d = os.path.abspath(args.dir)
        ensure_ca(d)
        port = read(os.path.join(d, "port")).decode().strip() if os.path.exists(os.path.join(d, "port")) else "6443"
        sys.stdout.write(kubeconfig(d, args.name, "https://127.0.0.1:%s" % port))


if __name__ == "__main__":
    main()
