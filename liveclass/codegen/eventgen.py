#!/usr/bin/env python3
"""Generates the live class's engine-event code from liveclass/engine_events.def.

  eventgen.py <engine_events.def> extension <overrides.inc> <events.cc>
  eventgen.py <engine_events.def> callback <rows.inc>
  eventgen.py <engine_events.def> wrapper <overrides.inc> <events.cc>
  eventgen.py <engine_events.def> bridge <overrides.inc> <events.cc>

extension: VelaWrapperExtension's override list and its handlers (report, join state,
the event's members as JSON sent under its name). callback: VelaCallback's event rows
(the members read back in argument order and handed to the bridge's event). wrapper:
VelaWrapper's override list and handlers (the join state, then the event passed unchanged
to the listener under the wrapper mutex), for every event not marked wrapper=-. bridge:
VelaBridge's override list and handlers (the page's event and the bridge's log line; an
event marked page=hook is handled in pagehost/rtc/vela_bridge_event_hooks.cc), for every
event not marked bridge=-.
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
KEYS = ("report", "join", "encode", "decode", "log", "wrapper", "bridge",
        "page", "pagelog", "logat", "logtag", "logif")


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

    # The page's script value of the argument (inside the hop: a text is a std::string).
    def page_value(self):
        return {"text": "Str(%s)", "int": "Int(%s)", "i32": "Int(%s)", "bool": "Bool(%s)",
                "u16": "Int(%s)", "u32": "UInt(%s)", "uint": "UInt(%s)"}[self.kind] % self.name

    # The argument in the bridge's log line, before the hop (|arrival|) or inside it.
    def page_log(self, arrival):
        if self.kind == "text":
            return "Text(%s)" % self.name if arrival else self.name
        if self.kind in ("u32", "uint"):
            return "std::to_string(%s)" % self.name
        return "Num(%s)" % self.name


class Event:
    pass


def page_keys(path, number, e, keys):
    """The keys of VelaBridge's handler: the page's listener (default "on" and the rest of
    the event's name; - none, hook a hand-written handler), its log line and where it is
    written, the log tag's event name and the text without which nothing is logged."""
    e.page = keys.get("page", "on" + e.name[2:])
    e.pagelog = keys.get("pagelog")
    e.logat = keys.get("logat", "arrival" if e.page == "-" else "emission")
    e.logtag = keys.get("logtag", e.name)
    e.logif = keys.get("logif")
    if e.logat not in ("arrival", "emission"):
        fail(path, number, "logat is arrival or emission")
    if e.page == "-" and e.logat != "arrival":
        fail(path, number, "an event without a page event is logged on arrival")
    if e.bridge == "-" and any(k in keys for k in ("page", "pagelog", "logat", "logtag", "logif")):
        fail(path, number, "page keys on an event the bridge does not handle")
    if e.page == "hook" and any(k in keys for k in ("pagelog", "logat", "logtag", "logif")):
        fail(path, number, "a hook writes its own log")
    if e.logif and e.logif not in [a.name for a in e.args if a.kind == "text"]:
        fail(path, number, "logif names no text argument " + e.logif)
    if e.logif and e.pagelog is None:
        fail(path, number, "logif without pagelog")
    if e.bridge == "page" and e.page != "hook":
        for arg in e.args:
            if arg.kind not in SCALARS:
                fail(path, number, "a record argument needs page=hook")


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
                if not eq or key not in KEYS:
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
            page_keys(path, number, e, keys)
            if not e.encode:
                for arg in e.args:
                    if arg.kind not in SCALARS:
                        fail(path, number, "a record argument needs an encode hook")
            for line in (e.report, e.pagelog):
                for ref in re.findall(r"\{(\w+)\}", line or ""):
                    if ref not in [a.name for a in e.args]:
                        fail(path, number, "a line names no argument " + ref)
            events.append(e)
    return events


def params(e, named=True):
    return ", ".join(a.cpp_type() + (" " + a.name if named else "") for a in e.args)


def cpp_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def line_expr(text, args, value_of):
    """A line of literal text and {arg} references as a C++ std::string expression."""
    by_name = {a.name: a for a in args}
    parts = []
    for literal, ref in re.findall(r"([^{]*)(?:\{(\w+)\})?", text):
        if literal:
            parts.append(cpp_string(literal))
        if ref:
            parts.append(value_of(by_name[ref]))
    if not parts:
        return '""'
    if parts[0].startswith('"'):
        parts[0] = "std::string(%s)" % parts[0]
    return " + ".join(parts)


HEADER = "// Generated by liveclass/codegen/eventgen.py from liveclass/engine_events.def; do not edit.\n"


EXTENSION_TOP = """#include "extension/rtc/vela_wrapper_extension_event_hooks.h"

using namespace vela_extension_events;

"""


# What a handler calls for the event's join= key.
JOIN_CALLS = {"joined": "JoinedByEvent", "left": "LeftByEvent"}


def extension_handler(e):
    """VelaWrapperExtension's handler of |e|: the report, the join state, then the event's
    members (or its hook's object) sent under its name; nothing for encode=none."""
    if e.encode == "none":
        return "void VelaWrapperExtension::%s(%s) {}\n\n" % (e.name, params(e, False))
    out = ["void VelaWrapperExtension::%s(%s) {" % (e.name, params(e))]
    if e.report is not None:
        out.append('  Report("%s", %s);' % (e.name, line_expr(e.report, e.args, Arg.report)))
    if e.join:
        out.append("  %s();" % JOIN_CALLS[e.join])
    if e.encode:
        value = "%s(%s)" % (e.encode, ", ".join(a.name for a in e.args))
    elif e.args:
        value = "Object({%s})" % ", ".join('{"%s", %s}' % (a.member, a.json()) for a in e.args)
    else:
        value = "Json::Value()"
    out.append('  Notify("%s", Styled(%s));\n}\n\n' % (e.name, value))
    return "\n".join(out)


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


def write_handlers(events, overrides_path, events_path, top, handler):
    """The override list of |events| and, after |top|, the handler each gets (None: a
    hand-written one)."""
    overrides(events, overrides_path)
    with open(events_path, "w") as out:
        out.write(HEADER)
        out.write(top)
        for e in events:
            text = handler(e)
            if text is not None:
                out.write(text)


def wrapper_handler(e):
    """VelaWrapper's handler of |e|: the join state, then the event passed on unchanged."""
    join = ""
    if e.join:
        join = "  %s();\n" % JOIN_CALLS[e.join]
    return "void VelaWrapper::%s(%s) {\n%s  PassEvent([%s](auto* l) { l->%s(%s); });\n}\n\n" % (
        e.name, params(e), join, "&" if e.args else "", e.name,
        ", ".join(a.name for a in e.args))


BRIDGE_TOP = """#include "pagehost/rtc/vela_bridge_event_text.h"

using namespace vela_bridge_events;

"""


def bridge_handler(e):
    """VelaBridge's handler of |e|: the page's event (posted to the renderer thread when the
    event arrives elsewhere, texts copied) with its log line, or the log line alone."""
    out = ["void VelaBridge::%s(%s) {" % (e.name, params(e))]
    tag = cpp_string(e.logtag)
    if e.pagelog is not None and e.logat == "arrival":
        line = line_expr(e.pagelog, e.args, lambda a: a.page_log(True))
        log = "Log(Tag(%s), %s);" % (tag, line)
        out.append("  if (%s)\n    %s" % (e.logif, log) if e.logif else "  " + log)
    if e.page != "-":
        texts = any(a.kind == "text" for a in e.args)
        captures = ["this"]
        logged = e.pagelog is not None and e.logat == "emission"
        if logged and e.logif:
            out.append("  const bool has_%s = %s != nullptr;" % (e.logif, e.logif))
            captures.append("has_" + e.logif)
        captures += ["%s = Text(%s)" % (a.name, a.name) if a.kind == "text" else a.name
                     for a in e.args]
        out.append('  Hop("%s", [%s](const char*%s) {' %
                   ("Inner" if texts else "", ", ".join(captures), " ending" if logged else ""))
        if logged:
            line = line_expr(e.pagelog, e.args, lambda a: a.page_log(False))
            log = "Log(Tag(%s, ending), %s);" % (tag, line)
            out.append("    if (has_%s)\n      %s" % (e.logif, log) if e.logif else "    " + log)
        out.append('    Emit(%s, {%s});' % (cpp_string(e.page),
                                           ", ".join(a.page_value() for a in e.args)))
        if e.join == "joined":
            out.append("    joined_ = true;")
        elif e.join == "left":
            out.append("    joined_ = false;")
        out.append("  });")
    out.append("}\n")
    return "\n".join(out) + "\n"


def overrides(events, path):
    with open(path, "w") as out:
        out.write(HEADER)
        for e in events:
            out.write("void %s(%s) override;\n" % (e.name, params(e)))


def main(argv):
    if len(argv) == 5 and argv[2] == "extension":
        write_handlers(parse(argv[1]), argv[3], argv[4], EXTENSION_TOP, extension_handler)
    elif len(argv) == 5 and argv[2] == "wrapper":
        write_handlers([e for e in parse(argv[1]) if e.wrapper == "pass"], argv[3], argv[4],
                       WRAPPER_PASS, wrapper_handler)
    elif len(argv) == 5 and argv[2] == "bridge":
        write_handlers([e for e in parse(argv[1]) if e.bridge == "page"], argv[3], argv[4],
                       BRIDGE_TOP, lambda e: None if e.page == "hook" else bridge_handler(e))
    elif len(argv) == 4 and argv[2] == "callback":
        callback(parse(argv[1]), argv[3])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
