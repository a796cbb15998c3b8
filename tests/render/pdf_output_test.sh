#!/usr/bin/env bash
# The PDF of `render --to pdf` as an archive or a reader takes it in, read
# with poppler's pdfinfo and pdffonts and with qpdf:
#   pdf_output_test.sh DECKFILTER SAMPLES_DIR WORK_DIR
set -euo pipefail
deckfilter=$1 samples=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in pdfinfo pdffonts qpdf; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/deps.d/test.list)"
done

# What pdfinfo says, one "Key: value" per line.
field() { sed -n "s/^$2: *//p" "$1"; }

render() {  # OUT_DIR DECK [OPTIONS...]
  local out=$1 deck=$2
  shift 2
  "$deckfilter" render "$deck" -o "$out" --to pdf "$@"
  local pdf
  pdf=$(ls "$out"/*.pdf)
  qpdf --check "$pdf" >"$out/check.txt" 2>&1 || fail "qpdf finds $pdf damaged: $(tail -1 "$out/check.txt")"
  pdfinfo "$pdf" >"$out/info.txt"
  pdfinfo -meta "$pdf" >"$out/meta.txt"
  qpdf --json=2 "$pdf" >"$out/pdf.json"
  # Every font is embedded and maps its glyphs to Unicode.
  pdffonts "$pdf" | tail -n +3 >"$out/fonts.txt"
  [ -s "$out/fonts.txt" ] || fail "$pdf has no fonts"
  awk '{ if ($(NF-4) != "yes" || $(NF-2) != "yes") exit 1 }' "$out/fonts.txt" ||
    fail "a font of $pdf is not embedded or lacks a Unicode map: $(cat "$out/fonts.txt")"
}

# The outline titles and page labels of a PDF, one per page, from qpdf.
outline_and_labels() {
  python3 - "$1/pdf.json" <<'PY'
import json, sys
pdf = json.load(open(sys.argv[1]))
pages = pdf["pages"]
titles = [o["title"] for o in pdf["outlines"]]
targets = [o["destpageposfrom1"] for o in pdf["outlines"]]
assert targets == list(range(1, len(pages) + 1)), targets
ranges = pdf["pagelabels"]
labels = []
for i in range(len(pages)):
    start = max((r for r in ranges if r["index"] <= i), key=lambda r: r["index"])
    assert start["label"]["/S"] == "/D", start
    labels.append(str(start["label"].get("/St", 1) + i - start["index"]))
print("|".join(titles))
print(" ".join(labels))
PY
}

deck="$samples/PowerPoint_4.ppt"

# The document's properties and dates, in the information and the XMP packet.
render "$work/all" "$deck"
info="$work/all/info.txt" meta="$work/all/meta.txt"
[ "$(field "$info" Title)" = Titre ] || fail "the PDF's title is not the document's"
[ "$(field "$info" Author)" = alonso ] || fail "the PDF's author is not the document's"
[ "$(field "$info" Subject)" = subjet ] || fail "the PDF's subject is not the document's"
[ "$(field "$info" Keywords)" = keyword ] || fail "the PDF's keywords are not the document's"
[ "$(field "$info" Creator)" = "Microsoft PowerPoint 4.0" ] || fail "the PDF does not name the application"
field "$info" Producer | grep -q '^deckfilter ' || fail "the PDF does not name deckfilter as its producer"
[ "$(field "$info" CreationDate)" = "Sun Jan 15 20:54:50 2017 UTC" ] ||
  fail "the PDF's creation date is $(field "$info" CreationDate), not the document's"
[ "$(field "$info" ModDate)" = "Mon Jan 16 23:41:13 2017 UTC" ] ||
  fail "the PDF's modification date is $(field "$info" ModDate), not the document's"
[ "$(field "$info" "Metadata Stream")" = yes ] || fail "the PDF has no metadata stream"
for marker in '<?xpacket begin=' '<rdf:li xml:lang="x-default">Titre</rdf:li>' '<rdf:li>alonso</rdf:li>' \
  '<xmp:CreateDate>2017-01-15T20:54:50Z</xmp:CreateDate>' '<xmp:CreatorTool>Microsoft PowerPoint 4.0<' \
  '<dc:language><rdf:Bag><rdf:li>fr</rdf:li>' '<?xpacket end="w"?>'; do
  grep -qF "$marker" "$meta" || fail "the XMP packet lacks $marker"
done
grep -q pdfaid:part "$meta" && fail "a PDF made without --pdfa claims PDF/A"
python3 - "$work/all/pdf.json" <<'PY' || fail "the PDF's catalogue is not as expected"
import json, sys
pdf = json.load(open(sys.argv[1]))
objects = pdf["qpdf"][1]
root = objects["obj:" + objects["trailer"]["value"]["/Root"]]["value"]
assert root["/Lang"] == "u:fr", root
assert "/OutputIntents" not in root, root
PY

# One outline entry and one label per slide; a subset keeps the slides' numbers.
[ "$(outline_and_labels "$work/all")" = "Slide 1: Titre|Slide 2|Slide 3
1 2 3" ] || fail "outline and labels of the whole deck: $(outline_and_labels "$work/all")"
render "$work/some" "$deck" --slides 3,1
[ "$(outline_and_labels "$work/some")" = "Slide 3|Slide 1: Titre
3 1" ] || fail "outline and labels of slides 3,1: $(outline_and_labels "$work/some")"

# A plain file has no summary stream: no dates rather than invented ones.
render "$work/plain" "$samples/PowerPoint_3.ppt"
[ -z "$(field "$work/plain/info.txt" CreationDate)" ] || fail "a deck without dates got a creation date"
grep -q '<dc:format>application/pdf</dc:format>' "$work/plain/meta.txt" || fail "the plain deck's PDF lacks XMP"

# PDF/A-2b: identified in the XMP packet, with an sRGB output intent.
render "$work/pdfa" "$deck" --pdfa
grep -q '<pdfaid:part>2</pdfaid:part>' "$work/pdfa/meta.txt" || fail "--pdfa does not claim PDF/A-2"
grep -q '<pdfaid:conformance>B</pdfaid:conformance>' "$work/pdfa/meta.txt" || fail "--pdfa does not claim level B"
python3 - "$work/pdfa/pdf.json" <<'PY' || fail "the PDF/A file's output intent is not as expected"
import json, sys
pdf = json.load(open(sys.argv[1]))
objects = pdf["qpdf"][1]
def get(ref):
    return objects["obj:" + ref]["value"] if isinstance(ref, str) and ref.endswith(" R") else ref
root = get(objects["trailer"]["value"]["/Root"])
intents = [get(i) for i in get(root["/OutputIntents"])]
assert len(intents) == 1, intents
intent = intents[0]
assert intent["/S"] == "/GTS_PDFA1" and intent["/Type"] == "/OutputIntent", intent
assert "sRGB" in intent["/OutputConditionIdentifier"], intent
profile = objects["obj:" + intent["/DestOutputProfile"]]["stream"]["dict"]
assert profile["/N"] == 3, profile
# No image asks to be smoothed, which PDF/A forbids.
for key, value in objects.items():
    d = value.get("stream", {}).get("dict", value.get("value"))
    assert not (isinstance(d, dict) and d.get("/Interpolate") is True), key
PY
[ "$(field "$work/pdfa/info.txt" Pages)" = 3 ] || fail "the PDF/A file does not have 3 pages"
echo "pdf output: all checks passed"
