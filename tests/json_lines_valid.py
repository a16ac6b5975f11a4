#!/usr/bin/env python3
"""Whether a file holds JSON Lines and nothing else, each line an object
that names its type and is valid against that type's JSON Schema.

Usage: json_lines_valid.py SCHEMA_DIR FILE

Exit status: 0 valid, 1 not, 77 when Python's jsonschema is not there.
"""
import json
import sys

try:
    import jsonschema
except ImportError:
    print("python3-jsonschema is not installed", file=sys.stderr)
    sys.exit(77)


def main(schema_dir, path):
    validators = {}
    for kind in ("area", "check", "board"):
        with open(f"{schema_dir}/{kind}.schema.json", encoding="utf-8") as f:
            schema = json.load(f)
        jsonschema.Draft202012Validator.check_schema(schema)
        validators[kind] = jsonschema.Draft202012Validator(schema)
    with open(path, "rb") as f:
        text = f.read().decode("utf-8")
    faults = []
    lines = text.splitlines()
    if not lines:
        faults.append("no line at all")
    for number, line in enumerate(lines, 1):
        try:
            obj = json.loads(line)
        except ValueError as e:
            faults.append(f"line {number} is no JSON ({e}): {line[:200]}")
            continue
        kind = obj.get("type") if isinstance(obj, dict) else None
        if kind not in validators:
            faults.append(f"line {number} is no object of a known type: {line[:200]}")
            continue
        for error in validators[kind].iter_errors(obj):
            where = "/".join(str(p) for p in error.absolute_path)
            faults.append(f"line {number} ({kind}) at /{where}: {error.message}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
