#!/usr/bin/python3
"""make-test-font.py SOURCE OUTPUT FAMILY STYLE WEIGHT

Test set-up only: writes an open font under another family name (the
toolkit's own family is not packaged here), with the weight class given."""
import sys

from fontTools.ttLib import TTFont

source, output, family, style, weight = sys.argv[1:6]
font = TTFont(source)
names = font["name"]
full = f"{family} {style}"
postscript = f"{family}-{style}".replace(" ", "")
for record in list(names.names):
    if record.nameID in (1, 2, 3, 4, 6, 16, 17):
        names.removeNames(nameID=record.nameID)
for name_id, value in ((1, family), (2, style), (3, postscript), (4, full), (6, postscript), (16, family),
                       (17, style)):
    names.setName(value, name_id, 3, 1, 0x409)
    names.setName(value, name_id, 1, 0, 0)
font["OS/2"].usWeightClass = int(weight)
font.save(output)
