# What an independent reader (zipfile and ElementTree) finds in a presentation package: the
# manifest the back end should answer for KEY on the first line, then one line per file entry,
# "name<TAB>content type". Usage: pptx_expected.py FILE KEY
import json
import posixpath
import sys
import urllib.parse
import xml.etree.ElementTree as ET
import zipfile

CT = "{http://schemas.openxmlformats.org/package/2006/content-types}"
REL = "{http://schemas.openxmlformats.org/package/2006/relationships}"
P = "{http://schemas.openxmlformats.org/presentationml/2006/main}"
R = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"

path, key = sys.argv[1], sys.argv[2]
package = zipfile.ZipFile(path)
types = ET.fromstring(package.read("[Content_Types].xml"))
defaults = {e.get("Extension").lower(): e.get("ContentType") for e in types.iter(CT + "Default")}
overrides = {e.get("PartName").lower(): e.get("ContentType") for e in types.iter(CT + "Override")}


def content_type(part):
    if part.lower() in overrides:
        return overrides[part.lower()]
    leaf = part.rsplit("/", 1)[-1]
    extension = leaf.rsplit(".", 1)[-1].lower() if "." in leaf else None
    return defaults.get(extension, "application/octet-stream")


def resolve(source, target):
    if target.startswith("/"):
        return posixpath.normpath(target)
    return posixpath.normpath(posixpath.join(posixpath.dirname(source), target))


base = "pptx://" + key + "/"


def url(part):
    return base + urllib.parse.quote(part[1:], safe="/!$&'()*+,;=:@-._~")


rels = ET.fromstring(package.read("_rels/.rels"))
main = next(resolve("/", r.get("Target")) for r in rels.iter(REL + "Relationship")
            if r.get("Type").endswith("/officeDocument"))
presentation = ET.fromstring(package.read(main[1:]))
main_rels_name = posixpath.dirname(main)[1:] + "/_rels/" + posixpath.basename(main) + ".rels"
targets = {}
if main_rels_name in package.namelist():
    for r in ET.fromstring(package.read(main_rels_name)).iter(REL + "Relationship"):
        targets[r.get("Id")] = resolve(main, r.get("Target"))
size = presentation.find(P + "sldSz")
slides = [targets[s.get(R + "id")] for s in presentation.iter(P + "sldId")]
names = [n for n in package.namelist() if not n.endswith("/")]
media = sorted("/" + n for n in names if content_type("/" + n).split("/")[0] in ("image", "audio", "video"))
manifest = {
    "baseUrl": base,
    "presentation": main,
    "slideSize": {"cx": int(size.get("cx")) if size is not None else 0,
                  "cy": int(size.get("cy")) if size is not None else 0},
    "slides": [{"part": s, "url": url(s)} for s in slides],
    "media": [{"part": m, "url": url(m), "contentType": content_type(m)} for m in media],
}
print(json.dumps(manifest, separators=(",", ":")))
for n in names:
    print(n + "\t" + content_type("/" + n))
