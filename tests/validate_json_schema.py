#!/usr/bin/env python3
"""Validates JSON documents against a JSON Schema (Debian's python3-jsonschema).

    validate_json_schema.py SCHEMA DOCUMENT...

Prints each violation with its place in the document; exits 1 when any
document violates the schema, 2 when the schema itself is no valid schema.
"""
import json
import sys

import jsonschema


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8") as stream:
        schema = json.load(stream)
    validator_class = jsonschema.validators.validator_for(schema)
    try:
        validator_class.check_schema(schema)
    except jsonschema.exceptions.SchemaError as error:
        print(f"{argv[1]}: not a valid schema: {error.message}", file=sys.stderr)
        return 2
    validator = validator_class(schema)
    failed = False
    for path in argv[2:]:
        with open(path, encoding="utf-8") as stream:
            document = json.load(stream)
        for error in sorted(validator.iter_errors(document), key=lambda e: list(e.path)):
            place = "/".join(str(part) for part in error.absolute_path) or "(document)"
            print(f"{path}: {place}: {error.message}")
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
