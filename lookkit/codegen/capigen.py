#!/usr/bin/env python3
"""Generates lookkit's function table from lookkit/capi/symbols.def.

Outputs (in the build tree):
  lookkit_api.h      the C header hosts include: handle records, lookkit_KType, the table
                     record (one nested record of named function pointers per group, in
                     slot order) and lookkit_symbols
  slot_bridges.cpp   one extern "C" bridge per bound member, the type descriptors and enum
                     entries
  symbol_table.cpp   the one static table and lookkit_symbols
  slot_index.tsv     slot number, group, member, kind, bound (1) or null (0)

Usage: capigen.py <symbols.def> <unbound.txt> <records.def> <out dir>

The declaration file lists groups in slot order; the generator fails unless every group
starts at its declared first slot, the total is 1,575, the two empty entries stand where
declared, the kinds count as the table requires and properties and functions inside each
group follow code-point order. Members whose class is not built yet are listed in
unbound.txt; their slots are null until the list loses them. Standard library only.
"""

import fnmatch
import os
import re
import sys

TOTAL = 1575
EMPTY_SLOTS = (224, 261)
KIND_COUNTS = {"type": 174, "instance": 94, "ctor": 103, "get": 467, "set": 225,
               "fn": 471, "nsfn": 20, "entry": 7, "helper": 12, "empty": 2}
HELPERS = ["DisposeStablePointer", "DisposeString", "IsInstance", "createNullableByte",
           "createNullableShort", "createNullableInt", "createNullableLong",
           "createNullableFloat", "createNullableDouble", "createNullableChar",
           "createNullableBoolean", "createNullableUnit"]
HELPER_SIGS = {
    "DisposeStablePointer": ("void", ["void*"]),
    "DisposeString": ("void", ["const char*"]),
    "IsInstance": ("bool", ["void*", "const lookkit_KType*"]),
    "createNullableByte": ("lookkit_kref_Byte", ["int8_t"]),
    "createNullableShort": ("lookkit_kref_Short", ["int16_t"]),
    "createNullableInt": ("lookkit_kref_Int", ["int32_t"]),
    "createNullableLong": ("lookkit_kref_Long", ["int64_t"]),
    "createNullableFloat": ("lookkit_kref_Float", ["float"]),
    "createNullableDouble": ("lookkit_kref_Double", ["double"]),
    "createNullableChar": ("lookkit_kref_Char", ["uint16_t"]),
    "createNullableBoolean": ("lookkit_kref_Boolean", ["bool"]),
    "createNullableUnit": ("lookkit_kref_Unit", []),
}
# Library handle types that belong to no group.
STD_HANDLES = ["Any", "Array", "ByteArray", "Exception", "Function2", "collections_List",
               "collections_ArrayList", "collections_Map", "collections_MutableMap",
               "collections_HashMap", "collections_Collection", "serialization_Decoder",
               "serialization_Encoder", "serialization_SerialDescriptor",
               "serialization_KSerializer", "serialization_SerializationConstructorMarker",
               "Byte", "Short", "Int", "Long", "Float", "Double", "Char", "Boolean", "Unit",
               "lookhub_listener_ILookHubBaseListener",
               "tessel_foundation_collections_SharedMutableMap", "tessel_foundation_utils_Multimap"]
SCALARS = {
    # def type: (C type, C++ argument conversion, C++ -> C result conversion)
    "int8": ("int8_t", "{v}", "{v}"),
    "int16": ("int16_t", "{v}", "{v}"),
    "int32": ("int32_t", "{v}", "{v}"),
    "int64": ("int64_t", "{v}", "{v}"),
    "uint32": ("uint32_t", "{v}", "{v}"),
    "float": ("float", "{v}", "{v}"),
    "double": ("double", "{v}", "{v}"),
    "char16": ("uint16_t", "{v}", "{v}"),
    "bool": ("bool", "(({v} & 1) != 0)", "{v}"),
    "void*": ("void*", "{v}", "{v}"),
}
BOXES = {"int8?": "Byte", "int16?": "Short", "int32?": "Int", "int64?": "Long",
         "float?": "Float", "double?": "Double", "char16?": "Char", "bool?": "Boolean"}
BOX_CPP = {"int8?": "int8_t", "int16?": "int16_t", "int32?": "int32_t", "int64?": "int64_t",
           "float?": "float", "double?": "double", "char16?": "uint16_t", "bool?": "bool"}
