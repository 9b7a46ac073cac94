#!/usr/bin/env python3
"""Validates cvupgrade's result documents ("-json FILE") against docs/result.schema.json
with python3-jsonschema.

    import result_schema
    document = result_schema.load(path)   # parsed and validated; raises on any fault

As a program: result_schema.py FILE... prints each fault and exits 1 when there is one."""
import json
import os
import sys

import jsonschema

SCHEMA_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "result.schema.json")


def schema():
    with open(SCHEMA_PATH, encoding="utf-8") as f:
        return json.load(f)


def validate(document):
    """Raises jsonschema.ValidationError when the document does not follow the schema."""
    jsonschema.Draft7Validator.check_schema(schema())
    jsonschema.Draft7Validator(schema()).validate(document)


def load(path):
    """The document in path, parsed (strictly: no duplicate names) and validated."""
    def no_duplicates(pairs):
        names = [name for name, _ in pairs]
        if len(names) != len(set(names)):
            raise ValueError("duplicate names in %s: %r" % (path, names))
        return dict(pairs)

    with open(path, encoding="utf-8") as f:
        document = json.load(f, object_pairs_hook=no_duplicates)
    validate(document)
    return document


def main(paths):
    faults = 0
    for path in paths:
        try:
            load(path)
        except (OSError, ValueError, jsonschema.ValidationError) as fault:
            print("%s: %s" % (path, fault))
            faults += 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
