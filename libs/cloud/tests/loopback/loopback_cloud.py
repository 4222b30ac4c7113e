#!/usr/bin/env python3
"""A small stand-in for Murvale's cloud service and download server, for tests only.

It listens on 127.0.0.1 on a free port, prints {"port": N} as its first line on standard output,
keeps everything in memory and ends when its standard input is closed (so a test that dies never
leaves it behind). Besides every /v1/ endpoint and the /manifest/ files of the update feed it has
a control path under /__test/ through which tests set up accounts, read the requests it received
and inject faults (status codes, delays, dropped connections, malformed or oversized bodies).
"""

import argparse
import base64
import binascii
import datetime
import json
import os
import re
import secrets
import socket
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

MAX_PUSH_CHANGES = 500
MAX_PULL_LIMIT = 1000
MAX_REQUEST_BODY = 64 * 1024 * 1024
U32 = 2**32 - 1
U64 = 2**64 - 1


class ApiError(Exception):
    def __init__(self, status, code, message, details=None, headers=None):
        super().__init__(message)
        self.status = status
        self.code = code
        self.message = message
        self.details = details
        self.headers = headers or {}


def now_text():
    return datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.%f")[:-3] + "Z"


def new_id(prefix):
    return prefix + "_" + secrets.token_hex(8)


def strict_json(text):
    def pairs(items):
        seen = {}
        for key, value in items:
            if key in seen:
                raise ValueError("repeated key " + key)
            seen[key] = value
        return seen

    def no_constant(name):
        raise ValueError("not JSON: " + name)

    return json.loads(text, object_pairs_hook=pairs, parse_constant=no_constant)


def canonical_b64(value):
    if not isinstance(value, str):
        return None
    try:
        raw = base64.b64decode(value.encode("ascii"), validate=True)
    except (binascii.Error, UnicodeEncodeError, ValueError):
        return None
    if base64.b64encode(raw).decode("ascii") != value:
        return None
    return raw


def bad_request(message="请求格式不正确"):
    return ApiError(400, "invalid_request", message)


def need(obj, key, kind):
    if not isinstance(obj, dict) or key not in obj:
        raise bad_request("缺少字段 " + key)
    value = obj[key]
    if kind == "str" and not isinstance(value, str):
        raise bad_request("字段 " + key + " 应为字符串")
    if kind == "bool" and not isinstance(value, bool):
        raise bad_request("字段 " + key + " 应为布尔值")
    if kind in ("u32", "u64"):
        limit = U32 if kind == "u32" else U64
        if isinstance(value, bool) or not isinstance(value, int) or value < 0 or value > limit:
            raise bad_request("字段 " + key + " 应为非负整数")
    return value