# Library values that belong to no group: def type -> handle.
OTHER_HANDLES = {"any": "Any", "exception": "Exception", "marker":
                 "serialization_SerializationConstructorMarker", "list": "collections_List",
                 "map": "collections_MutableMap", "bytes": "ByteArray", "descriptor": "serialization_SerialDescriptor",
                 "decoder": "serialization_Decoder", "encoder": "serialization_Encoder",
                 "kserializer": "serialization_KSerializer", "hashmap": "collections_HashMap",
                 "textmap": "collections_Map", "function": "Function2",
                 "baselistener": "lookhub_listener_ILookHubBaseListener"}
# Foundation collections crossing as a holder of a copy (capi::Held), which shares the
# collection's contents: "<kind><C++ type>" -> handle.
VALUE_HANDLES = {"sharedmap": "tessel_foundation_collections_SharedMutableMap",
                 "multimap": "tessel_foundation_utils_Multimap", "valuemap": "collections_Map"}
VALUE_RE = re.compile(r"(sharedmap|multimap|valuemap)<(.+)>\??")
# Library values whose argument is one runtime object: def type -> its C++ class.
RUNTIME_ARGS = {"decoder": "capi::DecoderObject", "encoder": "capi::EncoderObject"}
PROPERTY_KINDS = ("get", "set")


def fail(msg):
    sys.exit("capigen: " + msg)


class Member:
    def __init__(self, group, kind, name, sig, call, lineno):
        self.group, self.kind, self.name, self.sig, self.call = group, kind, name, sig, call
        self.lineno = lineno
        self.slot = None
        self.cname = None  # name inside the group's record
        self.bound = False


class Group:
    def __init__(self, name, kind, first, size, pending, cpp, lineno):
        self.holder = self.statics = self.builder = self.exception = False
        self.name, self.kind, self.first, self.size = name, kind, first, size
        self.pending, self.lineno = pending, lineno
        self.cpp = cpp or "::" + name
        self.members = []

    @property
    def record_cpp(self):
        """A serializer group's record class."""
        return self.cpp[:-len("::Serializer")]

    @property
    def object_cpp(self):
        """The C++ type of the object a handle of the group holds."""
        if self.kind == "serializer":
            return "capi::SerializerObject<%s>" % self.record_cpp
        if self.kind == "enum":
            return "capi::EnumEntry"
        if self.exception:
            return "capi::ExceptionObject"
        if self.holder:
            return "capi::Singleton<%s>" % self.cpp
        if self.statics:
            return "capi::Statics<%s>" % self.cpp
        return self.cpp

    @property
    def ident(self):
        if self.kind == "namespace":
            return self.name.replace("::", "_") + "_functions"
        return self.name.replace("::", "_")

    @property
    def handle(self):
        return "lookkit_kref_" + self.name.replace("::", "_")

    @property
    def short(self):
        return self.name.split("::")[-1]


def parse_def(path):
    groups, empties, handles = [], [], []
    current = None
    with open(path, encoding="utf-8") as f:
        for lineno, raw in enumerate(f, 1):
            line = raw.split("#", 1)[0].rstrip()
            if not line.strip():
                continue
            if not line.startswith(" "):
                words = line.split()
                if words[0] == "empty":
                    empties.append(int(words[1]))
                    current = None
                    continue
                if words[0] == "handle" and len(words) >= 2:
                    opts = dict(w.split("=", 1) for w in words[2:] if "=" in w)
                    h = Group(words[1], "handle", None, 0, False, opts.get("cpp"), lineno)
                    h.holder = h.statics = h.builder = False
                    handles.append(h)
                    current = None
                    continue
                if words[0] != "group" or len(words) < 4:
                    fail("%s:%d: expected a group line" % (path, lineno))
                opts = dict(w.split("=", 1) for w in words[3:] if "=" in w)
                current = Group(words[1], words[2], int(opts["first"]), int(opts["size"]),
                                "pending" in words[3:], opts.get("cpp"), lineno)
                current.holder = "holder" in words[3:]
                current.statics = "statics" in words[3:]
                current.builder = "builder" in words[3:]
                current.exception = "exception" in words[3:]
                groups.append(current)
                continue
            if current is None:
                fail("%s:%d: member outside a group" % (path, lineno))
            text = line.strip()
            call = None
            if "=>" in text:
                text, call = [t.strip() for t in text.split("=>", 1)]
            m = re.fullmatch(r"(type|instance|helper|entry|get|set|fn|nsfn|ctor)"
                             r"(?: mask)?(?:\s+([\w]+))?\s*(\(.*?\))?(?:\s*:\s*(\S+))?", text)
            if not m:
                fail("%s:%d: cannot read member %r" % (path, lineno, text))
            kind, name, params, result = m.groups()
            sig = None
            if params is not None or result is not None:
                sig = (params, result)
            mem = Member(current, kind, name or "", sig, call, lineno)
            mem.mask = " mask" in text.split("(")[0]
            current.members.append(mem)
    return groups, empties, handles


