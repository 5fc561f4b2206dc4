#!/usr/bin/env python3
"""Writes the Blender add-on's zip so that one source gives one zip: the
files in the order given, each dated EPOCH (seconds since 1970, UTC), with
mode 644 and no owner, whoever builds it and whenever the files were touched.

    addon-zip.py OUT.zip EPOCH FILE...   (FILE relative to the current folder)
"""
import sys
import time
import zipfile


def main():
    if len(sys.argv) < 4:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    out, epoch, files = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    # A zip's dates start in 1980.
    date = time.gmtime(max(epoch, 315532800))[:6]
    with zipfile.ZipFile(out, "w") as archive:
        for name in files:
            info = zipfile.ZipInfo(name, date_time=date)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3  # Unix, so that the mode below is read
            info.external_attr = 0o100644 << 16
            with open(name, "rb") as f:
                archive.writestr(info, f.read(), compresslevel=9)
    return 0


if __name__ == "__main__":
    sys.exit(main())
