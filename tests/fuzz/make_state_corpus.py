#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_state_files (tests/fuzz/corpus_state): small plug-in states and
set-list files, well-formed and not. A full state is some 490 KB; the seeds keep a few keys of every
kind so that the fuzzer's inputs stay short."""

import itertools
import os

STEP_FIELDS = ["semit", "vol_db", "note_rand_prob", "note_rand_range", "ratchet_mode", "ratchet_rand_prob",
               "steptimedelta", "step_on_prob", "skipval", "data2_0", "data2_1", "data2_2", "data2_3"]


def obj(pairs, sep=",\r\n  "):
    return ("{\r\n  " + sep.join('"%s": %s' % (k, v) for k, v in pairs) + "\r\n}").encode()


def state(values):
    pairs = [("version", "65536"), ("currentUserPreset", '"Live/Lead"'),
             ("PresetComment", '"\\u00c4rger \\ud83c\\udfb9 \\"quoted\\" \\\\ \\n"'), ("PresetMadeBy", '"Brisvane"'),
             ("Seq_BPM", "118.0"), ("SEQ_barfrac_S0", "14.00000095367432"), ("Seq_MasterOn", "1.0")]
    for seq in range(2):
        p = "Seq%d_" % seq
        pairs += [(p + "AbsSemitNote0", "60"), (p + "cmd_0", "2"), (p + "data1_0", "74")]
        for step in range(2):
            pairs += [("%sVar0_Stp%d_%s" % (p, step, f), values(f, step)) for f in STEP_FIELDS]
    pairs += [("midi_receive_from_DAW", "1"), ("midi_v2_on", "1"), ("midi_v2_grp", "3"),
              ("pluginResizedW", "1200"), ("pluginResizedH", "800")]
    return obj(pairs)


WRONG = ['"12"', "[1, 2]", "{}", "null", "1e999", "-2147483649", "true", "-0.0", "9223372036854775808",
         '"1E99999999999"', '" -7.5e-0000000000001"']
PICK = itertools.count()

seeds = {
    "state_small": state(lambda f, step: "%d" % (step * 3) if f in ("semit", "ratchet_mode", "skipval") else "0.5"),
    "state_wrong_types": state(lambda f, step: WRONG[next(PICK) % len(WRONG)]),
    "state_single_quotes": b"{'version': 65536, 'Seq0_Var0_Stp0_semit': -189, 'Seq0_cmd_3': 99}",
    "setlist": obj([("setlist", '[ "Live/Lead", "factory/Bass/Warm", "Gr\\u00fc\\u00dfe/\\u96e8" ]')]),
    "setlist_not_strings": obj([("setlist", '[ 7, [ "Pads/Air" ], { "a": 1 }, true, null, "Pads/Air" ]')]),
    "setlist_not_array": obj([("setlist", '"Pads/Air"'), ("other", "1")]),
    "setlist_nested": b'{ "setlist": ' + b"[" * 300 + b"]" * 300 + b" }",
    "numbers": b'{"a": -9223372036854775808, "b": 99999999999999999999, "c": 1.5e2147483649, "d": -2e-0000099999999}',
    "array": b'[ "Live/Lead", { "setlist": [] } ]',
    "cut": b'{ "setlist": [ "Live/Lead", "Pa',
}

folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus_state")
os.makedirs(folder, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
