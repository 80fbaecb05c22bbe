#!/usr/bin/env python3
"""Generates the live class's engine-event code from liveclass/engine_events.def.

  eventgen.py <engine_events.def> extension <overrides.inc> <events.cc>
  eventgen.py <engine_events.def> callback <rows.inc>
  eventgen.py <engine_events.def> wrapper <overrides.inc> <events.cc>
  eventgen.py <engine_events.def> bridge <overrides.inc>

extension: VelaWrapperExtension's override list and its handlers (report, join state,
the event's members as JSON sent under its name). callback: VelaCallback's event rows
(the members read back in argument order and handed to the bridge's event). wrapper:
VelaWrapper's override list and handlers (the join state, then the event passed unchanged
to the listener under the wrapper mutex), for every event not marked wrapper=-. bridge:
VelaBridge's override list (its handlers, the page's events, are vela_bridge_events.cc),
for every event not marked bridge=-.
"""
import re
import shlex
import sys

SCALARS = {
    "text": "const char*",
    "int": "int",
    "i32": "int32_t",
    "bool": "bool",
    "u16": "uint16_t",
    "u32": "uint32_t",
    "uint": "unsigned int",
}
LOGS = {"plain": "none", "data": "data", "empty": "empty"}


class Arg:
    def __init__(self, name, kind, member):
        self.name, self.kind, self.member = name, kind, member

    def cpp_type(self):
        if self.kind in SCALARS:
            return SCALARS[self.kind]
        if self.kind.startswith("&"):
            return "const velartc::%s&" % self.kind[1:]
        if self.kind.startswith("~*"):
            return "velartc::%s*" % self.kind[2:]
        if self.kind.startswith("*"):
            return "const velartc::%s*" % self.kind[1:]
        raise ValueError("unknown kind " + self.kind)

    def json(self):
        return {
            "text": "Str(%s)",
            "int": "%s",
            "i32": "%s",
            "bool": "%s",
            "u16": "int(%s)",
            "u32": "UInt(%s)",
            "uint": "UInt(%s)",
        }[self.kind] % self.name

    def report(self):
        return {"text": "Str(%s)", "int": "std::to_string(%s)", "bool": "Flag(%s)"}[
            self.kind] % self.name


class Event:
    pass


def camel(name):
    head, *rest = name.split("_")
    return head + "".join(word[:1].upper() + word[1:] for word in rest)


def fail(path, number, message):
    sys.exit("%s:%d: %s" % (path, number, message))


def parse(path):
    events = []
    seen = set()
    with open(path) as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            m = re.match(r"^(On\w+)\(([^)]*)\)\s*(.*)$", line)
            if not m:
                fail(path, number, "not an event line")
            e = Event()
            e.name = m.group(1)
            if e.name in seen:
                fail(path, number, "event declared twice: " + e.name)
            seen.add(e.name)
            e.args = []
            for spec in filter(None, (s.strip() for s in m.group(2).split(","))):
                am = re.match(r"^(\w+):([~*&]*\w+)(?:@(\w+))?$", spec)
                if not am:
                    fail(path, number, "bad argument " + spec)
                arg = Arg(am.group(1), am.group(2), am.group(3) or camel(am.group(1)))
                try:
                    arg.cpp_type()
                except ValueError as error:
                    fail(path, number, str(error))
                e.args.append(arg)
            keys = {}
            for item in shlex.split(m.group(3)):
                key, eq, value = item.partition("=")
                if not eq or key not in ("report", "join", "encode", "decode", "log", "wrapper", "bridge"):
                    fail(path, number, "bad key " + item)
                keys[key] = value
            e.report = keys.get("report")
            e.join = keys.get("join")
            if e.join not in (None, "joined", "left"):
                fail(path, number, "join is joined or left")
            e.encode = keys.get("encode")
            e.decode = keys.get("decode")
            if e.decode is None:
                fail(path, number, "decode missing")
            e.wrapper = keys.get("wrapper", "pass")
            if e.wrapper not in ("pass", "-"):
                fail(path, number, "wrapper is pass or -")
            e.bridge = keys.get("bridge", "page")
            if e.bridge not in ("page", "-"):
                fail(path, number, "bridge is page or -")
            e.log = keys.get("log", "plain")
            if e.log not in LOGS:
                fail(path, number, "bad log " + e.log)
            if not e.encode:
                for arg in e.args:
                    if arg.kind not in SCALARS:
                        fail(path, number, "a record argument needs an encode hook")
            if e.report:
                for ref in re.findall(r"\{(\w+)\}", e.report):
                    if ref not in [a.name for a in e.args]:
                        fail(path, number, "report names no argument " + ref)
            events.append(e)
    return events


