#!/usr/bin/python3
"""Lists an Office Open XML package as an independent reader sees it, one fact a line:

  part <part name> <content type>      every entry that is not a folder
  rels <part name>                      the entries typed as relationship parts
  rel <source> <index> <id> <type> <mode> <target URI>
                                        the relationships of each relationship part whose source
                                        exists ("/" for the package); mode 1 internal, 2 external
  folder <entry name>                   folder entries
  untyped <part name>                   entries without a content type
"""
import sys
import zipfile
import xml.etree.ElementTree as ET
from urllib.parse import urljoin

CT = "{http://schemas.openxmlformats.org/package/2006/content-types}"
RELS = "{http://schemas.openxmlformats.org/package/2006/relationships}"
RELS_TYPE = "application/vnd.openxmlformats-package.relationships+xml"


def main(path):
    out = []
    with zipfile.ZipFile(path) as z:
        names = z.namelist()
        ct_name = next(n for n in names if n.lower() == "[content_types].xml")
        root = ET.fromstring(z.read(ct_name))
        defaults = {}
        overrides = {}
        for e in root:
            if e.tag == CT + "Default":
                defaults[e.get("Extension", "").lower()] = e.get("ContentType", "")
        for e in root:
            if e.tag == CT + "Override":
                overrides[e.get("PartName", "")] = e.get("ContentType", "")

        def content_type(part):
            if part in overrides:
                return overrides[part]
            ext = part.rsplit(".", 1)[1] if "." in part else ""
            return defaults.get(ext, defaults.get(ext.lower()))

        parts = {}
        for n in names:
            if n.endswith("/"):
                out.append("folder " + n)
                continue
            part = n if n.startswith("/") else "/" + n
            t = content_type(part)
            if not t:
                out.append("untyped " + part)
                continue
            parts[part] = t
            out.append("part %s %s" % (part, t))
        for part, t in parts.items():
            if t != RELS_TYPE:
                continue
            out.append("rels " + part)
            folder, leaf = part.rsplit("/", 1)
            if folder == "/_rels" and leaf == ".rels":
                source = "/"
            else:
                source = folder[: -len("_rels")] + leaf[: -len(".rels")]
                if source not in parts:
                    continue
            rels = ET.fromstring(z.read(part.lstrip("/")))
            index = 0
            for e in rels:
                if e.tag != RELS + "Relationship":
                    continue
                mode_text = e.get("TargetMode", "")
                mode = 1 if mode_text in ("", "Internal", "internal") else 2
                target = e.get("Target", "")
                if mode == 1 and not target.startswith("/"):
                    target = urljoin("file://" + source, target)[len("file://"):]
                out.append("rel %s %d %s %s %d %s" % (source, index, e.get("Id", ""), e.get("Type", ""), mode, target))
                index += 1
    for line in sorted(out):
        print(line)


if __name__ == "__main__":
    main(sys.argv[1])
