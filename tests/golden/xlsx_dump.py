#!/usr/bin/env python3
"""A workbook as plain text, for the golden tests.

    xlsx_dump.py [--full] BOOK.xlsx ...

Reads the package parts itself (zipfile + ElementTree), not through the
program's own workbook engine, so a fault that the engine both writes and
reads back the same way still shows. What it prints, in this order:

  - the defined names, sorted by scope then name;
  - every sheet in workbook order: its kind (worksheet or chartsheet), its
    state when not visible, its merged ranges, then every cell holding a
    value or a formula, row by row, as
        A1 "text"        a string (shared or inline)
        B2 45355.5       a number to 12 significant digits (integers bare)
        C3 =E3+G3        a formula, with " -> cached" when a value is stored
        D4 TRUE / #N/A   a boolean / an error
    followed by " [format]" when the cell's number format is not General;
  - every chart (of a chartsheet or of a worksheet's drawing): its title,
    its plot types, each series' index, order, name and the references of
    its categories and values, and the category axis' label and tick skips.

A worksheet of more than SUMMARY_ROWS rows (the fuel graph's minute data) is
summarised: its row count, cell count and the SHA-256 of all its cell lines,
then its first and last SUMMARY_EDGE rows in full. --full prints every row,
for looking into a changed hash.

Cells holding only a style and the package's other parts (document
properties, styles beyond the number format, column widths) are left out.
"""

import hashlib
import posixpath
import sys
import zipfile
import xml.etree.ElementTree as ET

SUMMARY_ROWS = 200
SUMMARY_EDGE = 3

NS = {
    "m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main",
    "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "pr": "http://schemas.openxmlformats.org/package/2006/relationships",
    "c": "http://schemas.openxmlformats.org/drawingml/2006/chart",
    "a": "http://schemas.openxmlformats.org/drawingml/2006/main",
    "xdr": "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing",
}
R_ID = "{%s}id" % NS["r"]

# The built-in number formats a workbook may use without defining them.
BUILTIN_FORMATS = {
    0: "General", 1: "0", 2: "0.00", 3: "#,##0", 4: "#,##0.00", 9: "0%", 10: "0.00%", 11: "0.00E+00",
    12: "# ?/?", 13: "# ??/??", 14: "mm-dd-yy", 15: "d-mmm-yy", 16: "d-mmm", 17: "mmm-yy", 18: "h:mm AM/PM",
    19: "h:mm:ss AM/PM", 20: "h:mm", 21: "h:mm:ss", 22: "m/d/yy h:mm", 37: "#,##0 ;(#,##0)",
    38: "#,##0 ;[Red](#,##0)", 39: "#,##0.00;(#,##0.00)", 40: "#,##0.00;[Red](#,##0.00)", 45: "mm:ss",
    46: "[h]:mm:ss", 47: "mmss.0", 48: "##0.0E+0", 49: "@",
}


class Package:
    def __init__(self, path):
        self.zip = zipfile.ZipFile(path)
        self.names = set(self.zip.namelist())

    def xml(self, part):
        return ET.fromstring(self.zip.read(part))

    def rels(self, part):
        """Relationship id -> target part of `part`."""
        folder, name = posixpath.split(part)
        rels_part = posixpath.join(folder, "_rels", name + ".rels")
        if rels_part not in self.names:
            return {}
        out = {}
        for rel in self.xml(rels_part).findall("pr:Relationship", NS):
            target = rel.get("Target")
            if rel.get("TargetMode") == "External":
                continue
            if target.startswith("/"):
                target = target[1:]
            else:
                target = posixpath.normpath(posixpath.join(folder, target))
            out[rel.get("Id")] = target
        return out


