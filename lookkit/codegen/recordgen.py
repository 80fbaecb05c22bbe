#!/usr/bin/env python3
"""Generates lookkit's record classes and their serializers from records.def.

Usage: recordgen.py <records.def> <out.h> <out.cc>

For each record: its fields, get_/set_ accessors, the reading constructor (presence masks
and one value per key), the constructors the record asks for, and a nested Serializer
with its descriptor, a lenient reader that fills the slots straight from the text and a
writer that writes every key in descriptor order. Members marked `decl` and getters marked
`derived` are declared here and written by hand.
"""
import re
import shlex
import sys

SCALARS = {"string", "int32", "int64", "bool"}
# Record name -> its namespace below lookhub::model ("" for lookhub::model itself).
NAMESPACE = {}


def qualified(name, from_ns):
    """|name| as code in namespace |from_ns| refers to it."""
    ns = NAMESPACE.get(name, "")
    if ns == from_ns:
        return name
    return "::lookhub::model::" + (ns + "::" if ns else "") + name


class Field:
    def __init__(self, index, key, ftype, nullable, default, prop, flags):
        self.index, self.key, self.type, self.nullable = index, key, ftype, nullable
        self.default, self.prop, self.flags = default, prop, set(flags)
        self.ns = ""  # namespace of the record holding the field
        # The one map form: JSON object of requirement name -> list of records.
        m = re.fullmatch(r"map<string,list<(\w+)>>", ftype)
        self.map = bool(m)
        if not m:
            m = re.fullmatch(r"list<(\w+)>", ftype)
        self.item = m.group(1) if m else None
        if ftype in SCALARS or (self.item == "string"):
            self.record = None
        else:
            self.record = self.item or ftype

    @property
    def member(self):
        return self.prop + "_"

    def q(self, name):
        return qualified(name, self.ns)

    @property
    def kind(self):
        if self.map:
            return "kRecordMap"
        if self.item == "string":
            return "kStringList"
        if self.item:
            return "kRecordList"
        return {"string": "kString", "int32": "kInt32", "int64": "kInt64",
                "bool": "kBoolean"}.get(self.type, "kRecord")

    def cpp_type(self):
        if self.map:
            return "RecordMapRef<%s>" % self.q(self.item)
        if self.item == "string":
            return "StringListRef"
        if self.item:
            return "RecordListRef<%s>" % self.q(self.item)
        if self.type == "string":
            return "std::optional<std::string>" if self.nullable else "std::string"
        base = {"int32": "int32_t", "int64": "int64_t", "bool": "bool"}.get(self.type)
        if base:
            return "std::optional<%s>" % base if self.nullable else base
        return "std::shared_ptr<%s>" % self.q(self.type)

    def default_expr(self):
        d = self.default
        if d == "null":
            return "std::nullopt" if self.type in SCALARS else "nullptr"
        if d == '""':
            return "std::string()"
        if re.fullmatch(r'"[^"\\]*"', d):
            return "std::string(%s)" % d
        if d == "false" or re.fullmatch(r"-?[0-9]+", d):
            return d
        if d == "[]":
            if self.map:
                return "std::make_shared<RecordMap<%s>>()" % self.q(self.item)
            if self.item == "string":
                return "std::make_shared<StringList>()"
            return "std::make_shared<RecordList<%s>>()" % self.q(self.item)
        if d == "new":
            target = RECORDS[self.type]
            if target.ctors & {"empty", "defaults"}:
                return "std::make_shared<%s>()" % self.q(self.type)
            # No constructor without arguments: the reading constructor with no key seen.
            values = [f.default_expr() for f in target.fields]
            return "std::make_shared<%s>(%s)" % (
                self.q(self.type), ", ".join(["0"] * target.masks + values))
        raise SystemExit("no default expression for %s" % self.key)


RECORDS = {}
# Marker interfaces (no operations) in declaration order; records name them with implements=.
INTERFACES = []


