"""The fonts that the browser checks lay the pages out with, chosen here and
not taken from the machine: a printed page depends on its fonts' metrics,
and a machine with other fonts installed (Noto Sans Mono, which ImageMagick
brings, takes over `monospace`) would otherwise print it otherwise. Chromium
is given a fontconfig file of its own that sees one set alone: its folder
holds links to that set's files and nothing else, and every generic family
(sans-serif, serif, monospace) names that set's fonts.

Each set has a sans-serif face, a monospace face and a CJK face, each a
Debian package's, and together they span the metrics that a printed page
meets: DejaVu Sans, the widest of the common sans-serif faces, with Noto
Sans CJK, whose lines are the tallest; Liberation, whose widths are those of
Arial and Courier New on Windows, with WenQuanYi Micro Hei; Noto Sans and
Noto Sans Mono with WenQuanYi Zen Hei.

    environment(name, work): the environment that makes Chromium use that set
"""

import os

# name: (the Debian package and file under fonts/ of each face, the
# families that the generic names stand for)
FONT_SETS = {
    "dejavu": (
        [("fonts-dejavu-core", "truetype/dejavu/DejaVuSans.ttf"),
         ("fonts-dejavu-core", "truetype/dejavu/DejaVuSans-Bold.ttf"),
         ("fonts-dejavu-core", "truetype/dejavu/DejaVuSansMono.ttf"),
         ("fonts-dejavu-core", "truetype/dejavu/DejaVuSansMono-Bold.ttf"),
         ("fonts-noto-cjk", "opentype/noto/NotoSansCJK-Regular.ttc"),
         ("fonts-noto-cjk", "opentype/noto/NotoSansCJK-Bold.ttc")],
        {"sans-serif": ["DejaVu Sans", "Noto Sans CJK SC"],
         "monospace": ["DejaVu Sans Mono", "Noto Sans Mono CJK SC"]}),
    "liberation": (
        [("fonts-liberation2", "truetype/liberation2/LiberationSans-Regular.ttf"),
         ("fonts-liberation2", "truetype/liberation2/LiberationSans-Bold.ttf"),
         ("fonts-liberation2", "truetype/liberation2/LiberationMono-Regular.ttf"),
         ("fonts-liberation2", "truetype/liberation2/LiberationMono-Bold.ttf"),
         ("fonts-wqy-microhei", "truetype/wqy/wqy-microhei.ttc")],
        {"sans-serif": ["Liberation Sans", "WenQuanYi Micro Hei"],
         "monospace": ["Liberation Mono", "WenQuanYi Micro Hei Mono"]}),
    "noto": (
        [("fonts-noto-core", "truetype/noto/NotoSans-Regular.ttf"),
         ("fonts-noto-core", "truetype/noto/NotoSans-Bold.ttf"),
         ("fonts-noto-mono", "truetype/noto/NotoSansMono-Regular.ttf"),
         ("fonts-noto-mono", "truetype/noto/NotoSansMono-Bold.ttf"),
         ("fonts-wqy-zenhei", "truetype/wqy/wqy-zenhei.ttc")],
        {"sans-serif": ["Noto Sans", "WenQuanYi Zen Hei"],
         "monospace": ["Noto Sans Mono", "WenQuanYi Zen Hei Mono"]}),
}

# The set of the checks that print with one set only.
DEFAULT = "dejavu"


def font_file(package, path):
    """Where a face is installed: under fonts/ of a data folder, as
    fontconfig itself looks (XDG_DATA_DIRS)."""
    folders = os.environ.get("XDG_DATA_DIRS") or "/usr/local/share:/usr/share"
    for folder in folders.split(":"):
        found = os.path.join(folder, "fonts", path)
        if folder and os.path.isfile(found):
            return found
    raise FileNotFoundError(f"the font {os.path.basename(path)} is not installed "
                            f"(Debian package {package})")


def environment(name, work):
    """The environment for a Chromium that is to see the set `name` alone;
    its fontconfig file, its fonts' folder and its cache are made in
    `work`."""
    faces, generic = FONT_SETS[name]
    folder = os.path.abspath(os.path.join(work, f"fonts-{name}"))
    os.makedirs(os.path.join(folder, "faces"), exist_ok=True)
    for package, path in faces:
        link = os.path.join(folder, "faces", os.path.basename(path))
        if not os.path.lexists(link):
            os.symlink(font_file(package, path), link)
    aliases = "".join(
        f"  <alias binding=\"same\"><family>{family}</family><prefer>"
        + "".join(f"<family>{name}</family>" for name in names)
        + "</prefer></alias>\n"
        for family, names in [*generic.items(), ("serif", generic["sans-serif"])])
    config = os.path.join(folder, "fonts.conf")
    with open(config, "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">\n'
                f"<fontconfig>\n  <dir>{folder}/faces</dir>\n"
                f"  <cachedir>{folder}/cache</cachedir>\n{aliases}</fontconfig>\n")
    env = dict(os.environ)
    env["FONTCONFIG_FILE"] = config
    env.pop("FONTCONFIG_PATH", None)
    env.pop("FONTCONFIG_SYSROOT", None)
    return env