def quote(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace("\r", "\\r") + '"'


def number(text):
    # 12 significant digits: a second of a date-time still shows, the
    # last bits of a sum taken in another order do not.
    value = float("%.12g" % float(text))
    if value.is_integer() and abs(value) < 1e15:
        return str(int(value))
    return repr(value)


def rich_text(node):
    """The text of a string item: its <t>, or its runs' <t>s joined."""
    return "".join(t.text or "" for t in node.iter("{%s}t" % NS["m"]))


def load_formats(pkg):
    """Cell style index -> number format text, None for General."""
    if "xl/styles.xml" not in pkg.names:
        return []
    root = pkg.xml("xl/styles.xml")
    custom = {int(f.get("numFmtId")): f.get("formatCode") for f in root.findall("m:numFmts/m:numFmt", NS)}
    out = []
    for xf in root.findall("m:cellXfs/m:xf", NS):
        fid = int(xf.get("numFmtId", "0"))
        code = custom.get(fid, BUILTIN_FORMATS.get(fid, "#%d" % fid))
        out.append(None if code == "General" else code)
    return out


def column_letters(n):
    out = ""
    while n:
        n, rem = divmod(n - 1, 26)
        out = chr(65 + rem) + out
    return out


def column_number(ref):
    n = 0
    for ch in ref:
        if not ch.isalpha():
            break
        n = n * 26 + ord(ch.upper()) - 64
    return n


def cell_line(c, ref, strings, formats):
    kind = c.get("t", "n")
    f = c.find("m:f", NS)
    v = c.find("m:v", NS)
    if kind == "inlineStr":
        inline = c.find("m:is", NS)
        value = quote(rich_text(inline)) if inline is not None else None
    elif v is None or v.text is None:
        value = None
    elif kind == "s":
        value = quote(strings[int(v.text)])
    elif kind == "str":
        value = quote(v.text)
    elif kind == "b":
        value = "TRUE" if v.text.strip() == "1" else "FALSE"
    elif kind == "e":
        value = v.text
    else:
        value = number(v.text)
    if f is not None:
        formula = f.text or ""
        if f.get("t") == "shared":
            formula += " {shared %s%s}" % (f.get("si"), " " + f.get("ref") if f.get("ref") else "")
        text = "=" + formula + (" -> " + value if value is not None else "")
    elif value is not None:
        text = value
    else:
        return None
    style = int(c.get("s", "0"))
    fmt = formats[style] if style < len(formats) else None
    return "%s %s%s" % (ref, text, " [%s]" % fmt if fmt else "")


def dump_worksheet(pkg, part, strings, formats, full, out):
    root = pkg.xml(part)
    merged = [m.get("ref") for m in root.findall("m:mergeCells/m:mergeCell", NS)]
    if merged:
        out.append("  merged " + " ".join(merged))
    rows = []
    # A row or cell without its address follows the previous one (the writer
    # leaves addresses out where nothing is skipped).
    row_number = 0
    for row in root.findall("m:sheetData/m:row", NS):
        row_number = int(row.get("r")) if row.get("r") else row_number + 1
        lines = []
        column = 0
        for c in row.findall("m:c", NS):
            ref = c.get("r")
            column = column_number(ref) if ref else column + 1
            line = cell_line(c, "%s%d" % (column_letters(column), row_number), strings, formats)
            if line:
                lines.append(line)
        if lines:
            rows.append((str(row_number), lines))
    if len(rows) > SUMMARY_ROWS and not full:
        digest = hashlib.sha256()
        for _, lines in rows:
            for line in lines:
                digest.update((line + "\n").encode("utf-8"))
        cells = sum(len(lines) for _, lines in rows)
        out.append("  summary: %d rows (%s to %s), %d cells, sha256 %s" %
                   (len(rows), rows[0][0], rows[-1][0], cells, digest.hexdigest()))
        shown = rows[:SUMMARY_EDGE] + [None] + rows[-SUMMARY_EDGE:]
    else:
        shown = rows
    for entry in shown:
        if entry is None:
            out.append("  ...")
            continue
        for line in entry[1]:
            out.append("  " + line)
    for drawing in root.findall("m:drawing", NS):
        dump_drawing(pkg, pkg.rels(part)[drawing.get(R_ID)], out)


def chart_text(node):
    if node is None:
        return None
    ref = node.find("c:strRef/c:f", NS)
    if ref is not None:
        return "ref " + (ref.text or "")
    lit = node.find("c:v", NS)
    if lit is not None:
        return quote(lit.text or "")
    runs = [t.text or "" for t in node.iter("{%s}t" % NS["a"])]
    return quote("".join(runs)) if runs else None


def data_ref(node):
    for kind in ("numRef", "strRef", "multiLvlStrRef"):
        ref = node.find("c:%s/c:f" % kind, NS)
        if ref is not None:
            return ref.text or ""
    if node.find("c:numLit", NS) is not None or node.find("c:strLit", NS) is not None:
        return "(literal)"
    return "(none)"


def dump_chart(pkg, part, out):
    root = pkg.xml(part)
    chart = root.find("c:chart", NS)
    title = chart.find("c:title/c:tx", NS)
    deleted = chart.find("c:autoTitleDeleted", NS)
    out.append("  chart %s%s" % (chart_text(title) if title is not None else "(no title)",
                                 " (title deleted)" if deleted is not None and deleted.get("val") in ("1", "true") else ""))
    plot = chart.find("c:plotArea", NS)
    for group in plot:
        tag = group.tag.split("}")[1]
        if not tag.endswith("Chart"):
            continue
        out.append("    %s" % tag)
        for ser in group.findall("c:ser", NS):
            parts = ["idx %s" % ser.find("c:idx", NS).get("val"), "order %s" % ser.find("c:order", NS).get("val")]
            name = chart_text(ser.find("c:tx", NS))
            if name is not None:
                parts.append("name " + name)
            for kind in ("cat", "val", "xVal", "yVal"):
                node = ser.find("c:" + kind, NS)
                if node is not None:
                    parts.append("%s %s" % (kind, data_ref(node)))
            out.append("      series " + ", ".join(parts))
    for axis in plot:
        tag = axis.tag.split("}")[1]
        if not tag.endswith("Ax"):
            continue
        skips = []
        for what in ("tickLblSkip", "tickMarkSkip"):
            node = axis.find("c:" + what, NS)
            if node is not None:
                skips.append("%s %s" % (what, node.get("val")))
        fmt = axis.find("c:numFmt", NS)
        if fmt is not None:
            skips.append("format " + quote(fmt.get("formatCode", "")))
        out.append("    %s%s" % (tag, ": " + ", ".join(skips) if skips else ""))


def dump_drawing(pkg, part, out):
    rels = pkg.rels(part)
    root = pkg.xml(part)
    for ref in root.iter("{%s}chart" % NS["c"]):
        dump_chart(pkg, rels[ref.get(R_ID)], out)


def dump(path, full=False):
    pkg = Package(path)
    workbook_part = "xl/workbook.xml"
    for rel in pkg.xml("_rels/.rels").findall("pr:Relationship", NS):
        if rel.get("Type", "").endswith("/officeDocument"):
            workbook_part = rel.get("Target").lstrip("/")
    book = pkg.xml(workbook_part)
    rels = pkg.rels(workbook_part)
    strings = []
    for target in rels.values():
        if target.endswith("sharedStrings.xml"):
            strings = [rich_text(si) for si in pkg.xml(target).findall("m:si", NS)]
    formats = load_formats(pkg)
    sheets = book.findall("m:sheets/m:sheet", NS)

    out = ["defined names"]
    names = []
    for dn in book.findall("m:definedNames/m:definedName", NS):
        scope = dn.get("localSheetId")
        scope = sheets[int(scope)].get("name") if scope is not None and int(scope) < len(sheets) else ""
        extra = " (hidden)" if dn.get("hidden") in ("1", "true") else ""
        names.append((scope, dn.get("name"), "  %s%s = %s%s" % (scope + "!" if scope else "", dn.get("name"),
                                                                 dn.text or "", extra)))
    out += [line for _, _, line in sorted(names, key=lambda n: (n[0], n[1].lower(), n[1]))]

    for number_, sheet in enumerate(sheets, 1):
        part = rels.get(sheet.get(R_ID), "")
        kind = "chartsheet" if "chartsheet" in part else "worksheet"
        state = sheet.get("state")
        out.append("sheet %d %s %s%s" % (number_, quote(sheet.get("name")), kind, " " + state if state and state != "visible" else ""))
        if part not in pkg.names:
            out.append("  (missing part %s)" % part)
        elif kind == "worksheet":
            dump_worksheet(pkg, part, strings, formats, full, out)
        else:
            for drawing in pkg.xml(part).findall("m:drawing", NS):
                dump_drawing(pkg, pkg.rels(part)[drawing.get(R_ID)], out)
    return out


def main(argv):
    full = "--full" in argv
    files = [a for a in argv if a != "--full"]
    if not files:
        sys.stderr.write("usage: xlsx_dump.py [--full] BOOK.xlsx ...\n")
        return 2
    for path in files:
        lines = dump(path, full)
        if len(files) > 1:
            lines.insert(0, "workbook " + quote(path))
        sys.stdout.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
