#!/usr/bin/env python3
"""inverting_icc.py OUT.icc: writes a small ICC v2 display profile with the
sRGB primaries whose tone curves fall from 1 to 0, so that a page carrying
it is drawn inverted: device value v is linear light 1 - v/255."""
import struct
import sys


def s15f16(v):
    return struct.pack('>i', round(v * 65536))


def xyz(x, y, z):
    return b'XYZ ' + b'\0' * 4 + s15f16(x) + s15f16(y) + s15f16(z)


def desc(text):
    ascii_text = text.encode('ascii') + b'\0'
    return (b'desc' + b'\0' * 4 + struct.pack('>I', len(ascii_text)) + ascii_text +
            b'\0' * 8 + b'\0' * 3 + b'\0' * 67)


def main():
    falling = b'curv' + b'\0' * 4 + struct.pack('>IHH', 2, 65535, 0)
    tags = [
        (b'desc', desc('inverting')),
        (b'cprt', b'text' + b'\0' * 4 + b'none\0'),
        (b'wtpt', xyz(0.9642, 1.0, 0.8249)),
        (b'rXYZ', xyz(0.4361, 0.2225, 0.0139)),
        (b'gXYZ', xyz(0.3851, 0.7169, 0.0971)),
        (b'bXYZ', xyz(0.1431, 0.0606, 0.7141)),
        (b'rTRC', falling),
        (b'gTRC', falling),
        (b'bTRC', falling),
    ]
    offset = 128 + 4 + 12 * len(tags)
    table, body = b'', b''
    for sig, data in tags:
        while (offset + len(body)) % 4:
            body += b'\0'
        table += sig + struct.pack('>II', offset + len(body), len(data))
        body += data
    body += b'\0' * (-(offset + len(body)) % 4)
    size = offset + len(body)
    header = (struct.pack('>I', size) + b'lcms' + bytes([2, 0x10, 0, 0]) + b'mntr' + b'RGB ' + b'XYZ ' +
              struct.pack('>6H', 2026, 1, 1, 0, 0, 0) + b'acsp' + b'\0' * 4 + b'\0' * 4 + b'\0' * 8 +
              b'\0' * 8 + struct.pack('>I', 0) + s15f16(0.9642) + s15f16(1.0) + s15f16(0.8249) + b'\0' * 4)
    header += b'\0' * (128 - len(header))
    with open(sys.argv[1], 'wb') as out:
        out.write(header + struct.pack('>I', len(tags)) + table + body)


if __name__ == '__main__':
    main()
