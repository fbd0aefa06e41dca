#!/usr/bin/env python3
"""Reads and edits the Tarvelo states inside an Ardour session (used by scripts/ardour-check; the
JUCE text form of a state is read and written here for scripts/e2e and scripts/jalv-check too).

  ardour-states.py edit  <session dir> <name> key=value ...   sets values in both saved states
  ardour-states.py check <session dir> <name> key=value ...   the states the session refers to hold
                                                              these values (exit 1 when not)

Values are the plug-in state's own JSON numbers, written as the plug-in writes them ("1.0", "133.0",
"7"). The LV2 state is JUCE's base64 form of the plug-in's state text ("<bytes>.<characters>") in
the state folder the session names; the VST3 state is a chunk in the session file, standard base64
around the component state, whose header holds offsets: an edit there keeps the text's length.
"""
import base64
import json
import os
import re
import sys

ALPHABET = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
_VALUE = {c: i for i, c in enumerate(ALPHABET)}
STATE_STRING = re.compile(r'<urn:brisvane:tarvelo:StateString> "([0-9]+\.[^"]*)"')
LV2_PROCESSOR = re.compile(r'<Processor id="([0-9]+)" name="Tarvelo"[^>]*type="lv2".*?state-dir="([^"]+)"', re.S)
VST3_CHUNK = re.compile(r'(<Processor [^>]*name="Tarvelo"[^>]*type="vst3"[^>]*>(?:(?!</Processor>).)*?<chunk>)([^<]*)(</chunk>)',
                        re.S)


def juce_decode(text):
    # Six bits a character, low bits first: four characters make three bytes. Linear, for states of
    # half a megabyte.
    size, _, characters = text.partition(".")
    values = [_VALUE[c] for c in characters]
    values += [0] * (-len(values) % 4)
    data = bytearray()
    for i in range(0, len(values), 4):
        group = values[i] | values[i + 1] << 6 | values[i + 2] << 12 | values[i + 3] << 18
        data += group.to_bytes(3, "little")
    size = int(size)
    return bytes(data[:size]) + bytes(max(0, size - len(data)))


def juce_encode(data):
    padded = bytes(data) + bytes(-len(data) % 3)
    characters = []
    for i in range(0, len(padded), 3):
        group = int.from_bytes(padded[i:i + 3], "little")
        characters += [ALPHABET[(group >> shift) & 63] for shift in (0, 6, 12, 18)]
    return "%d.%s" % (len(data), "".join(characters[:(len(data) * 8 + 5) // 6]))


def state_object(data):
    """The plug-in's JSON object inside what a wrapper saved."""
    return json.loads(data[data.index(b"{"):data.rindex(b"}") + 1])


def edit_state(data, changes, keep_length):
    for key, value in changes:
        pattern = re.compile(rb'("%s": )(-?[0-9.eE+-]+)' % re.escape(key.encode()))
        found = pattern.findall(data)
        if len(found) != 1:
            sys.exit("ardour-states: %d values of %s in a saved state" % (len(found), key))
        if keep_length and len(found[0][1]) != len(value.encode()):
            sys.exit("ardour-states: %s: %s and %s differ in length" % (key, found[0][1].decode(), value))
        data = pattern.sub(lambda m: m.group(1) + value.encode(), data)
    return data


def session_file(session, name):
    return os.path.join(session, name + ".ardour")


def lv2_state_files(session, name):
    """The LV2 state files the session refers to (a saved session keeps older state folders too)."""
    xml = open(session_file(session, name)).read()
    return [os.path.join(session, "plugins", pid, folder, "state.ttl") for pid, folder in LV2_PROCESSOR.findall(xml)]


def edit(session, name, changes):
    edited = 0
    for path in lv2_state_files(session, name):
        text = open(path).read()
        m = STATE_STRING.search(text)
        if m:
            data = edit_state(juce_decode(m.group(1)), changes, False)
            open(path, "w").write(text[:m.start(1)] + juce_encode(data) + text[m.end(1):])
            edited += 1

    path = session_file(session, name)
    xml = open(path).read()

    def vst3(m):
        return m.group(1) + base64.b64encode(edit_state(base64.b64decode(m.group(2)), changes, True)).decode() + m.group(3)

    xml, count = VST3_CHUNK.subn(vst3, xml)
    open(path, "w").write(xml)
    edited += count
    if edited != 2:
        sys.exit("ardour-states: found %d plug-in states, expected 2" % edited)


def check(session, name, expected):
    states = {}
    for path in lv2_state_files(session, name):
        m = STATE_STRING.search(open(path).read())
        if m:
            states["LV2"] = state_object(juce_decode(m.group(1)))
    m = VST3_CHUNK.search(open(session_file(session, name)).read())
    if m:
        states["VST3"] = state_object(base64.b64decode(m.group(2)))

    problems = []
    for format in ("LV2", "VST3"):
        if format not in states:
            problems.append("%s: no saved state" % format)
            continue
        for key, value in expected:
            held = states[format].get(key)
            if held is None or float(held) != float(value):
                problems.append("%s: %s is %s, saved as %s" % (format, key, held, value))
    for problem in problems:
        print(problem)
    return not problems


def main():
    if len(sys.argv) < 4 or sys.argv[1] not in ("edit", "check"):
        sys.exit(__doc__)
    command, session, name = sys.argv[1:4]
    pairs = [tuple(arg.split("=", 1)) for arg in sys.argv[4:]]
    if command == "edit":
        edit(session, name, pairs)
    elif not check(session, name, pairs):
        sys.exit(1)


if __name__ == "__main__":
    main()