def parse_records(path):
    """Field types of records.def by the record's qualified group name."""
    recs, current, ns = {}, None, ""
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.strip()
            if line.startswith("record "):
                words = line.split()
                opts = dict(w.split("=", 1) for w in words[2:] if "=" in w)
                name = opts.get("nested", words[1])
                ns = opts.get("ns", "")
                qual = "lookhub::model::" + (ns + "::" if ns else "") + name
                current = recs.setdefault(qual, {"fields": {}, "ns": ns})
                ALIASES[words[1]] = qual
            elif line == "end":
                current = None
            elif current is not None and line.startswith('"'):
                m = re.match(r'"[^"]*"\s+(\S+)\s+(yes|no)\s+\S+\s+(\w+)(.*)', line)
                if m:
                    current["fields"][m.group(3)] = (m.group(1), m.group(2) == "yes",
                                                     set(m.group(4).split()))
    return recs


def record_type(ftype, nullable, ns, recs):
    """The def type of a records.def field."""
    if ftype in ("string", "int32", "int64", "bool"):
        return ftype + ("?" if nullable else "")
    m = re.fullmatch(r"list<(\w+)>", ftype)
    if m:
        return "list<%s>" % qualify_record(m.group(1), ns, recs)
    if ftype.startswith("map<"):
        return None
    return qualify_record(ftype, ns, recs) + ("?" if nullable else "")


# records.def's own record names (Outer_Inner for nested ones) -> qualified names.
ALIASES = {}


def qualify_record(name, ns, recs):
    if name == "string":
        return "string"
    if name in ALIASES:
        return ALIASES[name]
    for cand in ("lookhub::model::" + (ns + "::" if ns else "") + name,
                 "lookhub::model::" + name):
        if cand in recs:
            return cand
    for q in recs:
        if q.endswith("::" + name):
            return q
    return "lookhub::model::" + name


def assign_slots(groups, empties):
    slot = 0
    slots = []
    by_start = {}
    for g in groups:
        by_start[g.first] = g
    for g in groups:
        while slot in empties:
            slots.append(None)
            slot += 1
        if g.first != slot:
            fail("group %s starts at %d, declared %d" % (g.name, slot, g.first))
        if g.pending:
            if g.members:
                fail("pending group %s lists members" % g.name)
            for i in range(g.size):
                # Every group but a namespace's opens with its type descriptor.
                kind = "type" if i == 0 and g.kind != "namespace" else "pending"
                m = Member(g, kind, "slot%d" % (slot + i), None, None, g.lineno)
                m.slot = slot + i
                g.members.append(m)
                slots.append(m)
            slot += g.size
            continue
        if len(g.members) != g.size:
            fail("group %s has %d members, declared %d" % (g.name, len(g.members), g.size))
        for m in g.members:
            m.slot = slot
            slots.append(m)
            slot += 1
    while slot in empties:
        slots.append(None)
        slot += 1
    if slot != TOTAL:
        fail("the table holds %d slots, not %d" % (slot, TOTAL))
    if tuple(sorted(empties)) != EMPTY_SLOTS:
        fail("the empty entries are %s" % empties)
    return slots


def lint_order(groups):
    for g in groups:
        if g.kind in ("helpers", "enum") or g.pending:
            continue
        props = [m.name for m in g.members if m.kind == "get"]
        fns = [m.name for m in g.members if m.kind in ("fn", "nsfn")]
        for seq, what in ((props, "properties"), (fns, "functions")):
            if g.kind == "namespace" or g.name.endswith("Constants"):
                break
            if seq != sorted(seq):
                fail("%s: %s out of code-point order: %s" % (g.name, what, seq))
        order = {"type": 0, "instance": 1, "ctor": 2, "get": 3, "set": 3, "fn": 4, "nsfn": 4}
        ranks = [order.get(m.kind, 5) for m in g.members]
        if ranks != sorted(ranks):
            fail("%s: members out of kind order" % g.name)


