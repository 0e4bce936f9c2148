#!/usr/bin/env bash
# The platform's bill of materials against CycloneDX's own JSON schema, the
# one the npm registry's @cyclonedx/cyclonedx-library ships (installed once
# into CACHE, and read from there after), with python3-jsonschema; and two
# bills made wrong, which it must refuse:
#   bom.sh BOM CACHE
set -euo pipefail
export LC_ALL=C
bom=$1 cache=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
library=@cyclonedx/cyclonedx-library@10.5.1
schemas=$cache/node_modules/@cyclonedx/cyclonedx-library/res/schema
if [[ ! -f $schemas/bom-1.6.SNAPSHOT.schema.json ]]; then
	mkdir -p "$cache"
	npm install --prefix "$cache" --no-save --no-audit --no-fund --ignore-scripts --omit=optional --omit=peer "$library" >&2 ||
		fail "npm could not install $library, whose schema the bill is checked with"
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
validate() {
	python3 -W ignore::DeprecationWarning - "$schemas" "$1" <<'PY'
import json, pathlib, sys
import jsonschema
folder, bom = pathlib.Path(sys.argv[1]), sys.argv[2]
# The schemas name one another by their published addresses.
store = {}
for path in folder.glob("*.schema.json"):
    schema = json.loads(path.read_text())
    store["http://cyclonedx.org/schema/" + path.name] = schema
    store[schema.get("$id", path.name)] = schema
root = json.loads((folder / "bom-1.6.SNAPSHOT.schema.json").read_text())
resolver = jsonschema.RefResolver.from_schema(root, store=store)
validator = jsonschema.Draft7Validator(root, resolver=resolver, format_checker=jsonschema.FormatChecker())
errors = sorted(validator.iter_errors(json.load(open(bom))), key=lambda e: list(e.absolute_path))
for e in errors:
    print("%s: %s: %s" % (bom, "/".join(map(str, e.absolute_path)) or "(top)", e.message))
sys.exit(1 if errors else 0)
PY
}
[[ $(jq -r .specVersion "$bom") == 1.6 ]] || fail "$bom is not a CycloneDX 1.6 bill"
validate "$bom" || fail "$bom is no valid CycloneDX 1.6 bill"
echo "$bom: valid against CycloneDX's bom-1.6 schema ($library)"
jq '.components[0].licenses[0] = {"license": {"id": "Not-A-Licence"}}' "$bom" >"$tmp/licence.json"
jq '.metadata.component.hashes[0].alg = "SHA256"' "$bom" >"$tmp/hash.json"
for wrong in licence hash; do
	! out=$(validate "$tmp/$wrong.json") || fail "the schema took a bill with a wrong $wrong"
	echo "a wrong $wrong refused: ${out%%$'\n'*}"
done
