#!/usr/bin/env python3
# row_page.py WIDTH HEIGHT BLUE OUT.ppm: a page whose rows carry their own y
# in their colour (red = 2 x (y / 64), green = 4 x (y % 64)) and BLUE, so a
# pixel read back from the screen tells which row of which page it shows.
import sys

w, h, blue = (int(a) for a in sys.argv[1:4])
rows = b''.join(bytes((2 * (y // 64), 4 * (y % 64), blue)) * w for y in range(h))
with open(sys.argv[4], 'wb') as out:
    out.write(b'P6 %d %d 255\n' % (w, h) + rows)