def count_kinds(slots):
    counts = {k: 0 for k in KIND_COUNTS}
    pending = 0
    for m in slots:
        if m is None:
            counts["empty"] += 1
        elif m.kind == "pending":
            pending += 1
        else:
            counts[m.kind] += 1
    return counts, pending


def name_members(groups):
    for g in groups:
        seen = {}
        for m in g.members:
            if m.kind == "type":
                base = "_type"
            elif m.kind == "instance":
                base = "_instance"
            elif m.kind == "ctor":
                base = g.short
            elif m.kind in ("get", "set"):
                base = m.kind + "_" + m.name
            else:
                base = m.name
            n = seen.get(base, 0) + 1
            seen[base] = n
            m.cname = base if n == 1 else "%s_%d" % (base, n)


class TypeMap:
    """C and C++ forms of the def's value types."""

    def __init__(self, groups, handles=()):
        self.groups = {g.name: g for g in list(groups) + list(handles)}

    def group_of(self, t):
        return self.groups.get(t.rstrip("?"))

    def c_type(self, t):
        if t in SCALARS:
            return SCALARS[t][0]
        value = VALUE_RE.fullmatch(t)
        if value:
            return "lookkit_kref_" + VALUE_HANDLES[value.group(1)]
        if t in ("string", "string?", "text"):
            return "const char*"
        if t in BOXES:
            return "lookkit_kref_" + BOXES[t]
        if t.startswith("list<"):
            return "lookkit_kref_collections_List"
        if t.startswith("map<"):
            return "lookkit_kref_collections_Map"
        if t.startswith("array<"):
            return "lookkit_kref_Array"
        if t.rstrip("?") in OTHER_HANDLES:
            return "lookkit_kref_" + OTHER_HANDLES[t.rstrip("?")]
        g = self.group_of(t)
        if g is None:
            fail("unknown type %s" % t)
        return g.handle

    def arg(self, t, v, slot):
        """(C++ expression, check) of argument |v| of type |t|: the slot calls nothing when
        the check fails. Where null may be given (the value is absent), a handle of another
        kind is refused all the same, never read as absent."""
        expr, check = self.conversion(t, v)
        kind = self.kind(t)
        if check is None and kind:
            check = "capi::isAbsentOr<%s>(%s.pinned)" % (kind, v)
        return expr, check

    def item_cpp(self, item):
        """The C++ type of one item of a list<item> argument."""
        return "std::string" if item == "string" else "std::shared_ptr<%s>" % (
            self.group_of(item).cpp)

    def kind(self, t):
        """The C++ class the object behind a handle argument of type |t| must be, or None
        where any object is taken (or the member sorts out the object itself)."""
        base = t.rstrip("?")
        m = re.fullmatch(r"(?:list|array)<(.+)>", base)
        if m:
            return "core::ArrayListObject<%s>" % self.item_cpp(m.group(1))
        if t in BOXES:
            return "capi::Box<%s>" % BOX_CPP[t]
        if base == "exception":
            return "capi::ExceptionObject"
        if base in ("map", "textmap"):
            return "core::StringMapObject"
        if base in RUNTIME_ARGS:
            return RUNTIME_ARGS[base]
        g = self.group_of(t)
        if g is None or g.kind == "enum" or g.object_cpp == "core::Object":
            return None
        return g.object_cpp

    def conversion(self, t, v):
        """(C++ expression, null check) of argument |v| of type |t|."""
        if t in SCALARS:
            return SCALARS[t][1].format(v=v), None
        if t == "string":
            return "capi::text(%s)" % v, v
        if t == "string?":
            return "capi::optionalText(%s)" % v, None
        if t == "text":
            return "capi::text(%s)" % v, None
        if t in BOXES:
            return "capi::unbox<%s>(%s.pinned)" % (BOX_CPP[t], v), None
        if t.rstrip("?") == "exception":
            return "capi::exceptionArgument(%s.pinned)" % v, None
        if t == "textmap?":
            return "capi::optionalTextMap(%s.pinned)" % v, None
        value = VALUE_RE.fullmatch(t)
        if value:
            expr = "core::unpinAs<capi::Held<%s>>(%s.pinned)" % (value.group(2), v)
            return expr, v + ".pinned"
        if t.rstrip("?") in RUNTIME_ARGS:
            expr = "core::unpinAs<%s>(%s.pinned)" % (RUNTIME_ARGS[t.rstrip("?")], v)
            return expr, (None if t.endswith("?") else v + ".pinned")
        if t.rstrip("?") in ("any", "list", "map", "bytes", "baselistener", "function"):
            return "core::unpin(%s.pinned)" % v, (None if t.endswith("?") else v + ".pinned")
        m = re.fullmatch(r"(?:list|array)<(.+)>\??", t)
        if m:
            return "capi::listArgument<%s>(%s.pinned)" % (self.item_cpp(m.group(1)), v), None
        g = self.group_of(t)
        if g is None:
            fail("unknown type %s" % t)
        if g.kind == "enum":
            # Only an entry of this enum passes (null too where the value may be absent):
            # an entry of another enum is refused like a handle of another class.
            nullable = t.endswith("?")
            check = "capi::isEnumArgument(&kType_%s, %s.pinned, %s)" % (
                g.ident, v, "true" if nullable else "false")
            convert = "optionalEnumArgument" if nullable else "enumArgument"
            return "capi::%s<%s>(%s.pinned)" % (convert, g.cpp, v), check
        expr = "core::unpinAs<%s>(%s.pinned)" % (g.object_cpp, v)
        return expr, (None if t.endswith("?") else v + ".pinned")

    def result(self, t, v):
        if t in SCALARS:
            return SCALARS[t][2].format(v=v)
        value = VALUE_RE.fullmatch(t)
        if value:
            return "%s{core::pin(capi::held(std::make_shared<%s>(%s)))}" % (
                self.c_type(t), value.group(2), v)
        if t in ("string", "string?"):
            return "capi::textResult(%s)" % v
        if t in BOXES:
            return "capi::box<lookkit_kref_%s>(%s)" % (BOXES[t], v)
        if t.startswith("list<"):
            return "lookkit_kref_collections_List{capi::pinList(%s)}" % v
        if t.rstrip("?") == "exception":
            return "lookkit_kref_Exception{capi::pinException(%s)}" % v
        g = self.group_of(t)
        if g is not None and g.kind == "enum":
            names = ", ".join('"%s"' % m.name for m in g.members if m.kind == "entry")
            return "%s{capi::enumResult(&kType_%s, %s, {%s})}" % (g.handle, g.ident, v, names)
        return "%s{core::pin(%s)}" % (self.c_type(t), v)


