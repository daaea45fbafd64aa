"""Reads a store text written by the program with Python's own base64, zlib
and json, as a reader independent of the program's.

    python3 decode_marker.py FILE

FILE holds the encoded text. Prints one JSON object: "text", the inflated
JSON text as it was stored; "payload", what json made of it; "reencoded",
the same payload encoded again by Python ("z:", base64 of zlib level 9 of
the compact JSON with \\u escapes).
"""
import base64
import json
import sys
import zlib

with open(sys.argv[1], encoding="ascii") as source:
    encoded = source.read()
if not encoded.startswith("z:"):
    sys.exit("no z: prefix")
text = zlib.decompress(base64.b64decode(encoded[2:], validate=True)).decode("ascii")
payload = json.loads(text)
again = json.dumps(payload, separators=(",", ":")).encode("ascii")
reencoded = "z:" + base64.b64encode(zlib.compress(again, 9)).decode("ascii")
json.dump({"text": text, "payload": payload, "reencoded": reencoded}, sys.stdout)
