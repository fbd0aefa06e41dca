#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_ci_receive (tests/fuzz/corpus): well-formed MIDI-CI exchanges in
the harness's input form (see CIReceiveFuzz.cpp). Run it again after changing the input form."""

import os

OURS = 0x01020304
PEER = 0x05060708
BROADCAST = 0x7F7F7F7F


def muid(m):
    return bytes((m >> s) & 0x7F for s in (0, 8, 16, 24))


def n14(v):
    return bytes((v & 0x7F, (v >> 7) & 0x7F))


def ci(sub_id, src, dst, body=b"", version=2, device=0x7F):
    return bytes((0x7E, device, 0x0D, sub_id, version)) + muid(src) + muid(dst) + body


def pe(request_id, header, chunks=1, chunk=1, data=b""):
    header = header.encode()
    return bytes((request_id,)) + n14(len(header)) + header + n14(chunks) + n14(chunk) + n14(len(data)) + data


def discovery(version, path):
    body = bytes((0x00, 0x11, 0x22, 0x01, 0x00, 0x02, 0x00, 1, 2, 3, 4, 0x1C, 0x00, 0x02, 0x00, 0x00))
    return body + (bytes((path,)) if version >= 2 else b"")


def packets(message, group=0):
    """The harness's packet records: control byte (status, count, group), then the bytes."""
    out = bytearray()
    at = 0
    while True:
        part = message[at:at + 6]
        first, last = at == 0, at + len(part) >= len(message)
        status = 0 if first and last else 1 if first else 3 if last else 2
        out.append(status | (len(part) << 2) | ((group & 3) << 5))
        out += part
        at += len(part)
        if last:
            return bytes(out)


def seed(messages, mode=0x00, title=None):
    head = bytes((mode | (0x40 if title is not None else 0),))
    if title is not None:
        head += bytes((len(title),)) + title
    return head + b"".join(packets(m) for m in messages)


GET = lambda rid, header, version=2: ci(0x34, PEER, OURS, pe(rid, header), version)

seeds = {
    "discovery": seed([ci(0x70, PEER, BROADCAST, discovery(2, 5))]),
    "discovery_v1": seed([ci(0x70, PEER, BROADCAST, discovery(1, 0), 1)], mode=0x01),
    "discovery_reply": seed([ci(0x71, PEER, OURS, discovery(2, 3))]),
    "inquiries": seed([ci(0x20, PEER, OURS), ci(0x30, PEER, OURS, b"\x01\x00\x00"), ci(0x40, PEER, OURS),
                       ci(0x42, PEER, OURS, b"\x7F\x00\x00\x7F\x00\x00", device=0)]),
    "message_report_all": seed([ci(0x42, PEER, OURS, b"\x02\x00\x00\x7F\x00\x00", device=0x7F)]),
    "get_resources": seed([GET(i, '{"resource":"%s"}' % r) for i, r in enumerate(
        ("ResourceList", "DeviceInfo", "ChannelList", "X-CurrentProgram", "AllCtrlList", "X-ParameterList",
         "X-ProgramEdit"))], title=b'Deep "x" \\ \xc3\xa9'),
    "get_resourcelist_v1": seed([GET(1, '{"resource":"ResourceList"}', 1)], mode=0x01),
    "get_programlist": seed([GET(2, '{"resource":"ProgramList","offset":1,"limit":2}'),
                             GET(3, '{"resource":"ProgramList","offset":-5,"limit":99999999999999999999}')]),
    "get_schemas": seed([GET(4, '{"resource":"JSONSchema","resId":"parameterListSchema"}'),
                         GET(5, '{"resource":"JSONSchema","resId":"programEditSchema"}'),
                         GET(6, '{"resource":"JSONSchema"}')]),
    "subscribe": seed([ci(0x38, PEER, OURS, pe(7, '{"command":"start","resource":"ChannelList"}')),
                       ci(0x38, PEER, OURS, pe(8, '{"command":"start","resource":"X-ProgramEdit"}')),
                       ci(0x38, PEER, OURS, pe(9, '{"command":"end","subscribeId":"kx_Cha"}'))]),
    "subscription_updates": seed([ci(0x38, PEER, OURS, pe(10, '{"command":"partial"}', 2, 1, b'{"a":')),
                                  ci(0x38, PEER, OURS, pe(10, '{"command":"partial"}', 2, 2, b'1}')),
                                  ci(0x38, PEER, OURS, pe(11, '{"command":"notify"}'))]),
    "peer_get_reply": seed([ci(0x35, PEER, OURS, pe(12, '{"status":200}', 2, 1, b'{"title":')),
                            ci(0x35, PEER, OURS, pe(12, '', 2, 2, b'"x"}')),
                            ci(0x35, PEER, OURS, pe(13, '', 2, 2, b'late')),
                            ci(0x35, PEER, OURS, pe(13, '{"status":200}', 2, 1, b'early'))]),
    "set_notify_ack_nak": seed([ci(0x36, PEER, OURS, pe(14, '{"resource":"X-ProgramEdit"}', 1, 1, b'{}')),
                                ci(0x3F, PEER, OURS, pe(15, '{"status":144}')),
                                ci(0x7D, PEER, OURS, bytes(6)), ci(0x7F, PEER, OURS, bytes(6))]),
    "invalidate": seed([ci(0x71, PEER, OURS, discovery(2, 1)),
                        ci(0x7E, 0x0A0B0C0D, BROADCAST, muid(PEER)),
                        ci(0x7E, PEER, BROADCAST, muid(OURS))]),
    "loopback_and_not_ci": seed([ci(0x70, OURS, BROADCAST, discovery(2, 1)),
                                 bytes((0x7E, 0x7F, 0x06, 0x01)),
                                 bytes((0x7E, 0x7F, 0x0C, 0x70)) + bytes(20)]),
    # Raw words: a note-on, a clock, a SysEx7 start without its end, a 128-bit message.
    "raw_words": bytes((0x80,)) + b"".join(w.to_bytes(4, "little") for w in (
        0x40903C00, 0xFFFF0000, 0x10F80000, 0x30167E7F, 0x0D700201, 0x50000000, 0, 0, 0)),
}

folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
os.makedirs(folder, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