def member_signature(m, recs, types):
    """(result type, [(type, name)]) of |m| in def types, or None when unknown."""
    g = m.group
    if m.kind == "type":
        return ("@type", [])
    if m.kind in ("instance", "entry"):
        return (g.name, [])
    rec = recs.get(g.name)
    if rec and m.kind == "ctor" and m.mask:
        return reading_constructor(m, rec, recs)
    if not m.sig and g.kind == "serializer":
        return serializer_signature(m)
    if not m.sig and g.statics and m.kind == "fn" and m.name == "serializer":
        return ("kserializer", [])
    if m.sig:
        params, result = m.sig
        args = []
        if params and params.strip("()").strip():
            for i, p in enumerate(params.strip("()").split(",")):
                words = p.split()
                args.append((words[0], words[1] if len(words) > 1 else "a%d" % i))
        if m.kind == "ctor":
            result = g.name
        return (result or "void", args)
    rec = recs.get(g.name)
    if rec and m.kind in PROPERTY_KINDS and m.name in rec["fields"]:
        ftype, nullable, _ = rec["fields"][m.name]
        t = record_type(ftype, nullable, rec["ns"], recs)
        if t is None:
            return None
        if m.kind == "get":
            return (t, [])
        return ("void", [(t, "value")])
    return None


def serializer_signature(m):
    """The members every record serializer shares."""
    record = m.group.name[:-len("::Serializer")]
    sigs = {"descriptor": ("descriptor", []), "childSerializers": ("array<any>", []),
            "deserialize": (record, [("decoder", "decoder")]),
            "serialize": ("void", [("encoder", "encoder"), (record, "value")])}
    return sigs.get(m.name)


def reading_constructor(m, rec, recs):
    """The reading constructor's arguments from records.def: the presence masks, every
    field in key order, the marker. Any field may be null (its bit may be clear): a
    required text reads null as "" and an object or list as absent."""
    fields = list(rec["fields"].items())
    masks = (len(fields) + 31) // 32
    declared = [p for p in (m.sig[0] or "").strip("()").split(",") if p.strip()] if m.sig else []
    if declared and len(declared) != masks + len(fields) + 1:
        fail("%s: the reading constructor lists %d arguments, records.def %d" % (
            m.group.name, len(declared), masks + len(fields) + 1))
    args = [("int32", "seen%d" % i) for i in range(masks)]
    for name, (ftype, nullable, _) in fields:
        t = record_type(ftype, nullable, rec["ns"], recs)
        if t == "string":
            t = "text"
        elif not t.endswith("?") and (t.startswith("list<") or "::" in t):
            t += "?"
        args.append((t, name))
    args.append(("marker?", "marker"))
    return (m.group.name, args)


