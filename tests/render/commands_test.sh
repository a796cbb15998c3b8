#!/usr/bin/env bash
# The model-based commands end to end on the bundled samples:
#   commands_test.sh DECKFILTER SAMPLES_DIR WORK_DIR [DECKFILTER_FIXTURE]
set -euo pipefail
deckfilter=$1 samples=$2 work=$3 fixture=${4:-}
rm -rf "$work" && mkdir -p "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
deck="$samples/PowerPoint_4.ppt"

# SVG: one well-formed file per slide, numbered from 1.
"$deckfilter" render "$deck" -o "$work/svg" --to svg
for n in 1 2 3; do
  xmllint --noout "$work/svg/PowerPoint_4-$n.svg" || fail "slide $n is not well-formed SVG"
done

# PDF: one page per slide, with the slides' text in it.
"$deckfilter" render "$deck" -o "$work/pdf" --to pdf
pages=$(pdfinfo "$work/pdf/PowerPoint_4.pdf" | awk '/^Pages:/ {print $2}')
[ "$pages" = 3 ] || fail "the PDF has $pages pages, not 3"
pdftotext "$work/pdf/PowerPoint_4.pdf" "$work/pdf.txt"
for word in Titre "sous titre" "soulign" puce; do
  grep -q "$word" "$work/pdf.txt" || fail "pdftotext does not find \"$word\""
done

# --slides picks slides and keeps the numbering of the whole document.
"$deckfilter" render "$deck" -o "$work/some" --to png --dpi 24 --slides 3,1
[ -f "$work/some/PowerPoint_4-1.png" ] && [ -f "$work/some/PowerPoint_4-3.png" ] &&
  [ ! -e "$work/some/PowerPoint_4-2.png" ] || fail "--slides 3,1 wrote the wrong files"
status=0
"$deckfilter" render "$deck" -o "$work/none" --slides 4 2>"$work/err" || status=$?
[ "$status" = 1 ] || fail "--slides 4 of 3 answered $status, not 1"

# text: UTF-8 paragraphs of slide 1, a form feed after every slide.
"$deckfilter" text "$deck" >"$work/text.txt"
for line in "Titre" "sous titre" "souligné" "puce" "left" "rigth"; do
  grep -qx "$line" "$work/text.txt" || fail "text lacks the line \"$line\""
done
[ "$(tr -cd '\f' <"$work/text.txt" | wc -c)" = 3 ] || fail "text has not one form feed per slide"

# text --json: slides, frames, paragraphs with bullets, and the properties.
"$deckfilter" text --json "$deck" >"$work/text.json"
python3 - "$work/text.json" <<'PY' || fail "text --json is not as expected"
import json, sys
text = json.load(open(sys.argv[1]))
assert [s["number"] for s in text["slides"]] == [1, 2, 3], text["slides"]
body = text["slides"][0]["frames"][1]["paragraphs"]
assert [p["text"] for p in body][:3] == ["sous titre", "souligné", "puce"], body
assert body[2]["bullet"] == "•" and body[2]["runs"][0]["font"] == "Times New Roman", body[2]
assert text["properties"]["author"] == "alonso", text["properties"]
PY

# info --json: slide count, page size and the seven properties.
"$deckfilter" info --json "$deck" >"$work/info.json"
python3 - "$work/info.json" <<'PY' || fail "info --json is not as expected"
import json, sys
info = json.load(open(sys.argv[1]))
assert info["slides"] == 3, info
assert info["pageSize"]["width"] == 10 and info["pageSize"]["height"] == 7.5, info
assert len(info["properties"]) == 7, info["properties"]
assert info["properties"]["title"] == "Titre", info["properties"]
PY

# pictures: the embedded picture's bytes under a name made of its number.
"$deckfilter" pictures "$deck" -o "$work/pictures" >"$work/pictures.txt"
[ "$(ls "$work/pictures" | wc -l)" = 1 ] || fail "pictures did not write one file"
ls "$work/pictures" | grep -qE '^picture-1\.(wmf|pct|dib|bmp|eps)$' || fail "unexpected picture name"

# Errors: the one-line message and status of every command.
status=0
"$deckfilter" text "$work/missing.ppt" 2>"$work/err" || status=$?
[ "$status" = 4 ] || fail "a missing file answered $status, not 4"
[ "$(wc -l <"$work/err")" = 1 ] && grep -q "^deckfilter: $work/missing.ppt: " "$work/err" ||
  fail "the error is not one line naming the file"