def params(e, named=True):
    return ", ".join(a.cpp_type() + (" " + a.name if named else "") for a in e.args)


def cpp_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def report_expr(e):
    by_name = {a.name: a for a in e.args}
    parts = []
    for literal, ref in re.findall(r"([^{]*)(?:\{(\w+)\})?", e.report):
        if literal:
            parts.append(cpp_string(literal))
        if ref:
            parts.append(by_name[ref].report())
    if not parts:
        return '""'
    if parts[0].startswith('"'):
        parts[0] = "std::string(%s)" % parts[0]
    return " + ".join(parts)


HEADER = "// Generated by liveclass/codegen/eventgen.py from liveclass/engine_events.def; do not edit.\n"


def extension(events, overrides_path, events_path):
    overrides(events, overrides_path)
    with open(events_path, "w") as out:
        out.write(HEADER)
        out.write('#include "extension/rtc/vela_wrapper_extension_event_hooks.h"\n\n')
        out.write("using namespace vela_extension_events;\n\n")
        for e in events:
            if e.encode == "none":
                out.write("void VelaWrapperExtension::%s(%s) {}\n\n" % (e.name, params(e, False)))
                continue
            out.write("void VelaWrapperExtension::%s(%s) {\n" % (e.name, params(e)))
            if e.report is not None:
                out.write('  Report("%s", %s);\n' % (e.name, report_expr(e)))
            if e.join == "joined":
                out.write("  JoinedByEvent();\n")
            elif e.join == "left":
                out.write("  LeftByEvent();\n")
            if e.encode:
                value = "%s(%s)" % (e.encode, ", ".join(a.name for a in e.args))
            elif e.args:
                value = "Object({%s})" % ", ".join(
                    '{"%s", %s}' % (a.member, a.json()) for a in e.args)
            else:
                value = "Json::Value()"
            out.write('  Notify("%s", Styled(%s));\n}\n\n' % (e.name, value))


def callback(events, rows_path):
    with open(rows_path, "w") as out:
        out.write(HEADER)
        for e in events:
            if e.decode == "-":
                continue
            if e.decode.startswith("fn:"):
                out.write('{"%s", &%s},\n' % (e.name, e.decode[3:]))
            elif e.decode.startswith("row:"):
                out.write('%s("%s", %s, &Handler::%s),\n' %
                          (e.decode[4:], e.name, LOGS[e.log], e.name))
            elif e.decode in LOGS:
                keys = "".join(', "%s"' % a.member for a in e.args)
                out.write('Event("%s", %s, &Handler::%s%s),\n' %
                          (e.name, LOGS[e.decode], e.name, keys))
            else:
                sys.exit("%s: bad decode %s" % (e.name, e.decode))


WRAPPER_PASS = """#include "pagehost/rtc/vela_wrapper.h"

template <typename Call>
void VelaWrapper::PassEvent(Call call) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (event_listener_)
    call(event_listener_);
}

"""


def wrapper(events, overrides_path, events_path):
    passed = [e for e in events if e.wrapper == "pass"]
    overrides(passed, overrides_path)
    with open(events_path, "w") as out:
        out.write(HEADER)
        out.write(WRAPPER_PASS)
        for e in passed:
            out.write("void VelaWrapper::%s(%s) {\n" % (e.name, params(e)))
            if e.join == "joined":
                out.write("  JoinedByEvent();\n")
            elif e.join == "left":
                out.write("  LeftByEvent();\n")
            out.write("  PassEvent([%s](auto* l) { l->%s(%s); });\n}\n\n" %
                      ("&" if e.args else "", e.name, ", ".join(a.name for a in e.args)))


def overrides(events, path):
    with open(path, "w") as out:
        out.write(HEADER)
        for e in events:
            out.write("void %s(%s) override;\n" % (e.name, params(e)))


def main(argv):
    if len(argv) == 5 and argv[2] == "extension":
        extension(parse(argv[1]), argv[3], argv[4])
    elif len(argv) == 5 and argv[2] == "wrapper":
        wrapper(parse(argv[1]), argv[3], argv[4])
    elif len(argv) == 4 and argv[2] == "bridge":
        overrides([e for e in parse(argv[1]) if e.bridge == "page"], argv[3])
    elif len(argv) == 4 and argv[2] == "callback":
        callback(parse(argv[1]), argv[3])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
