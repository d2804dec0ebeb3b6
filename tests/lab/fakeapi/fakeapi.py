#!/usr/bin/python3
"""In-memory Kubernetes API server for tests.

HTTPS on 127.0.0.1 with a CA of its own; every connection must present a client
certificate signed by that CA (the certificate's CN is the user, its O the groups).

  fakeapi.py serve --dir DIR [--port N]   start; writes DIR/admin.conf and DIR/port
  fakeapi.py user --dir DIR --name USER   print a kubeconfig for USER (signed by DIR's CA)

Besides the API (discovery, CRUD, label selectors, watch, dry run, pod logs, CSR
approval) it answers test controls under /__fake/ (see Handler.control).
"""

import argparse
import base64
import copy
import datetime
import http.server
import json
import os
import signal
import socketserver
import ssl
import subprocess
import sys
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


REGISTRY = [Resource(*r) for r in RESOURCES]


def find_resource(group, version, plural):
    for r in REGISTRY:
        if r.group == group and r.version == version and r.plural == plural:
            return r
    return None


class ApiError(Exception):
    def __init__(self, code, reason, message, name="", res=None):
        super().__init__(message)
        self.code, self.reason, self.message, self.name, self.res = code, reason, message, name, res

    def status(self):
        body = {"kind": "Status", "apiVersion": "v1", "metadata": {}, "status": "Failure",
                "message": self.message, "reason": self.reason, "code": self.code}
        if self.res is not None:
            body["details"] = {"name": self.name, "group": self.res.group, "kind": self.res.plural}
        return body


def not_found(res, name):
    return ApiError(404, "NotFound", '%s "%s" not found' % (qualified(res), name), name, res)


def qualified(res):
    return res.plural if res.group == "" else res.plural + "." + res.group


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
        self.logs = {}          # (ns, pod) -> text
        self.conflicts = {}     # object path -> remaining forced conflicts
        self.options = {"splitEvents": False, "autoCompleteJobs": False, "warnings": False}
        self.requests = []
        self.watch_generation = 0
        self.closed = False
        for ns in ("default", "kube-system", "kube-public"):
            self.put(find_resource("", "v1", "namespaces"), "", {"metadata": {"name": ns}}, "ADDED")

    @staticmethod
    def key(res):
        return res.group + "/" + res.plural

    def put(self, res, ns, obj, event):
        """Stores obj (filling the server-side metadata) and records the event. Caller holds no lock."""
        with self.cond:
            return self._put(res, ns, obj, event)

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
        self.events.append((self.rv, self.key(res), ns, event, copy.deepcopy(obj)))
        self.cond.notify_all()
        return copy.deepcopy(obj)

    def delete(self, res, ns, name):
        with self.cond:
            obj = self.objects.pop((self.key(res), ns, name), None)
            if obj is None:
                raise not_found(res, name)
            self.rv += 1
            obj = copy.deepcopy(obj)
            obj["metadata"]["resourceVersion"] = str(self.rv)
            self.events.append((self.rv, self.key(res), ns, "DELETED", copy.deepcopy(obj)))
            self.cond.notify_all()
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


STORE = Store()


# ---------------------------------------------------------------- certificates

def openssl(*args, **kw):
    subprocess.run(["openssl"] + list(args), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **kw)


def make_cert(d, name, subject, ext):
    extfile = os.path.join(d, name + ".ext")
    with open(extfile, "w") as f:
        f.write(ext)
    openssl("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", os.path.join(d, name + ".key"), "-out", os.path.join(d, name + ".csr"), "-subj", subject)
    openssl("x509", "-req", "-in", os.path.join(d, name + ".csr"), "-CA", os.path.join(d, "ca.crt"),
            "-CAkey", os.path.join(d, "ca.key"), "-CAcreateserial", "-days", "3650", "-sha256",
            "-out", os.path.join(d, name + ".crt"), "-extfile", extfile)


