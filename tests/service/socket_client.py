#!/usr/bin/env python3
"""A client of an open catalog's socket, written as an agent would write one.

Usage: socket_client.py CATALOG_PACKAGE HOST_PID BACKEND_VERSION

Finds the socket through the package's discovery file "host.json", then talks
JSON-RPC 2.0 with it, one message per line. Exits 0 when every exchange went as
expected; otherwise prints what differed and exits 1.
"""

import json
import os
import socket
import sys


class Mismatch(Exception):
    pass


def expect(condition, what):
    if not condition:
        raise Mismatch(what)


class Client:
    def __init__(self, path):
        self.connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.connection.settimeout(30)
        self.connection.connect(path)
        self.lines = self.connection.makefile("rb")

    def send_text(self, text):
        self.connection.sendall(text.encode("utf-8") + b"\n")

    def send(self, message):
        self.send_text(json.dumps(message))

    def receive(self):
        line = self.lines.readline()
        expect(line.endswith(b"\n"), "the host ended the connection")
        return json.loads(line)


def main():
    package, host_pid, backend_version = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    with open(os.path.join(package, "host.json"), "rb") as file:
        discovery = json.loads(file.read())
    expect(discovery["pid"] == host_pid, f"discovery names pid {discovery['pid']}")

    client = Client(discovery["socket"])

    client.send({"jsonrpc": "2.0", "id": 1, "method": "palomir.v1.SystemService/GetInfo"})
    reply = client.receive()
    expect(reply == {"jsonrpc": "2.0", "id": 1, "result": {
        "backendVersion": backend_version, "apiPackage": "palomir.v1",
        "hostMode": "HOST_MODE_IN_PROCESS", "readOnly": False,
        "servesSocket": True, "socketConnections": 1}}, f"GetInfo answered {reply}")

    client.send({"jsonrpc": "2.0", "id": "events", "method": "palomir.v1.EventService/Subscribe",
                 "params": {"types": ["EVENT_TYPE_HOST_STATE_CHANGED"]}})
    item = client.receive()
    expect(item["method"] == "palomir.stream.message" and "id" not in item,
           f"the stream sent {item}")
    expect(item["params"]["id"] == "events", f"the item is of call {item['params']['id']}")
    state = item["params"]["message"]["event"]["hostStateChanged"]["state"]
    expect(state == "HOST_STATE_RUNNING", f"the host state is {state}")

    client.send({"jsonrpc": "2.0", "method": "$/cancel", "params": {"id": "events"}})
    reply = client.receive()
    expect(reply["id"] == "events" and reply["error"]["code"] == 3 and
           reply["error"]["data"]["code"] == "ERROR_CODE_CANCELLED",
           f"the cancelled stream ended with {reply}")

    client.send_text("[1,2]")
    reply = client.receive()
    expect(reply == {"jsonrpc": "2.0", "id": None, "error": {
        "code": -32700,
        "message": "the JSON-RPC message is not valid: a message is a JSON object"}},
        f"a line that is no object was answered {reply}")

    client.send({"jsonrpc": "2.0", "id": 2, "method": "palomir.v1.CatalogService/CloseCatalog"})
    reply = client.receive()
    expect(reply["id"] == 2 and reply["error"]["code"] == 701,
           f"CloseCatalog was answered {reply}")


if __name__ == "__main__":
    try:
        main()
    except (Mismatch, OSError, ValueError, KeyError) as problem:
        print(f"socket client: {problem!r}", file=sys.stderr)
        sys.exit(1)