def c_params(m, sig, types):
    out = []
    if m.kind in ("get", "set", "fn"):
        out.append((m.group.handle, "self"))
    for t, n in sig[1]:
        out.append((types.c_type(t), n))
    return out


def bridge(m, sig, types):
    """The extern "C" bridge of |m| as lines."""
    g = m.group
    result, args = sig
    ret_c = "void" if result == "void" else types.c_type(result)
    params = c_params(m, sig, types)
    # Flags cross as one byte of which only bit 0 counts.
    decl_params = ", ".join(("uint8_t" if t == "bool" else t) + " " + n for t, n in params)
    fname = "lookkit_slot_%d" % m.slot
    out = ["%s %s(%s) {" % (ret_c, fname, decl_params)]
    conv = []
    checks = []
    if m.kind in ("get", "set", "fn"):
        receiver = "core::unpinAs<%s>(self.pinned)" % g.object_cpp
        if g.exception:
            # The error object of the group's class inside the handle's error object.
            receiver = "capi::exceptionOf<%s>(%s)" % (g.cpp, receiver)
        out.append("  auto receiver = %s;" % receiver)
        if g.kind == "enum":
            # Every enum's entries are EnumEntry objects: only an entry of this enum is a
            # receiver, as only one is an argument of this enum.
            checks.append(types.arg(g.name, "self", m.slot)[1])
        else:
            checks += ["self.pinned", "receiver"]
    for t, n in args:
        if t.rstrip("?") == "marker":
            continue  # the reading constructor's marker carries nothing
        expr, check = types.arg(t, n, m.slot)
        if check == n + ".pinned" and expr.startswith("core::unpin"):
            # A required object: converted first, so that a handle of another class is
            # refused like a null one.
            out.append("  auto arg_%s = %s;" % (n, expr))
            check = expr = "arg_" + n
            if VALUE_RE.fullmatch(t):
                expr = "*%s->get()" % expr
        if check:
            checks.insert(0, check)
        conv.append(expr)
    if checks:
        out.append("  if (%s)" % " || ".join("!" + c for c in checks))
        out.append("    return capi::nullArgument<%s>(%d);" % (ret_c, m.slot))
    # A holder's members reach the plain instance behind it.
    target = "receiver->get()." if g.holder else "receiver->"
    if m.call:
        call = m.call
        # $12 before $1, so that no number swallows the start of a longer one.
        for i, c in reversed(list(enumerate(conv))):
            call = call.replace("$%d" % (i + 1), c)
        call = call.replace("$self", "receiver")
    elif m.kind == "get" and g.statics:
        call = "%s::%s" % (g.cpp, m.name)
    elif m.kind == "fn" and g.builder and result == g.name:
        call = "capi::same(receiver, receiver->%s(%s))" % (m.name, ", ".join(conv))
    elif m.kind == "fn" and g.statics and m.name == "serializer" and result == "kserializer":
        call = "capi::serializerObject<%s>()" % g.cpp
    elif m.kind == "fn" and g.statics:
        call = "%s::%s(%s)" % (g.cpp, m.name, ", ".join(conv))
    elif m.kind == "get":
        call = "%sget_%s()" % (target, m.name)
    elif m.kind == "set":
        call = "%sset_%s(%s)" % (target, m.name, conv[0])
    elif m.kind == "fn":
        call = "%s%s(%s)" % (target, m.name, ", ".join(conv))
    elif m.kind == "ctor" and g.exception:
        call = "capi::newException<%s>(%s)" % (g.cpp, ", ".join(conv))
    elif m.kind == "ctor":
        call = "std::make_shared<%s>(%s)" % (g.cpp, ", ".join(conv))
    elif m.kind == "nsfn":
        call = "%s::%s(%s)" % (g.cpp, m.name, ", ".join(conv))
    elif m.kind == "instance" and g.holder:
        call = "capi::singletonObject<%s>()" % g.cpp
    elif m.kind == "instance" and g.kind == "serializer":
        call = "capi::serializerObject<%s>()" % g.record_cpp
    elif m.kind == "instance" and g.statics:
        call = "capi::staticsObject<%s>()" % g.cpp
    elif m.kind == "instance":
        call = "%s::getInstance()" % g.cpp
    else:
        fail("no call for %s" % m.cname)
    if result == "void":
        out.append("  capi::guard(%d, [&] { %s; });" % (m.slot, call))
    else:
        out.append("  return capi::guard(%d, [&] { return %s; });" % (
            m.slot, types.result(result, call)))
    out.append("}")
    return out, fname, ret_c, [t for t, _ in params]