class Cloud:
    """All state of the service; every method runs under the server's one lock."""

    def __init__(self, device_limit=10, quota_bytes=256 * 1024 * 1024):
        self.device_limit = device_limit
        self.quota_bytes = quota_bytes
        self.accounts = {}  # id -> account
        self.by_email = {}  # lower-case e-mail -> id
        self.codes = {}  # lower-case e-mail -> code
        self.tokens = {}  # token -> {"account": id, "device": id or None}
        self.devices = {}  # id -> device
        self.spaces = {}  # id -> space

    # --- accounts and sessions ------------------------------------------------------------

    def create_account(self, email, password=None):
        key = email.strip().lower()
        if key in self.by_email:
            account = self.accounts[self.by_email[key]]
            if password is not None:
                account["password"] = password
            return account
        account = {"id": new_id("acc"), "email": email.strip(), "password": password, "envelope": None,
                   "createdAt": now_text()}
        self.accounts[account["id"]] = account
        self.by_email[key] = account["id"]
        return account

    def session(self, headers):
        value = headers.get("Authorization") or ""
        if not value.startswith("Bearer "):
            raise ApiError(401, "unauthorized", "登录已失效，请重新登录")
        session = self.tokens.get(value[len("Bearer "):])
        if session is None or session["account"] not in self.accounts:
            raise ApiError(401, "unauthorized", "登录已失效，请重新登录")
        return session

    def login(self, account, is_new):
        token = "tok_" + secrets.token_hex(24)
        self.tokens[token] = {"account": account["id"], "device": None}
        return {"token": token, "me": self.me(self.tokens[token]), "isNewAccount": is_new}

    def me(self, session):
        account = self.accounts[session["account"]]
        device = self.devices.get(session["device"]) if session["device"] else None
        used = sum(space_bytes(s) for s in self.spaces.values() if s["account"] == account["id"])
        return {
            "id": account["id"],
            "email": account["email"],
            "storageUsedBytes": used,
            "hasPassword": account["password"] is not None,
            "hasKeyEnvelope": account["envelope"] is not None,
            "sessionDeviceId": device["id"] if device and not device["removedAt"] else None,
        }

    def revoke(self, account_id):
        for token in [t for t, s in self.tokens.items() if s["account"] == account_id]:
            del self.tokens[token]

    def delete_account(self, account_id):
        account = self.accounts.pop(account_id)
        self.by_email.pop(account["email"].lower(), None)
        self.revoke(account_id)
        for did in [d for d, dev in self.devices.items() if dev["account"] == account_id]:
            del self.devices[did]
        for sid in [s for s, sp in self.spaces.items() if sp["account"] == account_id]:
            del self.spaces[sid]

    # --- devices and spaces ---------------------------------------------------------------

    def device_view(self, device, session):
        return {
            "id": device["id"],
            "platform": device["platform"],
            "nameCiphertext": device["nameCiphertext"],
            "createdAt": device["createdAt"],
            "lastSyncAt": device["lastSyncAt"],
            "removedAt": device["removedAt"],
            "current": device["id"] == session["device"],
        }

    def own_device(self, session, device_id):
        device = self.devices.get(device_id)
        if device is None or device["account"] != session["account"]:
            raise ApiError(404, "not_found", "找不到该设备")
        return device

    def own_space(self, session, space_id):
        space = self.spaces.get(space_id)
        if space is None or space["account"] != session["account"]:
            raise ApiError(404, "not_found", "找不到该同步空间")
        return space


def space_bytes(space):
    return sum(len(r["bytes"]) for r in space["records"].values() if not r["deleted"])


def space_view(space):
    return {
        "id": space["id"],
        "kind": space["kind"],
        "deviceId": space["deviceId"],
        "seq": space["seq"],
        "recordCount": sum(1 for r in space["records"].values() if not r["deleted"]),
        "bytes": space_bytes(space),
        "updatedAt": space["updatedAt"],
    }


