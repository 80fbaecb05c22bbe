#!/usr/bin/env python3
"""The engine-event generator: it refuses a malformed declaration with the line and the
reason, and writes VelaBridge's handlers as the declaration's page keys say.

  eventgen_test.py <eventgen.py> <engine_events.def>
"""
import os
import subprocess
import sys
import tempfile
import unittest

GENERATOR = None
DECLARATION = None


def run(declaration, mode="bridge"):
    """Runs the generator over |declaration|; (exit code, message, {output: text})."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "events.def")
        with open(path, "w") as f:
            f.write(declaration)
        outputs = [os.path.join(folder, name) for name in ("out.inc", "out.cc")]
        if mode == "callback":
            outputs = outputs[:1]
        done = subprocess.run([sys.executable, GENERATOR, path, mode] + outputs,
                              capture_output=True, text=True)
        texts = {}
        for output in outputs:
            if os.path.exists(output):
                with open(output) as f:
                    texts[os.path.basename(output)] = f.read()
        return done.returncode, done.stderr, texts


class Refusals(unittest.TestCase):
    CASES = [
        ("OnA(a:int)", "decode missing"),
        ("OnA(a:int) decode=plain colour=red", "bad key colour=red"),
        ("OnA(a:int) decode=plain\nOnA(a:int) decode=plain", ":3: event declared twice"),
        ("OnA(a:float) decode=plain", "unknown kind float"),
        ('OnA(a:int) decode=plain pagelog="{b}"', "a line names no argument b"),
        ('OnA(a:int) decode=plain report="{b}"', "a line names no argument b"),
        ('OnA(a:int) decode=plain page=- logat=emission pagelog=""',
         "an event without a page event is logged on arrival"),
        ('OnA(a:int) decode=plain logat=later pagelog=""', "logat is arrival or emission"),
        ('OnA(a:int) decode=plain logif=a pagelog="{a}"', "logif names no text argument a"),
        ("OnA(a:text) decode=plain logif=a", "logif without pagelog"),
        ('OnA(a:text) decode=plain page=hook pagelog="{a}"', "a hook writes its own log"),
        ('OnA(a:int) decode=plain bridge=- pagelog=""',
         "page keys on an event the bridge does not handle"),
        ("OnA(s:&Stats) encode=StatsObject decode=plain", "a record argument needs page=hook"),
        ("OnA(s:&Stats) decode=plain page=hook", "a record argument needs an encode hook"),
    ]

    def test_each_malformed_line_is_refused_with_its_reason(self):
        for declaration, reason in self.CASES:
            with self.subTest(declaration=declaration):
                code, message, _ = run("# comment\n" + declaration + "\n")
                self.assertNotEqual(code, 0)
                self.assertIn("events.def:", message)
                self.assertIn(reason, message)


class BridgeHandlers(unittest.TestCase):
    def test_page_keys_shape_the_handler(self):
        code, message, out = run(
            'OnA(uid:text, n:int) decode=plain join=joined pagelog="{uid} {n}" logif=uid\n'
            'OnB(uid:text, n:u32) decode=plain page=- pagelog="{n}"\n'
            'OnC(n:int) decode=plain page=OnC pagelog="" logat=arrival logtag=onC\n'
            "OnD(s:&Stats) encode=StatsObject decode=plain page=hook\n"
            "OnE(n:int) decode=plain bridge=-\n")
        self.assertEqual(code, 0, message)
        handlers = out["out.cc"]
        # Posted with its texts copied, logged at the emission only when the text came,
        # then the join state.
        self.assertIn('  const bool has_uid = uid != nullptr;\n'
                      '  Hop("Inner", [this, has_uid, uid = Text(uid), n](const char* ending) {\n'
                      '    if (has_uid)\n'
                      '      Log(Tag("OnA", ending), uid + " " + Num(n));\n'
                      '    Emit("onA", {Str(uid), Int(n)});\n'
                      '    joined_ = true;\n', handlers)
        # No page event: the line where the event arrives.
        self.assertIn('void VelaBridge::OnB(const char* uid, uint32_t n) {\n'
                      '  Log(Tag("OnB"), std::to_string(n));\n}\n', handlers)
        # Logged on arrival under its own tag, the listener named by the row.
        self.assertIn('  Log(Tag("onC"), "");\n  Hop("", [this, n](const char*) {\n'
                      '    Emit("OnC", {Int(n)});\n', handlers)
        # A hook has an override and no generated body; bridge=- has neither.
        self.assertNotIn("OnD(", handlers)
        self.assertIn("void OnD(const velartc::Stats& s) override;", out["out.inc"])
        self.assertNotIn("OnE", handlers + out["out.inc"])

    def test_the_declaration_gives_every_bridge_event_one_handler(self):
        with open(DECLARATION) as f:
            declaration = f.read()
        code, message, out = run(declaration)
        self.assertEqual(code, 0, message)
        overrides = [line for line in out["out.inc"].splitlines() if line.endswith("override;")]
        generated = out["out.cc"].count("\nvoid VelaBridge::")
        hooks = sum(1 for line in declaration.splitlines()
                    if line.startswith("On") and " page=hook" in line)
        self.assertEqual(len(overrides), generated + hooks)


if __name__ == "__main__":
    GENERATOR, DECLARATION = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1])