def type_descriptor(g, bound):
    var = "kType_%s" % g.ident
    if g.kind == "enum":
        test = "&capi::isEnumEntryOf<&%s>" % var
    elif bound and g.exception:
        test = "&capi::isExceptionOf<%s>" % g.cpp
    elif bound:
        test = "&capi::isA<%s>" % g.object_cpp
    else:
        test = "nullptr"
    return var, 'const lookkit_KType %s = {"%s", %s};' % (var, g.name, test)


def main():
    if len(sys.argv) != 5:
        fail("usage: capigen.py <symbols.def> <unbound.txt> <records.def> <out dir>")
    groups, empties, handles = parse_def(sys.argv[1])
    unbound = set()
    with open(sys.argv[2], encoding="utf-8") as f:
        for raw in f:
            line = raw.split("#", 1)[0].strip()
            if line:
                unbound.add(line)
    recs = parse_records(sys.argv[3])
    out_dir = sys.argv[4]
    slots = assign_slots(groups, empties)
    lint_order(groups)
    counts, pending = count_kinds(slots)
    if pending == 0 and counts != KIND_COUNTS:
        fail("kind counts %s differ from %s" % (counts, KIND_COUNTS))
    for kind, n in counts.items():
        if n > KIND_COUNTS[kind]:
            fail("%d %s slots, at most %d" % (n, kind, KIND_COUNTS[kind]))
    name_members(groups)
    types = TypeMap(groups, handles)
    known = {g.name for g in groups}
    for u in unbound:
        if u not in known and u.rsplit("::", 1)[0] not in known:
            fail("the unbound list names %s, which the table does not declare" % u)

    # The bridges.
    bridges, descriptors, entries = [], [], []
    table = {}  # slot -> (function name, C result, C params) for bound members
    for g in groups:
        group_built = g.name not in unbound and not g.pending
        var, text = type_descriptor(g, group_built and g.kind not in ("namespace", "helpers"))
        if g.kind not in ("namespace", "helpers"):
            descriptors.append(text)
        ordinal = 0
        for m in g.members:
            if m.kind == "pending":
                continue
            if m.kind == "helper":
                table[m.slot] = ("lookkit_helper_" + m.name,) + HELPER_SIGS[m.name]
                m.bound = True
                continue
            if m.kind == "type":
                fname = "lookkit_slot_%d" % m.slot
                bridges += ["const lookkit_KType* %s() {" % fname,
                            "  return &%s;" % var, "}"]
                table[m.slot] = (fname, "const lookkit_KType*", [])
                m.bound = True
                continue
            if m.kind == "entry":
                fname = "lookkit_slot_%d" % m.slot
                bridges += ["%s %s() {" % (g.handle, fname),
                            "  return %s{capi::enumEntry<&%s>(%d, \"%s\")};" % (
                                g.handle, var, ordinal, m.name), "}"]
                ordinal += 1
                table[m.slot] = (fname, g.handle, [])
                m.bound = True
                continue
            if not group_built or any(fnmatch.fnmatchcase("%s::%s" % (g.name, m.cname), u)
                                      for u in unbound):
                continue
            sig = member_signature(m, recs, types)
            if sig is None:
                fail("%s::%s (slot %d) has no signature; declare one or list it in "
                     "unbound.txt" % (g.name, m.cname, m.slot))
            lines, fname, ret_c, params = bridge(m, sig, types)
            bridges += lines
            table[m.slot] = (fname, ret_c, params)
            m.bound = True

    os.makedirs(out_dir, exist_ok=True)
    write_header(out_dir, groups, handles, slots, table)
    write_bridges(out_dir, bridges, descriptors)
    write_table(out_dir, slots, table)
    with open(os.path.join(out_dir, "slot_index.tsv"), "w", encoding="utf-8") as f:
        for i, m in enumerate(slots):
            if m is None:
                f.write("%d\t-\t-\tempty\t0\n" % i)
            else:
                f.write("%d\t%s\t%s\t%s\t%d\n" % (i, m.group.name, m.cname, m.kind,
                                                  1 if m.bound else 0))


