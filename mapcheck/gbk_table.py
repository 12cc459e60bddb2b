"""Writes the GBK tables of mapcheck, as C++, to the file it is given: for each
two-byte code of GBK (lead byte 0x81 to 0xFE, trail byte 0x40 to 0xFE), the
Unicode character it stands for, taken from Python's gbk codec, 0 where the
code stands for none; and the same pairs ordered by character (the lowest
code of a character that has two), to turn text into GBK. Made at build time,
so that mapcheck, a static program, needs no iconv of the system it runs on
and sorts nothing when it starts."""

import sys

rows = []
for lead in range(0x81, 0xFF):
    row = []
    for trail in range(0x40, 0xFF):
        try:
            text = bytes([lead, trail]).decode("gbk")
        except UnicodeDecodeError:
            text = ""
        row.append(ord(text) if len(text) == 1 else 0)
    rows.append(row)

out = open(sys.argv[1], "w", encoding="ascii")
out.write("// Made by gbk_table.py from Python's gbk codec; row: lead byte - 0x81,\n")
out.write("// column: trail byte - 0x40; 0 where the code stands for no character.\n")
out.write("static const unsigned short gbk_table[%d][%d] = {\n" % (len(rows), len(rows[0])))
for row in rows:
    out.write("    {")
    for i in range(0, len(row), 12):
        out.write(("" if i == 0 else "\n     ") + ", ".join("0x%04X" % c for c in row[i:i + 12]) + ",")
    out.write("},\n")
out.write("};\n")

by_character = {}
for r, row in enumerate(rows):
    for c, character in enumerate(row):
        if character != 0:
            code = (0x81 + r) << 8 | (0x40 + c)
            by_character[character] = min(code, by_character.get(character, code))
assert max(by_character) < 0x10000
pairs = sorted(by_character.items())
out.write("// The same, by character: {character, code}, in the order of the characters.\n")
out.write("static const unsigned short gbk_by_character[%d][2] = {\n" % len(pairs))
for i in range(0, len(pairs), 6):
    out.write("    " + " ".join("{0x%04X, 0x%04X}," % p for p in pairs[i:i + 6]) + "\n")
out.write("};\n")
out.close()
