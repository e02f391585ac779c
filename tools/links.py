"""Links that open a source in Compiler Explorer and in C++ Insights, and their decoding.

A Compiler Explorer link holds its client state: JSON, zlib-deflated and base64-encoded with
the URL-safe alphabet, of one C++ session holding the source, a compiler and an execution pane,
both with the same options. A C++ Insights link holds the source as standard base64 of its
UTF-8, percent-encoded, in C++ Insights' documented link form.
"""

import base64
import json
import urllib.parse
import zlib

COMPILER = "g132"  # Compiler Explorer's id of GCC 13.2
COMPILER_NAME = "GCC 13.2"
EXPLORER = "https://godbolt.org/clientstate/"
INSIGHTS = "https://cppinsights.io/lnk"
INSIGHTS_STANDARD = "cpp17"


def compiler_explorer(source, options):
    state = {"sessions": [{
        "id": 1,
        "language": "c++",
        "source": source,
        "compilers": [{"id": COMPILER, "options": options}],
        "executors": [{"compiler": {"id": COMPILER, "libs": [], "options": options}}],
    }]}
    packed = zlib.compress(json.dumps(state, separators=(",", ":")).encode("utf-8"), 9)
    return EXPLORER + base64.urlsafe_b64encode(packed).decode("ascii")


def decode_compiler_explorer(url):
    """(source, [options of each compiler and execution]) that a Compiler Explorer link holds."""
    if not url.startswith(EXPLORER):
        raise ValueError(f"not a Compiler Explorer client state link: {url[:60]}")
    data = zlib.decompress(base64.urlsafe_b64decode(url[len(EXPLORER):]))
    (session,) = json.loads(data)["sessions"]
    if session["language"] != "c++":
        raise ValueError(f"its language is {session['language']!r}")
    options = [c["options"] for c in session["compilers"]]
    options += [e["compiler"]["options"] for e in session["executors"]]
    if not session["compilers"] or not session["executors"]:
        raise ValueError("it sets no compiler or no execution")
    return session["source"], options


def cpp_insights(source):
    code = urllib.parse.quote(base64.b64encode(source.encode("utf-8")).decode("ascii"), safe="")
    return (f"{INSIGHTS}?code={code}&insightsOptions={INSIGHTS_STANDARD}"
            f"&std={INSIGHTS_STANDARD}&rev=1.0")


def decode_cpp_insights(url):
    """(source, {query field: value}) that a C++ Insights link holds."""
    parts = urllib.parse.urlsplit(url)
    if f"{parts.scheme}://{parts.netloc}{parts.path}" != INSIGHTS:
        raise ValueError(f"not a C++ Insights link: {url[:60]}")
    fields = dict(urllib.parse.parse_qsl(parts.query, strict_parsing=True))
    source = base64.b64decode(fields.pop("code"), validate=True).decode("utf-8")
    return source, fields
