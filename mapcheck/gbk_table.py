"""Writes the GBK table of mapcheck, as C++, to the file it is given: for each
two-byte code of GBK (lead byte 0x81 to 0xFE, trail byte 0x40 to 0xFE), the
Unicode character it stands for, taken from Python's gbk codec; 0 where the
code stands for none. Made at build time, so that mapcheck, a static program,
needs no iconv of the system it runs on."""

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
out.close()