class Record:
    def __init__(self, name, opts):
        self.name, self.fields, self.decls = name, [], []
        self.ctors = set(opts.get("ctors", "").split(",")) - {""}
        self.nested = opts.get("nested")
        self.ns = opts.get("ns", "")
        self.data = opts.get("kind") == "data"
        self.accessors = opts.get("access") != "none"
        self.envelope = opts.get("envelope")
        self.init = opts.get("init")
        self.implements = [i for i in opts.get("implements", "").split(",") if i]
        self.serial_name = "lookhub::model::" + (self.ns + "::" if self.ns else "") + (
            self.nested or name)
        # The class's own short name, as its text form starts.
        self.short_name = self.nested.split("::")[1] if self.nested else name

    @property
    def masks(self):
        return (len(self.fields) + 31) // 32


def parse(path):
    records, current, includes = [], None, []
    with open(path, encoding="utf-8") as f:
        for lineno, raw in enumerate(f, 1):
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            if line.startswith("include "):
                includes.append(line.split(None, 1)[1].strip('"'))
            elif line.startswith("interface "):
                INTERFACES.append(line.split()[1])
            elif line.startswith("record "):
                parts = line.split()
                opts = dict(p.split("=", 1) for p in parts[2:])
                current = Record(parts[1], opts)
                records.append(current)
            elif line == "end":
                current = None
            elif line.startswith("decl "):
                current.decls.append(line[5:])
            else:
                if current is None:
                    raise SystemExit("%s:%d: field outside a record" % (path, lineno))
                parts = shlex.split(line, posix=False)
                if len(parts) < 5:
                    raise SystemExit("%s:%d: short field line" % (path, lineno))
                key, ftype, nullable, default, prop = parts[:5]
                current.fields.append(Field(len(current.fields), key.strip('"'), ftype,
                                            nullable == "yes", default, prop, parts[5:]))
    for r in records:
        if len(r.fields) > 64:
            raise SystemExit("%s: more than 64 keys" % r.name)
        NAMESPACE[r.name] = r.ns
        RECORDS[r.name] = r
        for f in r.fields:
            f.ns = r.ns
    for r in records:
        if r.envelope and r.envelope != "self" and r.envelope not in [f.prop for f in r.fields]:
            raise SystemExit("%s: envelope names no property" % r.name)
        for i in r.implements:
            if i not in INTERFACES:
                raise SystemExit("%s: undeclared interface %s" % (r.name, i))
    return records, includes


