#!/usr/bin/env python3
"""x_cursor.py: the X server's cursor as it shows now (XFixes), printed as
viewer_probe's "hand" prints a cursor: width, height, hot spot x and y, an
FNV-1a digest of its opaque mask ('0'/'1' a pixel, row by row) and the count
of opaque pixels. With --extent it prints the opaque pixels' bounding box
instead, as width and height."""
import ctypes
import sys


class CursorImage(ctypes.Structure):
    _fields_ = [('x', ctypes.c_short), ('y', ctypes.c_short), ('width', ctypes.c_ushort),
                ('height', ctypes.c_ushort), ('xhot', ctypes.c_ushort), ('yhot', ctypes.c_ushort),
                ('cursor_serial', ctypes.c_ulong), ('pixels', ctypes.POINTER(ctypes.c_ulong)),
                ('atom', ctypes.c_ulong), ('name', ctypes.c_char_p)]


def main():
    x11 = ctypes.CDLL('libX11.so.6')
    xfixes = ctypes.CDLL('libXfixes.so.3')
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(CursorImage)
    xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit('x_cursor.py: no display')
    found = xfixes.XFixesGetCursorImage(display)
    if not found:
        sys.exit('x_cursor.py: no cursor image')
    image = found.contents
    h, opaque = 0xcbf29ce484222325, 0
    xs, ys = [], []
    for i in range(image.width * image.height):
        on = (image.pixels[i] >> 24) & 0xFF != 0
        opaque += on
        if on:
            xs.append(i % image.width)
            ys.append(i // image.width)
        h = ((h ^ ord('1' if on else '0')) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    if sys.argv[1:] == ['--extent']:
        print(f'{max(xs) - min(xs) + 1} {max(ys) - min(ys) + 1}' if xs else '0 0')
    else:
        print(f'{image.width} {image.height} {image.xhot} {image.yhot} {h:016x} {opaque}')
    x11.XCloseDisplay(display)


if __name__ == '__main__':
    main()