def record_view(record):
    return {
        "recordId": record["recordId"],
        "rev": record["rev"],
        "seq": record["seq"],
        "ciphertext": record["ciphertext"],
        "deleted": record["deleted"],
        "updatedAt": record["updatedAt"],
    }


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, cloud):
        super().__init__(address, Handler)
        self.cloud = cloud
        self.lock = threading.Lock()
        self.faults = []
        self.requests = []
        self.files = {}
        # Record ids that pushes leave out of their replies (and do not apply).
        self.withheld = set()

    def reset(self):
        self.cloud = Cloud()
        self.faults = []
        self.requests = []
        self.files = {}
        self.withheld = set()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "loopback-cloud"
    sys_version = ""

    def log_message(self, fmt, *args):
        pass

    # --- plumbing ---------------------------------------------------------------------------

    def do_GET(self):
        self.serve("GET")

    def do_POST(self):
        self.serve("POST")

    def do_PUT(self):
        self.serve("PUT")

    def do_PATCH(self):
        self.serve("PATCH")

    def do_DELETE(self):
        self.serve("DELETE")

    def read_body(self):
        length = self.headers.get("Content-Length")
        if length is None:
            return b""
        n = int(length)
        if n < 0 or n > MAX_REQUEST_BODY:
            raise ApiError(413, "payload_too_large", "请求过大")
        return self.rfile.read(n)

    def send_bytes(self, status, body, content_type="application/json", headers=None, length=None):
        self.send_response_only(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body) if length is None else length))
        for name, value in (headers or {}).items():
            if isinstance(value, list):
                for v in value:
                    self.send_header(name, v)
            else:
                self.send_header(name, value)
        self.end_headers()
        if status != 204 and self.command != "HEAD":
            view = memoryview(body)
            for start in range(0, len(view), 1 << 20):
                self.wfile.write(view[start:start + (1 << 20)])
        self.wfile.flush()

    def send_json(self, status, value, headers=None):
        if status == 204:
            self.send_bytes(204, b"", headers=headers)
            return
        self.send_bytes(status, json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode("utf-8"),
                        headers=headers)

    def send_error_envelope(self, e):
        error = {"code": e.code, "message": e.message}
        if e.details is not None:
            error["details"] = e.details
        self.send_json(e.status, {"error": error}, headers=e.headers)

    def serve(self, method):
        try:
            body = self.read_body()
        except ApiError as e:
            self.close_connection = True
            self.send_error_envelope(e)
            return
        except (ValueError, OSError):
            self.close_connection = True
            return
        parsed = urllib.parse.urlsplit(self.path)
        path = parsed.path
        srv = self.server
        if not path.startswith("/__test/"):
            with srv.lock:
                srv.requests.append({
                    "method": method,
                    "path": self.path,
                    "headers": [[k, v] for k, v in self.headers.items()],
                    "body": body.decode("utf-8", "replace"),
                })
                fault = self.take_fault(method, path)
            if fault is not None and self.apply_fault(fault):
                return
        try:
            if path.startswith("/__test/"):
                status, value, headers = self.control(method, path, parsed.query, body)
            elif path.startswith("/manifest/"):
                with srv.lock:
                    content = srv.files.get(path)
                if content is None:
                    self.send_json(404, {"error": {"code": "not_found", "message": "not found"}})
                else:
                    kind = "text/plain" if path.endswith(".sig") else "application/json"
                    self.send_bytes(200, content, content_type=kind)
                return
            else:
                with srv.lock:
                    status, value, headers = self.api(method, path, parsed.query, body)
        except ApiError as e:
            self.send_error_envelope(e)
            return
        self.send_json(status, value, headers)

    def take_fault(self, method, path):
        for rule in self.server.faults:
            if rule.get("method") and rule["method"] != method:
                continue
            want = rule.get("path")
            if want:
                if want.endswith("*"):
                    if not path.startswith(want[:-1]):
                        continue
                elif path != want:
                    continue
            if rule.get("times", 1) <= 0:
                continue
            rule["times"] = rule.get("times", 1) - 1
            return rule
        return None

    def apply_fault(self, rule):
        """Answers from the rule; False when the request goes on to the service after it."""
        if rule.get("delay_ms"):
            time.sleep(rule["delay_ms"] / 1000.0)
        if rule.get("drop"):
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return True
        if "status" not in rule:
            return False
        if "body_b64" in rule:
            body = base64.b64decode(rule["body_b64"])
        else:
            body = rule.get("body", "").encode("utf-8")
        if rule.get("pad_to"):
            body = body + b" " * (rule["pad_to"] - len(body))
        headers = rule.get("headers", {})
        kind = rule.get("content_type", "application/json")
        stall = rule.get("stall_body_ms")
        if stall:
            # Headers and the first half of the body, then silence.
            self.send_response_only(rule["status"])
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            time.sleep(stall / 1000.0)
            self.close_connection = True
            return True
        self.send_bytes(rule["status"], body, content_type=kind, headers=headers)
        return True

    # --- control path -----------------------------------------------------------------------

    def control(self, method, path, query, body):
        srv = self.server
        args = strict_json(body) if body else {}
        q = urllib.parse.parse_qs(query)
        with srv.lock:
            cloud = srv.cloud
            if path == "/__test/reset" and method == "POST":
                srv.reset()
                return 200, {}, None
            if path == "/__test/faults" and method == "POST":
                srv.faults.extend(args["rules"])
                return 200, {}, None
            if path == "/__test/faults" and method == "DELETE":
                srv.faults = []
                return 200, {}, None
            if path == "/__test/withhold" and method == "POST":
                srv.withheld = set(args["recordIds"])
                return 200, {}, None
            if path == "/__test/withhold" and method == "DELETE":
                srv.withheld = set()
                return 200, {}, None
            if path == "/__test/requests" and method == "GET":
                return 200, {"requests": srv.requests}, None
            if path == "/__test/requests" and method == "DELETE":
                srv.requests = []
                return 200, {}, None
            if path == "/__test/code" and method == "GET":
                email = q.get("email", [""])[0].strip().lower()
                return 200, {"code": cloud.codes.get(email)}, None
            if path == "/__test/accounts" and method == "POST":
                account = cloud.create_account(args["email"], args.get("password"))
                return 200, {"id": account["id"]}, None
            if path == "/__test/revoke" and method == "POST":
                cloud.revoke(cloud.by_email[args["email"].lower()])
                return 200, {}, None
            if path == "/__test/settings" and method == "POST":
                cloud.device_limit = args.get("deviceLimit", cloud.device_limit)
                cloud.quota_bytes = args.get("quotaBytes", cloud.quota_bytes)
                return 200, {}, None
            if path == "/__test/snapshot" and method == "POST":
                space = cloud.spaces[args["spaceId"]]
                live = [r for r in space["records"].values() if not r["deleted"]]
                snap = {
                    "id": new_id("snap"),
                    "day": args["day"],
                    "seq": space["seq"],
                    "recordCount": len(live),
                    "bytes": sum(len(r["bytes"]) for r in live),
                    "createdAt": now_text(),
                    "records": [{"recordId": r["recordId"], "rev": r["rev"], "ciphertext": r["ciphertext"]}
                                for r in sorted(live, key=lambda r: r["recordId"])],
                }
                space["snapshots"].append(snap)
                return 200, {"id": snap["id"]}, None
            if path == "/__test/copy-records" and method == "POST":
                # Moves sealed bodies to another space unchanged, as a broken service might.
                source = cloud.spaces[args["from"]]
                target = cloud.spaces[args["to"]]
                for r in source["records"].values():
                    target["seq"] += 1
                    copy = dict(r)
                    copy["seq"] = target["seq"]
                    target["records"][r["recordId"]] = copy
                return 200, {}, None
            if path == "/__test/files" and method == "PUT":
                srv.files[args["path"]] = base64.b64decode(args["base64"])
                return 200, {}, None
            if path == "/__test/files" and method == "DELETE":
                srv.files.pop(args["path"], None)
                return 200, {}, None
            if path == "/__test/state" and method == "GET":
                return 200, {
                    "accounts": [{"id": a["id"], "email": a["email"], "envelope": a["envelope"]}
                                 for a in cloud.accounts.values()],
                    "devices": [dict(d) for d in cloud.devices.values()],
                    "spaces": [space_view(s) for s in cloud.spaces.values()],
                    "tokens": len(cloud.tokens),
                }, None
        raise ApiError(404, "not_found", "no such control path")

    # --- the service ------------------------------------------------------------------------

    def json_body(self, body):
        if not body:
            raise bad_request()
        try:
            value = strict_json(body.decode("utf-8"))
        except (ValueError, UnicodeDecodeError):
            raise bad_request()
        if not isinstance(value, dict):
            raise bad_request()
        return value

    def api(self, method, path, query, body):
        cloud = self.server.cloud
        segments = [urllib.parse.unquote(s) for s in path.split("/")[1:]]
        if not segments or segments[0] != "v1":
            raise ApiError(404, "not_found", "没有这个接口")
        route = segments[1:]
        headers = self.headers

        if route == ["auth", "email", "start"] and method == "POST":
            email = need(self.json_body(body), "email", "str").strip()
            if "@" not in email:
                raise ApiError(400, "invalid_email", "邮箱地址格式不正确")
            cloud.codes[email.lower()] = "%06d" % secrets.randbelow(1000000)
            return 204, None, None
        if route == ["auth", "email", "verify"] and method == "POST":
            args = self.json_body(body)
            email = need(args, "email", "str").strip()
            code = need(args, "code", "str")
            expected = cloud.codes.get(email.lower())
            if expected is None or not secrets.compare_digest(expected, code):
                raise ApiError(401, "unauthorized", "验证码不正确或已过期")
            del cloud.codes[email.lower()]
            is_new = email.lower() not in cloud.by_email
            return 200, cloud.login(cloud.create_account(email), is_new), None
        if route == ["auth", "password", "login"] and method == "POST":
            args = self.json_body(body)
            email = need(args, "email", "str").strip()
            password = need(args, "password", "str")
            account_id = cloud.by_email.get(email.lower())
            account = cloud.accounts.get(account_id) if account_id else None
            if account is None or account["password"] is None or not secrets.compare_digest(
                    account["password"].encode("utf-8"), password.encode("utf-8")):
                raise ApiError(401, "unauthorized", "邮箱或密码不正确")
            return 200, cloud.login(account, False), None

        session = cloud.session(headers)
        account = cloud.accounts[session["account"]]

        if route == ["auth", "logout"] and method == "POST":
            token = headers.get("Authorization")[len("Bearer "):]
            cloud.tokens.pop(token, None)
            return 204, None, None
        if route == ["me"] and method == "GET":
            return 200, cloud.me(session), None
        if route == ["me"] and method == "DELETE":
            confirm = need(self.json_body(body), "confirmEmail", "str")
            if confirm.strip().lower() != account["email"].lower():
                raise ApiError(400, "confirm_mismatch", "输入的邮箱与账户不一致")
            cloud.delete_account(account["id"])
            return 204, None, None

        if route == ["keys"] and method == "GET":
            if account["envelope"] is None:
                raise ApiError(404, "not_found", "这个账户还没有开通加密")
            return 200, account["envelope"], None
        if route == ["keys"] and method == "PUT":
            return self.put_keys(account, self.json_body(body))

        if route == ["devices"] and method == "GET":
            devices = [d for d in cloud.devices.values() if d["account"] == account["id"]]
            return 200, {"devices": [cloud.device_view(d, session) for d in devices]}, None
        if route == ["devices"] and method == "POST":
            return self.register_device(session, account, self.json_body(body))
        if len(route) == 3 and route[0] == "devices" and route[2] == "attach" and method == "POST":
            return self.attach_device(session, route[1], self.json_body(body))
        if len(route) == 2 and route[0] == "devices" and method == "PATCH":
            device = cloud.own_device(session, route[1])
            if device["removedAt"]:
                raise ApiError(403, "forbidden", "该设备已从账户移除")
            name = need(self.json_body(body), "nameCiphertext", "str")
            if canonical_b64(name) is None:
                raise bad_request("设备名格式不正确")
            device["nameCiphertext"] = name
            return 200, cloud.device_view(device, session), None
        if len(route) == 2 and route[0] == "devices" and method == "DELETE":
            device = cloud.own_device(session, route[1])
            if not device["removedAt"]:
                device["removedAt"] = now_text()
            for s in cloud.tokens.values():
                if s["device"] == device["id"]:
                    s["device"] = None
            return 204, None, None

        if route == ["spaces"] and method == "GET":
            spaces = [space_view(s) for s in cloud.spaces.values() if s["account"] == account["id"]]
            return 200, {"spaces": spaces}, None
        if len(route) == 2 and route[0] == "spaces" and method == "DELETE":
            space = cloud.own_space(session, route[1])
            del cloud.spaces[space["id"]]
            return 204, None, None
        if len(route) == 3 and route[0] == "spaces" and route[2] == "records" and method == "GET":
            return self.pull(cloud.own_space(session, route[1]), query)
        if len(route) == 3 and route[0] == "spaces" and route[2] == "records" and method == "POST":
            return self.push(account, cloud.own_space(session, route[1]), self.json_body(body))
        if len(route) == 3 and route[0] == "spaces" and route[2] == "trash" and method == "GET":
            space = cloud.own_space(session, route[1])
            return 200, {"records": list(reversed(space["trash"]))}, None
        if len(route) == 3 and route[0] == "spaces" and route[2] == "snapshots" and method == "GET":
            space = cloud.own_space(session, route[1])
            metas = [{k: v for k, v in s.items() if k != "records"} for s in space["snapshots"]]
            return 200, {"snapshots": list(reversed(metas))}, None
        if len(route) == 4 and route[0] == "spaces" and route[2] == "snapshots" and method == "GET":
            space = cloud.own_space(session, route[1])
            for s in space["snapshots"]:
                if s["id"] == route[3]:
                    meta = {k: v for k, v in s.items() if k != "records"}
                    return 200, {"snapshot": meta, "records": s["records"]}, None
            raise ApiError(404, "not_found", "找不到该版本")
        raise ApiError(404, "not_found", "没有这个接口")

    def put_keys(self, account, args):
        expected = need(args, "expectedVersion", "u64")
        kdf = need(args, "kdf", "obj")
        if not isinstance(kdf, dict):
            raise bad_request()
        alg = need(kdf, "alg", "str")
        memory = need(kdf, "memoryKiB", "u32")
        iterations = need(kdf, "iterations", "u32")
        parallelism = need(kdf, "parallelism", "u32")
        salt = need(kdf, "salt", "str")
        pw = need(args, "passwordWrapped", "str")
        rec = need(args, "recoveryWrapped", "str")
        if canonical_b64(salt) is None or canonical_b64(pw) is None or canonical_b64(rec) is None:
            raise bad_request("密钥数据格式不正确")
        current = account["envelope"]
        version = current["version"] if current else 0
        if expected != version:
            raise ApiError(409, "conflict", "加密设置已在其他设备上改变，请重新操作",
                           details={"currentVersion": version})
        account["envelope"] = {
            "version": version + 1,
            "kdf": {"alg": alg, "memoryKiB": memory, "iterations": iterations, "parallelism": parallelism,
                    "salt": salt},
            "passwordWrapped": pw,
            "recoveryWrapped": rec,
            "updatedAt": now_text(),
        }
        return 200, account["envelope"], None

    def register_device(self, session, account, args):
        cloud = self.server.cloud
        platform = need(args, "platform", "str")
        name = need(args, "nameCiphertext", "str")
        install_hash = need(args, "installIdHash", "str")
        if canonical_b64(name) is None or not re.fullmatch(r"[0-9a-f]{64}", install_hash):
            raise bad_request("设备信息格式不正确")
        active = [d for d in cloud.devices.values() if d["account"] == account["id"] and not d["removedAt"]]
        if len(active) >= cloud.device_limit:
            raise ApiError(409, "device_limit_reached", "设备数量已达上限", details={"limit": cloud.device_limit})
        device = {"id": new_id("dev"), "account": account["id"], "platform": platform, "nameCiphertext": name,
                  "installIdHash": install_hash, "createdAt": now_text(), "lastSyncAt": None, "removedAt": None}
        cloud.devices[device["id"]] = device
        space = {"id": new_id("spc"), "account": account["id"], "kind": "device", "deviceId": device["id"],
                 "seq": 0, "records": {}, "trash": [], "snapshots": [], "updatedAt": now_text()}
        cloud.spaces[space["id"]] = space
        session["device"] = device["id"]
        return 200, {"device": cloud.device_view(device, session), "space": space_view(space),
                     "me": cloud.me(session)}, None

    def attach_device(self, session, device_id, args):
        cloud = self.server.cloud
        install_hash = need(args, "installIdHash", "str")
        takeover = args.get("takeover", False)
        if not isinstance(takeover, bool) or not re.fullmatch(r"[0-9a-f]{64}", install_hash):
            raise bad_request()
        device = cloud.own_device(session, device_id)
        if device["removedAt"]:
            raise ApiError(403, "forbidden", "该设备已从账户移除")
        if device["installIdHash"] != install_hash and not takeover:
            raise ApiError(409, "device_in_use", "该设备属于另一台电脑")
        device["installIdHash"] = install_hash
        session["device"] = device["id"]
        return 200, cloud.device_view(device, session), None

    def pull(self, space, query):
        q = urllib.parse.parse_qs(query)
        try:
            since = int(q["since"][0])
            limit = int(q["limit"][0])
        except (KeyError, ValueError, IndexError):
            raise bad_request("缺少 since 或 limit")
        if since < 0 or since > U64 or limit < 1 or limit > MAX_PULL_LIMIT:
            raise bad_request("since 或 limit 超出范围")
        changed = sorted((r for r in space["records"].values() if r["seq"] > since), key=lambda r: r["seq"])
        page = changed[:limit]
        next_since = page[-1]["seq"] if page else max(since, 0)
        return 200, {"records": [record_view(r) for r in page], "nextSince": next_since,
                     "hasMore": len(changed) > limit, "spaceSeq": space["seq"]}, None

    def push(self, account, space, args):
        cloud = self.server.cloud
        changes = need(args, "changes", "list")
        if not isinstance(changes, list) or len(changes) > MAX_PUSH_CHANGES:
            raise bad_request("一次最多上传 500 条记录")
        parsed = []
        for c in changes:
            record_id = need(c, "recordId", "str")
            base_rev = need(c, "baseRev", "u64")
            deleted = need(c, "deleted", "bool")
            if "ciphertext" not in c:
                raise bad_request("缺少字段 ciphertext")
            ciphertext = c["ciphertext"]
            raw = None
            if ciphertext is not None:
                raw = canonical_b64(ciphertext)
                if raw is None:
                    raise bad_request("记录格式不正确")
            if not record_id or (not deleted and ciphertext is None):
                raise bad_request("记录格式不正确")
            parsed.append((record_id, base_rev, deleted, ciphertext, raw))
        device = cloud.devices.get(space["deviceId"]) if space["deviceId"] else None
        if device is not None and device["removedAt"]:
            raise ApiError(403, "forbidden", "该设备已从账户移除")
        used = sum(space_bytes(s) for s in cloud.spaces.values() if s["account"] == account["id"])
        added = sum(len(raw) for (_, _, deleted, _, raw) in parsed if raw is not None and not deleted)
        if used + added > cloud.quota_bytes:
            raise ApiError(413, "quota_exceeded", "云端空间已满", details={"quotaBytes": cloud.quota_bytes})
        applied, conflicts = [], []
        stamp = now_text()
        for record_id, base_rev, deleted, ciphertext, raw in parsed:
            if record_id in self.server.withheld:
                continue
            current = space["records"].get(record_id)
            current_rev = current["rev"] if current else 0
            if base_rev != current_rev:
                conflicts.append({"recordId": record_id, "currentRev": current_rev,
                                  "ciphertext": current["ciphertext"] if current else None,
                                  "deleted": current["deleted"] if current else False})
                continue
            space["seq"] += 1
            if deleted and current is not None and current["ciphertext"] is not None:
                space["trash"].append({"recordId": record_id, "rev": current["rev"],
                                       "ciphertext": current["ciphertext"], "deletedAt": stamp})
            space["records"][record_id] = {
                "recordId": record_id, "rev": current_rev + 1, "seq": space["seq"],
                "ciphertext": None if deleted else ciphertext, "bytes": b"" if deleted else raw,
                "deleted": deleted, "updatedAt": stamp}
            applied.append({"recordId": record_id, "rev": current_rev + 1, "seq": space["seq"]})
        space["updatedAt"] = stamp
        if device is not None:
            device["lastSyncAt"] = stamp
        return 200, {"applied": applied, "conflicts": conflicts, "spaceSeq": space["seq"]}, None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    options = parser.parse_args()

    server = Server(("127.0.0.1", 0), Cloud())
    if options.tls_cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(options.tls_cert, options.tls_key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdout.write(json.dumps({"port": server.server_address[1]}) + "\n")
    sys.stdout.flush()
    # The test that started us holds our standard input; when it goes, so do we.
    while sys.stdin.buffer.read(65536):
        pass
    os._exit(0)


if __name__ == "__main__":
    main()