def write_header(out_dir, groups, opaque, slots, table):
    handles = ["lookkit_kref_" + h for h in STD_HANDLES]
    handles += [g.handle for g in groups if g.kind not in ("namespace", "helpers")]
    handles += [h.handle for h in opaque]
    out = ["/* lookkit's function table. Generated by lookkit/codegen/capigen.py from",
           " * lookkit/capi/symbols.def; do not edit. Plain C (C11 or later) and C++. */",
           "#ifndef LOOKKIT_API_H_", "#define LOOKKIT_API_H_", "",
           "#include <stdbool.h>", "#include <stdint.h>", "",
           "#ifdef __cplusplus", 'extern "C" {', "#endif", "",
           "/* An opaque type descriptor; compare objects against it with IsInstance. */",
           "typedef struct lookkit_KType lookkit_KType;", "",
           "/* Handles: one counted reference each, released once with DisposeStablePointer. */"]
    for h in handles:
        out.append("typedef struct { void* pinned; } %s;" % h)
    out += ["", "typedef struct {"]
    for g in groups:
        out.append("  struct {")
        for m in g.members:
            if m.slot in EMPTY_SLOTS:
                continue
            entry = table.get(m.slot)
            if entry:
                _, ret, params = entry
                out.append("    %s (*%s)(%s); /* %d */" % (ret, m.cname,
                                                        ", ".join(params) or "void", m.slot))
            else:
                out.append("    void (*%s)(void); /* %d, not available yet */" % (
                    m.cname, m.slot))
        out.append("  } %s;" % g.ident)
        # The empty entries directly follow the group before them.
        nxt = g.members[-1].slot + 1 if g.members else g.first
        if nxt in EMPTY_SLOTS:
            out.append("  void (*empty_%d)(void); /* %d, always null */" % (nxt, nxt))
    out += ["} lookkit_ExportedSymbols;", "",
            "/* The one table, the same address on every call; any thread. */",
            "const lookkit_ExportedSymbols* lookkit_symbols(void);", "",
            "#ifdef __cplusplus", "}", "#endif", "#endif  /* LOOKKIT_API_H_ */", ""]
    with open(os.path.join(out_dir, "lookkit_api.h"), "w", encoding="utf-8") as f:
        f.write("\n".join(out))


def write_bridges(out_dir, bridges, descriptors):
    out = ["// Slot bridges. Generated by lookkit/codegen/capigen.py; do not edit.",
           '#include "lookkit/capi/bridge_includes.h"', "",
           "namespace {", "using namespace lookhub;", "namespace capi = lookhub::capi;", ""]
    out += descriptors
    out += ["", "}  // namespace", "", 'extern "C" {', ""]
    out += bridges
    out += ["", '}  // extern "C"', ""]
    with open(os.path.join(out_dir, "slot_bridges.cpp"), "w", encoding="utf-8") as f:
        f.write("\n".join(out))


def write_table(out_dir, slots, table):
    out = ["// The function table. Generated by lookkit/codegen/capigen.py; do not edit.",
           "#include <cstdint>", "", '#include "lookkit_api.h"',
           '#include "lookkit/capi/helper_slots.h"', "", 'extern "C" {']
    for i, m in enumerate(slots):
        if i in table and not table[i][0].startswith("lookkit_helper_"):
            fname, ret, params = table[i]
            ps = ", ".join("uint8_t" if p == "bool" else p for p in params)
            out.append("%s %s(%s);" % (ret, fname, ps or "void"))
    out += ["}", "", "namespace {",
            "using Slot = void (*)();",
            "static_assert(sizeof(lookkit_ExportedSymbols) == %d * sizeof(Slot));" % TOTAL, "",
            "// Filled at load, never written afterwards.",
            "const Slot kTable[%d] = {" % TOTAL]
    for i in range(TOTAL):
        if i in table:
            out.append("    reinterpret_cast<Slot>(&%s),  // %d" % (table[i][0], i))
        else:
            out.append("    nullptr,  // %d" % i)
    out += ["};", "}  // namespace", "",
            'extern "C" __attribute__((visibility("default"))) const lookkit_ExportedSymbols*',
            "lookkit_symbols(void) {",
            "  return reinterpret_cast<const lookkit_ExportedSymbols*>(kTable);", "}", ""]
    with open(os.path.join(out_dir, "symbol_table.cpp"), "w", encoding="utf-8") as f:
        f.write("\n".join(out))


if __name__ == "__main__":
    main()