def ensure_ca(d):
    if os.path.exists(os.path.join(d, "ca.crt")):
        return
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", os.path.join(d, "ca.key"), "-out", os.path.join(d, "ca.crt"), "-days", "3650",
            "-subj", "/CN=fakeapi-ca")
    make_cert(d, "server", "/CN=fakeapi",
              "subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def b64(path):
    return base64.b64encode(read(path)).decode()


def kubeconfig(d, user, server):
    """A kubeconfig for `user` (certificate made on first use), in the form kubeadm writes it."""
    name = "user-" + "".join(c if c.isalnum() or c in "-_." else "_" for c in user)
    if not os.path.exists(os.path.join(d, name + ".crt")):
        subject = "/CN=" + user
        if user == "kubernetes-admin":
            subject = "/O=system:masters/CN=" + user
        make_cert(d, name, subject, "extendedKeyUsage=clientAuth\n")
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


# ---------------------------------------------------------------- HTTP

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "fakeapi"

    def log_message(self, fmt, *args):
        pass

    # -- helpers
    def user(self):
        cert = self.connection.getpeercert() or {}
        cn, groups = "", []
        for rdn in cert.get("subject", ()):
            for k, v in rdn:
                if k == "commonName":
                    cn = v
                elif k == "organizationName":
                    groups.append(v)
        return cn, groups

    def send_json(self, code, body, content_type="application/json"):
        data = json.dumps(body).encode() if not isinstance(body, (bytes, str)) else (
            body.encode() if isinstance(body, str) else body)
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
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
        user, _ = self.user()
        if not url.path.startswith("/__fake/requests"):
            with STORE.cond:
                STORE.requests.append({"method": method, "path": url.path, "query": query, "user": user})
        try:
            if url.path.startswith("/__fake/"):
                return self.control(method, url.path[len("/__fake/"):], query)
            return self.api(method, url.path, query)
        except ApiError as e:
            self.send_json(e.code, e.status())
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

    # -- discovery
    def discovery(self, path):
        host = "127.0.0.1:%d" % self.server.server_address[1]
        if path == "/version":
            return {"major": "1", "minor": "32", "gitVersion": "v1.32.0", "platform": "linux/amd64"}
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
        parts = path.strip("/").split("/")
        if parts[0] == "api" and len(parts) >= 3:
            group, version, rest = "", parts[1], parts[2:]
        elif parts[0] == "apis" and len(parts) >= 4:
            group, version, rest = parts[1], parts[2], parts[3:]
        else:
            raise ApiError(404, "NotFound", "the server could not find the requested resource")
        ns = ""
        if rest[0] == "namespaces" and len(rest) >= 3:
            ns, rest = rest[1], rest[2:]
        res = find_resource(group, version, rest[0])
        if res is None or (ns and not res.namespaced):
            raise ApiError(404, "NotFound", "the server could not find the requested resource")
        name = rest[1] if len(rest) > 1 else ""
        sub = rest[2] if len(rest) > 2 else ""
        if sub and sub not in res.subs:
            raise ApiError(404, "NotFound", "the server could not find the requested resource")
        dry = query.get("dryRun") == "All"
        if not name:
            if method == "GET" and query.get("watch") in ("true", "1"):
                return self.watch(res, ns, query)
            if method == "GET":
                items, rv = STORE.list(res, ns, query.get("labelSelector"), query.get("fieldSelector"))
                return self.send_json(200, {"kind": res.kind + "List", "apiVersion": res.api_version,
                                            "metadata": {"resourceVersion": str(rv)}, "items": items})
            if method == "POST":
                return self.create(res, ns, self.body(), dry)
            if method == "DELETE":
                items, _ = STORE.list(res, ns, query.get("labelSelector"), query.get("fieldSelector"))
                if not dry:
                    for o in items:
                        STORE.delete(res, o["metadata"].get("namespace", ""), o["metadata"]["name"])
                return self.send_json(200, {"kind": "Status", "apiVersion": "v1", "metadata": {},
                                            "status": "Success"})
            raise ApiError(405, "MethodNotAllowed", "the server does not allow this method on the requested resource")
        if method == "GET" and sub == "log":
            STORE.get(res, ns, name)
            return self.send_json(200, STORE.logs.get((ns, name), ""), "text/plain")
        if method == "GET":
            return self.send_json(200, STORE.get(res, ns, name))
        if method == "PUT":
            return self.update(res, ns, name, sub, self.body(), dry)
        if method == "PATCH":
            return self.patch(res, ns, name, self.body(), dry)
        if method == "DELETE":
            if dry:
                return self.send_json(200, STORE.get(res, ns, name))
            return self.send_json(200, STORE.delete(res, ns, name))
        raise ApiError(405, "MethodNotAllowed", "the server does not allow this method on the requested resource")

    def create(self, res, ns, obj, dry):
        if not isinstance(obj, dict):
            raise ApiError(400, "BadRequest", "the body of the request was in an unknown format")
        meta = obj.setdefault("metadata", {})
        if obj.get("kind") not in (None, "", res.kind):
            raise ApiError(400, "BadRequest", "the kind %s does not match the resource %s" % (obj.get("kind"),
                                                                                           res.plural))
        if not meta.get("name") and meta.get("generateName"):
            meta["name"] = meta["generateName"] + uuid.uuid4().hex[:5]
        name = meta.get("name", "")
        if not name:
            raise ApiError(422, "Invalid", "%s.%s \"\" is invalid: metadata.name: Required value: name or "
                           "generateName is required" % (res.kind, res.group or "core"), "", res)
        if res.namespaced:
            if not ns:
                ns = meta.get("namespace") or "default"
            if meta.get("namespace") not in (None, "", ns):
                raise ApiError(400, "BadRequest", "the namespace of the provided object does not match the "
                               "namespace sent on the request")
        for f in ("resourceVersion", "uid"):
            meta.pop(f, None)
        with STORE.cond:
            if (STORE.key(res), ns, name) in STORE.objects:
                raise ApiError(409, "AlreadyExists", '%s "%s" already exists' % (qualified(res), name), name, res)
            if res.kind == "Pod":
                obj.setdefault("status", {}).setdefault("phase", "Pending")
            if res.kind == "Job" and STORE.options.get("autoCompleteJobs"):
                obj["status"] = {"succeeded": 1, "conditions": [
                    {"type": "Complete", "status": "True", "lastTransitionTime": now_text()}]}
            if dry:
                out = copy.deepcopy(obj)
                out.update({"apiVersion": res.api_version, "kind": res.kind})
                out["metadata"].update({"uid": str(uuid.uuid4()), "creationTimestamp": now_text()})
                if res.namespaced:
                    out["metadata"]["namespace"] = ns
                return self.send_json(201, out)
            return self.send_json(201, STORE._put(res, ns, obj, "ADDED"))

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
            forced = STORE.conflicts.get(path, 0)
            rv = obj.get("metadata", {}).get("resourceVersion")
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

    def write_chunk(self, data):
        self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
        self.wfile.flush()

    def watch(self, res, ns, query):
        reqs = parse_selector(query.get("labelSelector"))
        fields = query.get("fieldSelector")
        timeout = int(query.get("timeoutSeconds") or WATCH_LIMIT_SECONDS)
        end = time.monotonic() + timeout
        since = query.get("resourceVersion") or "0"
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        self.wfile.flush()
        key = STORE.key(res)

        def wanted(k, n, obj):
            return (k == key and (ns == "" or n == ns)
                    and selector_matches(reqs, obj["metadata"].get("labels")) and field_matches(fields, obj))

        with STORE.cond:
            generation = STORE.watch_generation
            if since == "0":
                pending = [("ADDED", copy.deepcopy(o)) for (k, n, _), o in sorted(STORE.objects.items())
                           if wanted(k, n, o)]
                last = STORE.rv
            else:
                last = int(since)
                pending = []
        try:
            while True:
                for typ, obj in pending:
                    line = json.dumps({"type": typ, "object": obj}).encode() + b"\n"
                    if STORE.options.get("splitEvents"):
                        half = len(line) // 2
                        self.write_chunk(line[:half])
                        time.sleep(0.15)
                        self.write_chunk(line[half:])
                    else:
                        self.write_chunk(line)
                pending = []
                with STORE.cond:
                    while True:
                        if STORE.closed or STORE.watch_generation != generation:
                            raise StopIteration
                        fresh = [e for e in STORE.events if e[0] > last]
                        if fresh:
                            break
                        left = end - time.monotonic()
                        if left <= 0:
                            raise StopIteration
                        STORE.cond.wait(min(left, 0.5))
                    for rv, k, n, typ, obj in fresh:
                        last = rv
                        if wanted(k, n, obj):
                            pending.append((typ, obj))
        except StopIteration:
            pass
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
        if what == "options":
            STORE.options.update(body or {})
            return self.send_json(200, STORE.options)
        if what == "close-watches":
            with STORE.cond:
                STORE.watch_generation += 1
                STORE.cond.notify_all()
            return self.send_json(200, {})
        if what == "kubeconfig":
            # A kubeconfig for body["user"], signed by this server's CA.
            return self.send_json(200, kubeconfig(self.server.dir, body["user"], self.server.url), "text/plain")
        if what == "objects":
            # Stores body["object"] as is (with body["log"] as a pod's log).
            obj = body["object"]
            gv = obj["apiVersion"].split("/")
            res = find_resource("" if len(gv) == 1 else gv[0], gv[-1],
                                next(r.plural for r in REGISTRY if r.kind == obj["kind"]
                                     and r.api_version == obj["apiVersion"]))
            ns = obj.get("metadata", {}).get("namespace", "default") if res.namespaced else ""
            key = (STORE.key(res), ns, obj["metadata"]["name"])
            with STORE.cond:
                event = "MODIFIED" if key in STORE.objects else "ADDED"
                if "log" in body:
                    STORE.logs[(ns, obj["metadata"]["name"])] = body["log"]
                return self.send_json(200, STORE._put(res, ns, obj, event))
        if what in ("jobs/complete", "jobs/fail"):
            res = find_resource("batch", "v1", "jobs")
            with STORE.cond:
                cur = STORE.objects.get((STORE.key(res), body["namespace"], body["name"]))
                if cur is None:
                    raise not_found(res, body["name"])
                if what == "jobs/complete":
                    cur["status"] = {"succeeded": 1, "conditions": [
                        {"type": "Complete", "status": "True", "lastTransitionTime": now_text()}]}
                else:
                    cur["status"] = {"failed": 1, "conditions": [
                        {"type": "Failed", "status": "True", "reason": "BackoffLimitExceeded",
                         "lastTransitionTime": now_text()}]}
                return self.send_json(200, STORE._put(res, body["namespace"], cur, "MODIFIED"))
        if what == "status":
            # Merges body["status"] into the status of the object at body["path"].
            parts = body["path"].strip("/").split("/")
            group, version, rest = ("", parts[1], parts[2:]) if parts[0] == "api" else (parts[1], parts[2],
                                                                                          parts[3:])
            ns = ""
            if rest[0] == "namespaces" and len(rest) >= 3:
                ns, rest = rest[1], rest[2:]
            res = find_resource(group, version, rest[0])
            with STORE.cond:
                cur = STORE.objects.get((STORE.key(res), ns, rest[1]))
                if cur is None:
                    raise not_found(res, rest[1])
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

    def __init__(self, addr, handler, context, d):
        super().__init__(addr, handler)
        self.context, self.dir = context, d
        self.url = "https://127.0.0.1:%d" % self.server_address[1]

    def finish_request(self, request, client_address):
        # The TLS handshake runs in the request's own thread; a client without a
        # certificate of our CA fails it and gets nothing.
        try:
            request.settimeout(30)
            tls = self.context.wrap_socket(request, server_side=True)
            tls.settimeout(None)
        except (ssl.SSLError, OSError):
            return
        try:
            self.RequestHandlerClass(tls, client_address, self)
        finally:
            try:
                tls.close()
            except OSError:
                pass


def serve(args):
    d = os.path.abspath(args.dir)
    os.makedirs(d, exist_ok=True)
    ensure_ca(d)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(os.path.join(d, "server.crt"), os.path.join(d, "server.key"))
    ctx.load_verify_locations(os.path.join(d, "ca.crt"))
    ctx.verify_mode = ssl.CERT_REQUIRED
    srv = Server(("127.0.0.1", args.port), Handler, ctx, d)
    with open(os.path.join(d, "admin.conf"), "w") as f:
        f.write(kubeconfig(d, "kubernetes-admin", srv.url))
    os.chmod(os.path.join(d, "admin.conf"), 0o600)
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
