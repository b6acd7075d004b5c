"""Writes the two pages of the browser build: index.html beside veldrime.js and veldrime.wasm
(for hosting), and veldrime.html with the loader, the wasm and the worklet inside (one file that
also plays from disk)."""
import base64
import json
import pathlib
import sys

source, build = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
template = (source / "page.html").read_text()
worklet = (source / "worklet.js").read_text()
page = (source / "page.js").read_text()
loader = (build / "veldrime.js").read_text()
wasm = base64.b64encode((build / "veldrime.wasm").read_bytes()).decode()


def script(text):
    if "</script" in text.lower():
        raise SystemExit("pack.py: a script holds </script")
    return "<script>\n" + text + "\n</script>"


base = template.replace("/*WORKLET*/", json.dumps(worklet)).replace("<!--PAGE-->", script(page))
(build / "index.html").write_text(base.replace("<!--LOADER-->", '<script src="veldrime.js"></script>'))
single = script('Module.wasmBinary = Uint8Array.from(atob("' + wasm + '"), function (c) { return c.charCodeAt(0); });')
(build / "veldrime.html").write_text(base.replace("<!--LOADER-->", single + "\n" + script(loader)))
