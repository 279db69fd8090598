"""The RTMP live player's commands as the service double sees them, and the
server commands it scripts, for tests/peers/service_double.py.

Every command the player sends is reported as one more event,
{"event": "receive", "kind": "rtmp-invoke", "text": T}, where T is the
command's name, transaction id and message type (20 AMF0, 17 AMF3) and
its parameters as one JSON array (integral numbers without a fraction),
blank-separated:

    sendEmsGroup 0 20 [null, 42, "<?xml ..."]

An ems text sent with sendEms or sendEmsGroup is also parsed as XML and
reported as {"event": "receive", "kind": "ems-xml", "text": T}: T is
"TYPE" and the element's text, or "TYPE richtext=" with the rich text for a
chat, or "error" when it does not parse.

The after_play step {"await": PREFIX} waits for the next command the player
sends whose reported text T begins with PREFIX (Commands below), so a
server command can answer a user's action without a timed wait.

The after_play step {"invoke": [NAME, TXID, VALUE...]} sends a command
(AMF0, a null first parameter); a VALUE {"bytes": TEXT} is an AMF3 byte
array, so {"invoke": ["onEms", 5, 77, {"bytes": "<ems type=\\"text\\"/>"}]}
is an ems message from user 77.
"""
import asyncio
import json
import xml.etree.ElementTree as ElementTree

import rtmp_peer


def _plain(value):
    if isinstance(value, float) and value.is_integer():
        return int(value)
    return value


class Commands:
    """The reported texts of the commands one connection's player sent, for
    "await" steps; each command satisfies one step at most."""

    def __init__(self):
        self.texts = []
        self.taken = 0
        self.arrived = asyncio.Event()

    def add(self, text):
        self.texts.append(text)
        self.arrived.set()

    async def take(self, prefix):
        while True:
            for index in range(self.taken, len(self.texts)):
                if self.texts[index].startswith(prefix):
                    self.taken = index + 1
                    return
            self.arrived.clear()
            await self.arrived.wait()


def report(cmd, emit):
    """Reports the command and returns its text."""
    params = [_plain(p) for p in cmd["params"]]
    text = "%s %s %d %s" % (cmd["name"], _plain(cmd["txid"]), cmd["type"], json.dumps(params))
    emit(event="receive", kind="rtmp-invoke", text=text)
    if cmd["name"] in ("sendEms", "sendEmsGroup") and params and isinstance(params[-1], str):
        emit(event="receive", kind="ems-xml", text=_ems_summary(params[-1]))
    return text


def _ems_summary(text):
    try:
        ems = ElementTree.fromstring(text.encode())
    except ElementTree.ParseError:
        return "error"
    summary = ems.get("type", "") + " " + (ems.text or "")
    rich = ems.find("richtext")
    if rich is not None:
        summary += " richtext=" + (rich.text or "")
    return summary


def command_message(step):
    """The body of an "invoke" step's command."""
    name, txid, *values = step["invoke"]
    values = [rtmp_peer.ByteArray(v["bytes"].encode()) if isinstance(v, dict) else v for v in values]
    return rtmp_peer.command(name, txid, None, *values)