def cstr(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def ctor_fields(rec):
    return [f for f in rec.fields if "noctor" not in f.flags]


def namespace_open(ns):
    return "namespace lookhub::model%s {" % ("::" + ns if ns else "")


def namespace_close(ns):
    return "}  // namespace lookhub::model%s" % ("::" + ns if ns else "")


def in_namespaces(records, emit):
    """Lines of emit(record) for each record, each run of one namespace in its block."""
    out, ns = [], None
    for r in records:
        if r.ns != ns:
            if ns is not None:
                out += [namespace_close(ns), ""]
            ns = r.ns
            out += [namespace_open(ns), ""]
        out += emit(r)
    if ns is not None:
        out.append(namespace_close(ns))
    return out


def envelope_members(r):
    """The response operations of an envelope, read from its fields."""
    out = ["  std::optional<std::string> getResponseMessage() const override { return message_; }",
           "  int32_t getStatusCode() const override { return status_code_; }"]
    if r.envelope == "self":
        out.append("  const %s* getResponseData() const { return this; }" % r.name)
        present = "true"
    else:
        f = next(f for f in r.fields if f.prop == r.envelope)
        out.append("  const %s& getResponseData() const { return %s; }" % (f.cpp_type(), f.member))
        present = "true" if f.type in SCALARS and not f.nullable else (
            "%s.has_value()" % f.member if f.type in SCALARS else "%s != nullptr" % f.member)
    out.append("  bool hasResponseData() const override { return %s; }" % present)
    return out


def header(records, includes):
    out = ["// Generated by lookkit/codegen/recordgen.py from lookkit/model/records.def.",
           "#pragma once", "",
           "#include <cstdint>", "#include <memory>", "#include <optional>",
           "#include <string>", "#include <utility>", "#include <vector>", "",
           '#include "lookkit/runtime/object.h"',
           '#include "lookkit/model/json/record_serializer.h"']
    out += ['#include "%s"' % inc for inc in includes]
    out += ["", "namespace lookhub::model {", "",
            "using StringList = std::vector<std::string>;",
            "using StringListRef = std::shared_ptr<StringList>;",
            "template <typename T>", "using RecordList = std::vector<std::shared_ptr<T>>;",
            "template <typename T>", "using RecordListRef = std::shared_ptr<RecordList<T>>;",
            "// A JSON object of names to record lists, members in the order they came.",
            "template <typename T>",
            "struct RecordMap : std::vector<std::pair<std::string, RecordListRef<T>>> {",
            "  using std::vector<std::pair<std::string, RecordListRef<T>>>::vector;",
            "};",
            "template <typename T>", "using RecordMapRef = std::shared_ptr<RecordMap<T>>;", ""]
    for i in INTERFACES:
        out += ["// A marker interface: no operations; the records that implement it say so.",
                "class %s {};" % i, ""]
    out += ["}  // namespace lookhub::model", ""]
    out += in_namespaces(records, lambda r: ["class %s;" % r.name])
    out.append("")
    nested_by_outer = {}
    for r in records:
        if r.nested:
            outer, inner = r.nested.split("::")
            nested_by_outer.setdefault(outer, []).append((inner, r.name))
    out += in_namespaces(records, lambda r: record_class(r, nested_by_outer))
    return "\n".join(out) + "\n"


def record_class(r, nested_by_outer):
    n = r.name
    out = []
    base = "NetResponseChecker" if r.envelope else "core::Object"
    bases = ["public %s" % base] + ["public ::lookhub::model::%s" % i for i in r.implements]
    out.append("class %s : %s {" % (n, ", ".join(bases)))
    out.append(" public:")
    for inner, target in nested_by_outer.get(n, []):
        out.append("  using %s = %s;" % (inner, target))
    out += ["  class Serializer final : public json::RecordSerializer<%s> {" % n,
            "   public:",
            "    const json::SerialDescriptor& get_descriptor() const override;",
            "    const std::vector<json::ElementSerializer>& childSerializers() const override;",
            "    std::shared_ptr<%s> deserialize(json::LenientReader& reader) const override;" % n,
            "    void serialize(json::JsonWriter& writer, const %s& record) const override;" % n,
            "  };",
            "  static const Serializer& serializer();", ""]
    masks = ", ".join("int32_t seen%d" % i for i in range(r.masks))
    values = ", ".join("%s %s" % (f.cpp_type(), f.prop) for f in r.fields)
    out.append("  // Reading constructor: a key whose bit is clear takes its default.")
    out.append("  %s(%s, %s);" % (n, masks, values))
    if "full" in r.ctors or "defaults" in r.ctors:
        with_defaults = "defaults" in r.ctors
        params = []
        for f in ctor_fields(r):
            p = "%s %s" % (f.cpp_type(), f.prop)
            if with_defaults:
                p += " = " + f.default_expr()
            params.append(p)
        explicit = "explicit " if len(params) == 1 or with_defaults else ""
        out.append("  %s%s(%s);" % (explicit, n, ", ".join(params)))
    if "empty" in r.ctors:
        out.append("  %s();" % n)
    out.append("")
    for f in r.fields:
        if "noaccess" in f.flags or not r.accessors:
            continue
        t = f.cpp_type()
        if "derived" in f.flags:
            out.append("  %s get_%s();" % (t, f.prop))
        else:
            out.append("  const %s& get_%s() const { return %s; }" % (t, f.prop, f.member))
        if "nosetter" not in f.flags:
            out.append("  void set_%s(%s value) { %s = std::move(value); }"
                       % (f.prop, t, f.member))
    if r.envelope:
        out.append("")
        out += envelope_members(r)
    if r.data:
        out += ["",
                "  // Value equality over every field in key order, its hash and text form.",
                "  bool equals(const core::Object* other) const;",
                "  int32_t hashCode() const;",
                "  std::string toString() const;"]
    if r.decls:
        out.append("")
        out += ["  " + d for d in r.decls]
    out.append("")
    out.append(" private:")
    for f in r.fields:
        out.append("  %s %s;" % (f.cpp_type(), f.member))
    out += ["};", ""]
    return out


def read_value(f, target, indent):
    """Code reading one value of |f| into |target|."""
    pad = " " * indent
    lines = []
    if f.nullable:
        lines.append("%sif (reader.tryNull()) {" % pad)
        lines.append("%s  %s = %s;" % (pad, target, "std::nullopt" if f.type in SCALARS
                                            else "nullptr"))
        lines.append("%s} else {" % pad)
        pad += "  "
    if f.map:
        # A later member of the same name replaces the list in place; null is refused.
        item = "%s::serializer().deserialize(reader)" % f.q(f.item)
        lines += ["%sauto map = std::make_shared<RecordMap<%s>>();" % (pad, f.q(f.item)),
                  "%sreader.beginObject();" % pad,
                  "%sstd::string_view name;" % pad,
                  "%swhile (reader.nextKey(name)) {" % pad,
                  "%s  std::string member(name);" % pad,
                  "%s  auto list = std::make_shared<RecordList<%s>>();" % (pad, f.q(f.item)),
                  "%s  reader.beginArray();" % pad,
                  "%s  while (reader.nextItem())" % pad,
                  "%s    list->push_back(%s);" % (pad, item),
                  "%s  auto it = map->begin();" % pad,
                  "%s  while (it != map->end() && it->first != member)" % pad,
                  "%s    ++it;" % pad,
                  "%s  if (it == map->end())" % pad,
                  "%s    map->emplace_back(std::move(member), std::move(list));" % pad,
                  "%s  else" % pad,
                  "%s    it->second = std::move(list);" % pad,
                  "%s}" % pad,
                  "%s%s = std::move(map);" % (pad, target)]
    elif f.item:
        item = ("reader.readString()" if f.item == "string"
                else "%s::serializer().deserialize(reader)" % f.q(f.item))
        lt = "StringList" if f.item == "string" else "RecordList<%s>" % f.q(f.item)
        lines += ["%sauto list = std::make_shared<%s>();" % (pad, lt),
                  "%sreader.beginArray();" % pad,
                  "%swhile (reader.nextItem())" % pad,
                  "%s  list->push_back(%s);" % (pad, item),
                  "%s%s = std::move(list);" % (pad, target)]
    else:
        expr = {"string": "reader.readString()", "int32": "reader.readInt32()",
                "int64": "reader.readInt64()", "bool": "reader.readBool()"}.get(
                    f.type, "%s::serializer().deserialize(reader)" % f.q(f.type))
        lines.append("%s%s = %s;" % (pad, target, expr))
    if f.nullable:
        lines.append("%s}" % pad[:-2])
    return lines


def write_value(f, value):
    if f.map:
        body = ["  writer.beginObject();",
                "  for (const auto& [name, list] : *%s) {" % value,
                "    writer.key(name);",
                "    if (!list) {",
                "      writer.writeNull();",
                "      continue;",
                "    }",
                "    writer.beginArray();",
                "    for (const auto& item : *list)",
                "      %s::serializer().serialize(writer, *item);" % f.q(f.item),
                "    writer.endArray();",
                "  }",
                "  writer.endObject();"]
        return ["if (!%s) {" % value, "  writer.writeNull();", "} else {"] + body + ["}"]
    if f.item:
        item = ("writer.writeString(item)" if f.item == "string"
                else "%s::serializer().serialize(writer, *item)" % f.q(f.item))
        body = ["  writer.beginArray();",
                "  for (const auto& item : *%s)" % value,
                "    %s;" % item,
                "  writer.endArray();"]
        return ["if (!%s) {" % value, "  writer.writeNull();", "} else {"] + body + ["}"]
    if f.type == "string":
        return ["writer.writeString(%s);" % value]
    method = {"int32": "writeInt32", "int64": "writeInt64", "bool": "writeBool"}.get(f.type)
    if method:
        if f.nullable:
            return ["if (%s)" % value, "  writer.%s(*%s);" % (method, value),
                    "else", "  writer.writeNull();"]
        return ["writer.%s(%s);" % (method, value)]
    return ["if (!%s)" % value, "  writer.writeNull();", "else",
            "  %s::serializer().serialize(writer, *%s);" % (f.q(f.type), value)]


def source(records, header_include):
    out = ["// Generated by lookkit/codegen/recordgen.py from lookkit/model/records.def.",
           '#include "%s"' % header_include, "",
           '#include "lookkit/model/json/decoding_exception.h"',
           '#include "lookkit/model/record_values.h"', ""]
    out += in_namespaces(records, record_source)
    return "\n".join(out) + "\n"


def data_operations(r):
    """equals, hashCode and toString of a data record, over every field in key order."""
    n = r.name
    same = " &&\n         ".join(
        ["that"] + ["values::equal(%s, that->%s)" % (f.member, f.member) for f in r.fields])
    out = ["bool %s::equals(const core::Object* other) const {" % n,
           "  if (other == this)", "    return true;",
           "  const auto* that = dynamic_cast<const %s*>(other);" % n,
           "  return %s;" % same, "}", "",
           "int32_t %s::hashCode() const {" % n]
    out.append("  int32_t h = values::hash(%s);" % r.fields[0].member)
    for f in r.fields[1:]:
        out.append("  h = core::combineHash(h, values::hash(%s));" % f.member)
    out += ["  return h;", "}", "",
            "std::string %s::toString() const {" % n,
            "  std::string text(%s);" % cstr(r.short_name + "(")]
    for i, f in enumerate(r.fields):
        label = (", " if i else "") + f.prop + "="
        out.append("  text += %s;" % cstr(label))
        out.append("  text += values::text(%s);" % f.member)
    out += ['  return text + ")";', "}", ""]
    return out


def record_source(r):
    out = []
    n = r.name
    body_end = "  %s();\n}" % r.init if r.init else "}"
    # Reading constructor.
    masks = ", ".join("int32_t seen%d" % i for i in range(r.masks))
    values = ", ".join("%s %s" % (f.cpp_type(), f.prop) for f in r.fields)
    # Members are initialised once, from the value read or from the default.
    inits, checks = [], []
    for f in r.fields:
        bit = "(static_cast<uint32_t>(seen%d) & (1u << %d))" % (f.index // 32, f.index % 32)
        if f.default == "required":
            checks += ["  if (!%s)" % bit,
                       "    throw json::MissingFieldException(\"Field '%s' is required for "
                       "type with serial name '%s', but it was missing\");"
                       % (f.key, r.serial_name)]
            inits.append("%s(std::move(%s))" % (f.member, f.prop))
        else:
            inits.append("%s(%s ? std::move(%s) : %s)"
                         % (f.member, bit, f.prop, f.default_expr()))
    out += ["%s::%s(%s, %s)" % (n, n, masks, values),
            "    : " + ",\n      ".join(inits) + " {"] + checks + [body_end, ""]
    if "full" in r.ctors or "defaults" in r.ctors:
        params = ", ".join("%s %s" % (f.cpp_type(), f.prop) for f in ctor_fields(r))
        inits = []
        for f in r.fields:
            if "noctor" in f.flags:
                inits.append("%s(%s)" % (f.member, f.default_expr()))
            else:
                inits.append("%s(std::move(%s))" % (f.member, f.prop))
        out += ["%s::%s(%s)" % (n, n, params), "    : " + ",\n      ".join(inits) + " {",
                body_end, ""]
    if "empty" in r.ctors:
        inits = ["%s(%s)" % (f.member, f.default_expr()) for f in r.fields
                 if f.default != "required"]
        out += ["%s::%s()" % (n, n), "    : " + ",\n      ".join(inits) + " {", body_end,
                ""]
    # Serializer.
    out += ["const %s::Serializer& %s::serializer() {" % (n, n),
            "  static const Serializer instance;", "  return instance;", "}", ""]
    out += ["const json::SerialDescriptor& %s::Serializer::get_descriptor() const {" % n,
            "  static const json::SerialDescriptor descriptor{%s, {" % cstr(r.serial_name)]
    for f in r.fields:
        out.append("      {%s, %s}," % (cstr(f.key),
                                        "false" if f.default == "required" else "true"))
    out += ["  }};", "  return descriptor;", "}", ""]
    out += ["const std::vector<json::ElementSerializer>& "
            "%s::Serializer::childSerializers() const {" % n,
            "  static const std::vector<json::ElementSerializer> children{"]
    for f in r.fields:
        rec = ("[]() -> const json::SerialDescriptor& { return %s::serializer()"
               ".get_descriptor(); }" % f.q(f.record)) if f.record else "nullptr"
        out.append("      {json::ElementKind::%s, %s, %s}," % (
            f.kind, "true" if f.nullable else "false", rec))
    out += ["  };", "  return children;", "}", ""]
    # Reader: dispatch on the key's length, then compare.
    out.append("std::shared_ptr<%s> %s::Serializer::deserialize("
               "json::LenientReader& reader) const {" % (n, n))
    out.append("  uint32_t seen[%d] = {};" % r.masks)
    for f in r.fields:
        out.append("  %s v%d{};" % (f.cpp_type(), f.index))
    out += ["  reader.beginObject();", "  std::string_view key;",
            "  while (reader.nextKey(key)) {", "    switch (key.size()) {"]
    by_len = {}
    for f in r.fields:
        by_len.setdefault(len(f.key.encode("utf-8")), []).append(f)
    for length in sorted(by_len):
        out.append("      case %d:" % length)
        for f in by_len[length]:
            out.append("        if (key == %s) {" % cstr(f.key))
            out += read_value(f, "v%d" % f.index, 10)
            out.append("          seen[%d] |= 1u << %d;" % (f.index // 32, f.index % 32))
            out.append("          continue;")
            out.append("        }")
        out.append("        break;")
    out += ["      default:", "        break;", "    }", "    reader.skipValue();", "  }"]
    args = ", ".join(["static_cast<int32_t>(seen[%d])" % i for i in range(r.masks)] +
                     ["std::move(v%d)" % f.index for f in r.fields])
    out += ["  return std::make_shared<%s>(%s);" % (n, args), "}", ""]
    # Writer.
    out.append("void %s::Serializer::serialize(json::JsonWriter& writer, "
               "const %s& record) const {" % (n, n))
    out.append("  writer.beginObject();")
    for f in r.fields:
        out.append("  writer.key(%s);" % cstr(f.key))
        out += ["  " + line for line in write_value(f, "record.%s" % f.member)]
    out += ["  writer.endObject();", "}", ""]
    if r.data:
        out += data_operations(r)
    return out


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    records, includes = parse(sys.argv[1])
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        f.write(header(records, includes))
    with open(sys.argv[3], "w", encoding="utf-8") as f:
        f.write(source(records, "lookkit/model/records.h"))


if __name__ == "__main__":
    main()