# Synthetic decks: text in the four East Asian code pages, and a Macintosh
# deck behind a prefix with its properties.
if [ -n "$fixture" ]; then
  "$fixture" east-asian "$work/east-asian.ppt"
  "$deckfilter" text "$work/east-asian.ppt" >"$work/east-asian.txt"
  for line in "日本語 Title" "あいう abc" "가나" "你好" "中文"; do
    grep -qx "$line" "$work/east-asian.txt" || fail "east-asian text lacks \"$line\""
  done
  "$fixture" be4-prefix-compound "$work/mac.ppt"
  "$deckfilter" info "$work/mac.ppt" >"$work/mac-info.txt"
  for line in "format: 0x61F Mac PowerPoint" "byte order: big-endian" "slides: 3" "title: Fixture deck"; do
    grep -qx "$line" "$work/mac-info.txt" || fail "info of the Macintosh deck lacks \"$line\""
  done
  "$deckfilter" render "$work/mac.ppt" -o "$work/mac" --to png --dpi 24 2>"$work/mac-err.txt"
  [ -f "$work/mac/mac-3.png" ] || fail "the Macintosh deck did not render"

  # Mac Roman properties with line breaks, in a stream that names no code
  # page: decoded as Mac Roman, the breaks kept in every output.
  "$fixture" summary-mac "$work/summary-mac.ppt"
  "$deckfilter" info "$work/summary-mac.ppt" >"$work/summary-mac.txt"
  for line in "title: Mot clés" "subject: café, crème" "comments: first line" "  second line" \
    "  third line"; do
    grep -qx "$line" "$work/summary-mac.txt" || fail "info of summary-mac lacks \"$line\""
  done
  "$deckfilter" info --json "$work/summary-mac.ppt" >"$work/summary-mac-info.json"
  "$deckfilter" text --json "$work/summary-mac.ppt" >"$work/summary-mac-text.json"
  python3 - "$work/summary-mac-info.json" "$work/summary-mac-text.json" <<'PY' ||
import json, sys
for name in sys.argv[1:]:
    p = json.load(open(name))["properties"]
    assert p["title"] == "Mot clés", p
    assert p["comments"] == "first line\nsecond line\nthird line", p
PY
    fail "the JSON properties of summary-mac are not as expected"
fi

# --png-compression: every level writes the same pixels; 9 writes a smaller
# file than the default.
"$deckfilter" render "$deck" -o "$work/png1" --to png --slides 2
"$deckfilter" render "$deck" -o "$work/png9" --to png --slides 2 --png-compression 9
[ "$(stat -c %s "$work/png9/PowerPoint_4-2.png")" -lt "$(stat -c %s "$work/png1/PowerPoint_4-2.png")" ] ||
  fail "--png-compression 9 did not write a smaller file"
python3 - "$work/png1/PowerPoint_4-2.png" "$work/png9/PowerPoint_4-2.png" <<'PY' ||
import struct, sys, zlib
def pixels(name):
    data = open(name, "rb").read()
    pos, idat, head = 8, b"", None
    while pos < len(data):
        length, tag = struct.unpack(">I4s", data[pos:pos + 8])
        if tag == b"IHDR":
            head = data[pos + 8:pos + 21]
        elif tag == b"IDAT":
            idat += data[pos + 8:pos + 8 + length]
        pos += 12 + length
    width, height, depth, kind = struct.unpack(">IIBB", head[:10])
    raw, stride, rows, prior = zlib.decompress(idat), width * 3, [], bytearray(width * 3)
    for y in range(height):
        kind_of_row, row = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = row[x - 3] if x >= 3 else 0
            b, c = prior[x], prior[x - 3] if x >= 3 else 0
            p = a + b - c
            predictor = [0, a, b, (a + b) // 2,
                         a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else b if abs(p - b) <= abs(p - c) else c][kind_of_row]
            row[x] = (row[x] + predictor) & 0xFF
        rows.append(bytes(row))
        prior = row
    return rows
assert pixels(sys.argv[1]) == pixels(sys.argv[2])
PY
  fail "--png-compression changed the pixels"

# HTML: opened in headless Chromium, the screenshot is not blank.
"$deckfilter" render "$deck" -o "$work/html" --to html
grep -q '<tspan ' "$work/html/PowerPoint_4.html" || fail "the page has no selectable text"
browser=$(command -v chromium || command -v chromium-browser || true)
[ -n "$browser" ] || fail "chromium is not installed (scripts/deps.d/render.list)"
flags=(--headless --disable-gpu --hide-scrollbars --window-size=1024,800 --user-data-dir="$work/profile")
[ "$(id -u)" -eq 0 ] && flags+=(--no-sandbox)
timeout 120 "$browser" "${flags[@]}" --screenshot="$work/shot.png" "file://$work/html/PowerPoint_4.html" \
  >"$work/chromium.log" 2>&1 || fail "chromium failed: $(tail -1 "$work/chromium.log")"
python3 - "$work/shot.png" <<'PY' || fail "the screenshot is blank"
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n"
pos, idat, width, height, kind = 8, b"", 0, 0, 0
while pos < len(data):
    length, tag = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + length]
    if tag == b"IHDR":
        width, height, depth, kind = struct.unpack(">IIBB", body[:10])
    elif tag == b"IDAT":
        idat += body
    pos += 12 + length
raw = zlib.decompress(idat)
channels = {2: 3, 6: 4}[kind]
stride = width * channels + 1
# Filter bytes aside, a blank page is one colour; count distinct rows' content.
rows = {raw[y * stride + 1:(y + 1) * stride] for y in range(0, height, 8)}
assert len(rows) > 10, len(rows)
PY
echo "render commands: all checks passed"
