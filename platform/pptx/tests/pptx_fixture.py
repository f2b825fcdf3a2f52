# Writes a variant of a presentation package: SOURCE copied to OUT with the entries given as
# NAME=TEXT replaced (or added), and those given as -NAME left out. Usage:
# pptx_fixture.py SOURCE OUT [NAME=TEXT | -NAME]...
import sys
import zipfile

source, out = sys.argv[1], sys.argv[2]
replace, drop = {}, set()
for arg in sys.argv[3:]:
    if arg.startswith("-"):
        drop.add(arg[1:])
    else:
        name, text = arg.split("=", 1)
        replace[name] = text
with zipfile.ZipFile(source) as src, zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as dst:
    for info in src.infolist():
        if info.filename in drop:
            continue
        data = replace.pop(info.filename).encode() if info.filename in replace else src.read(info)
        dst.writestr(info.filename, data)
    for name, text in replace.items():
        dst.writestr(name, text.encode())
