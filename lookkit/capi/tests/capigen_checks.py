#!/usr/bin/env python3
"""The table generator refuses declaration files that would move or miscount slots.

Usage: capigen_checks.py <capigen.py> <symbols.def> <unbound.txt> <records.def>
Each case edits a copy of the real declaration file and expects the generator to fail with
the given message; the unedited file must pass.
"""
import os
import subprocess
import sys
import tempfile

capigen, symbols, unbound, records = sys.argv[1:5]
with open(symbols, encoding="utf-8") as f:
    original = f.read()


def run(text):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "symbols.def")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        done = subprocess.run([sys.executable, capigen, path, unbound, records,
                               os.path.join(tmp, "out")], capture_output=True, text=True)
        return done.returncode, done.stderr


def edit(old, new):
    assert old in original, old
    return original.replace(old, new, 1)


CASES = [
    ("a group off its first slot",
     edit("first=378 size=98", "first=379 size=98"), "starts at 378, declared 379"),
    ("a member too many",
     edit("  get uri\n  set uri\n  get url_list", "  get uri\n  set uri\n  fn extra\n  get url_list"),
     "has 11 members, declared 10"),
    ("an empty entry missing",
     edit("empty 261\n", ""), "starts at 261"),
    ("properties out of order",
     edit("  get uri\n  set uri\n  get url_list\n  set url_list\n",
          "  get url_list\n  set url_list\n  get uri\n  set uri\n"),
     "out of code-point order"),
    ("a member without a signature",
     edit("  fn hashCode() : int32\n  fn toString() : string\ngroup lookhub::model::UrlModel::",
          "  fn hashCode\n  fn toString() : string\ngroup lookhub::model::UrlModel::"),
     "has no signature"),
    ("a handle type not declared",
     edit("handle lookhub::cache::ICache\n", ""), "unknown type lookhub::cache::ICache"),
]

failures = 0
code, err = run(original)
if code != 0:
    print("the declaration file itself fails:", err)
    failures += 1
for name, text, expected in CASES:
    code, err = run(text)
    if code == 0 or expected not in err:
        print("%s: expected a failure with %r, got %d %r" % (name, expected, code, err))
        failures += 1
    else:
        print("%s: refused" % name)
sys.exit(1 if failures else 0)
