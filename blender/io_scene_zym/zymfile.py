"""Reading ZYM (and IMD) model files and the animation files beside them,
for the import. Plain Python, no Blender: the numbers are kept exactly as
written, so that an export of the imported model can write them again.

A file that cannot be read raises ReadError, whose text is one line naming
the file, the line and the reason ("tank.zym:12: ...").
"""
import bisect
import os
import re

# Polygon flags.
TEXTURED = 0x200
TRANSLUCENT = 0x800
TWO_SIDED = 0x2000
TEXTURE_ANIMATION = 0x4000
PLAYSTATION = 0x8000

CONNECTOR_NAMES = ("connector", "vtol", "left propulsion", "right propulsion")


class ReadError(Exception):
    def __init__(self, path, line, reason):
        self.path, self.line, self.reason = path, line, reason
        where = "%s:%d" % (path, line) if line else path
        super().__init__("%s: %s" % (where, reason))


class Polygon:
    def __init__(self, flags, corners, texels, texture_animation, line):
        self.flags = flags                          # as written
        self.corners = corners                      # point numbers, in the file's order
        self.texels = texels                        # (u, v) per corner, or None
        self.texture_animation = texture_animation  # its four numbers, or None
        self.line = line


class Level:
    def __init__(self, line):
        self.line = line
        self.points = []        # (x, y, z) as written: the modeller's x, z, y
        self.polygons = []
        self.connectors = []    # (x, y, z) per slot as written: the modeller's axes
        self.bsp_nodes = 0      # nodes of a BSP section, read past


class Model:
    def __init__(self, path):
        self.path = path
        self.header = None      # "ZYM" or "IMD"
        self.version = None
        self.type_flags = 0
        self.page = None        # the page's file name, or None
        self.page_size = (256, 256)
        self.declared_levels = 0
        self.levels = []
        self.notes = []         # what was read past, one line each


class Scanner:
    """Tokens of a text separated by white space, each with its line."""

    def __init__(self, path, text):
        self.path = path
        self.text = text
        self.pos = 0
        self.line_starts = [0] + [m.end() for m in re.finditer("\n", text)]

    def line_at(self, pos):
        return bisect.bisect_right(self.line_starts, pos)

    @property
    def line(self):
        return self.line_at(self.pos)

    def fail(self, reason, pos=None):
        raise ReadError(self.path, self.line_at(self.pos if pos is None else pos), reason)

    def skip_space(self):
        text, n = self.text, len(self.text)
        while self.pos < n and text[self.pos] in " \t\r\n":
            self.pos += 1

    def at_end(self):
        self.skip_space()
        return self.pos >= len(self.text)

    def word(self, what):
        """The next token: (text, its position); the end of the file is
        refused, naming what was expected."""
        self.skip_space()
        start = self.pos
        text, n = self.text, len(self.text)
        while self.pos < n and text[self.pos] not in " \t\r\n":
            self.pos += 1
        if start == self.pos:
            self.fail("the file ends where %s should be" % what)
        return text[start:self.pos], start

    def decimal(self, what):
        token, at = self.word(what)
        if not re.fullmatch(r"[+-]?[0-9]+", token):
            self.fail("%s should be a whole number, not '%s'" % (what, token), at)
        return int(token)

    def hexadecimal(self, what):
        token, at = self.word(what)
        m = re.fullmatch(r"([+-]?)(?:0[xX])?([0-9a-fA-F]+)", token)
        if not m:
            self.fail("%s should be a hexadecimal number, not '%s'" % (what, token), at)
        value = int(m.group(2), 16)
        return (-value if m.group(1) == "-" else value) & 0xFFFFFFFF

    def directive(self, name, what):
        """The word name and its count."""
        token, at = self.word("'%s'" % name)
        if token != name:
            self.fail("expected '%s', found '%s'" % (name, token), at)
        count = self.decimal("the %s count" % what)
        if count < 0:
            self.fail("the %s count %d is below 0" % (what, count), at)
        return count


def _read_text(path):
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        raise ReadError(path, 0, "cannot be read: %s" % (e.strerror or e))
    # The format is ASCII; bytes beyond it come through as they are.
    return data.decode("latin-1")


def _texture_line(s, model):
    """The line naming the texture page (the type has flag 0x200)."""
    word, at = s.word("'TEXTURE'")
    if word not in ("TEXTURE", "NOTEXTURE") or (word == "NOTEXTURE" and model.version == 1):
        s.fail("expected 'TEXTURE'%s, found '%s'" % ("" if model.version == 1 else " or 'NOTEXTURE'", word), at)
    s.decimal("the page type")
    if word == "NOTEXTURE":
        s.word("the page name")
        model.page_size = (s.decimal("the page width"), s.decimal("the page height"))
        return
    if model.version == 1:
        model.page = s.word("the page name")[0]
    else:
        # One character after the type, then the name up to its full stop
        # (it may hold blanks), then the extension pcx.
        start = s.pos + 1
        stop = s.text.find(".", start)
        end_of_line = s.text.find("\n", start)
        if stop < 0 or (0 <= end_of_line < stop) or stop - start > 80:
            s.fail("the page name should end in .pcx", start)
        name = s.text[start:stop]
        s.pos = stop + 1
        extension, at = s.word("the page's extension")
        if extension != "pcx":
            s.fail("the page name should end in .pcx, not .%s" % extension, at)
        model.page = name + ".pcx"
    model.page_size = (s.decimal("the page width"), s.decimal("the page height"))


def _points(s, level, count):
    for i in range(count):
        what = "point %d of %d" % (i, count)
        level.points.append((s.decimal(what), s.decimal(what), s.decimal(what)))


def _polygons(s, level, count):
    npoints = len(level.points)
    for i in range(count):
        s.skip_space()
        line = s.line
        flags = s.hexadecimal("the flags of polygon %d of %d" % (i, count))
        n = s.decimal("the corner count of polygon %d" % i)
        if n < 3:
            s.fail("polygon %d has %d corners; a polygon has 3 or more" % (i, n))
        corners = []
        for j in range(n):
            p = s.decimal("corner %d of polygon %d" % (j, i))
            if not 0 <= p < npoints:
                s.fail("polygon %d names point %d, but the level has %d points (0 to %d)"
                       % (i, p, npoints, npoints - 1))
            corners.append(p)
        animation = None
        if flags & TEXTURE_ANIMATION:
            animation = [s.decimal("the texture animation of polygon %d" % i) for _ in range(4)]
        texels = None
        if flags & (TEXTURED | PLAYSTATION):
            texels = [(s.decimal("a texel of polygon %d" % i), s.decimal("a texel of polygon %d" % i))
                      for _ in range(n)]
        level.polygons.append(Polygon(flags, corners, texels, animation, line))


def _bsp(s, level, count):
    """Reads past a BSP section: its nodes are the left child, two lists of
    polygon numbers each ended by -1, and the right child."""
    for i in range(count):
        what = "node %d of the BSP section" % i
        s.decimal(what)
        for _ in range(2):
            while s.decimal(what) != -1:
                pass
        s.decimal(what)
    level.bsp_nodes = count


def read_model(path):
    """The model in the file at path, or ReadError."""
    s = Scanner(path, _read_text(path))
    model = Model(path)
    if s.text.startswith("BZYM"):
        s.fail("a binary model (BZYM), not the text format")
    header, at = s.word("the header 'ZYM 2'")
    if header not in ("ZYM", "IMD"):
        s.fail("not a model file: it starts with '%s', not ZYM or IMD" % header[:40], at)
    model.header = header
    model.version = s.decimal("the version")
    if model.version in (9, 10):
        s.fail("an %s file (version %d), not a model" % ("effect" if model.version == 9 else "projectile",
                                                          model.version), at)
    if not 1 <= model.version <= 4:
        s.fail("version %d is not a model version (1 to 4)" % model.version, at)
    s.word("'TYPE'")
    model.type_flags = s.hexadecimal("the type flags")
    if model.type_flags & TEXTURED:
        _texture_line(s, model)
    model.declared_levels = s.directive("LEVELS", "level")
    if model.declared_levels == 0:
        s.fail("the model has no level (LEVELS 0)")
    s.directive("LEVEL", "level")
    while True:
        level = Level(s.line)
        _points(s, level, s.directive("POINTS", "point"))
        _polygons(s, level, s.directive("POLYGONS", "polygon"))
        model.levels.append(level)
        next_level = False
        while not s.at_end():
            word, at = s.word("a directive")
            if word == "LEVEL" and len(model.levels) < model.declared_levels:
                s.decimal("the level number")
                next_level = True
                break
            if word == "BSP":
                _bsp(s, level, s.decimal("the BSP node count"))
            elif word == "CONNECTORS":
                count = s.decimal("the connector count")
                for i in range(count):
                    what = "connector %d of %d" % (i, count)
                    level.connectors.append((s.decimal(what), s.decimal(what), s.decimal(what)))
            else:
                extra = ("a level beyond the %d the LEVELS line declares" % model.declared_levels
                         if word == "LEVEL" else "'%s'" % word[:40])
                model.notes.append("%s:%d: %s is not read, nor the rest of the file"
                                   % (path, s.line_at(at), extra))
                return model
        if not next_level:
            return model


class AnimatedObject:
    def __init__(self, number, name, line):
        self.number = number    # the level is number + 1
        self.name = name
        self.line = line
        self.frames = []        # per frame: 9 numbers (position, rotation, scale in thousandths)


class Animation:
    def __init__(self, path, kind):
        self.path = path
        self.kind = kind        # "transform" or "frames"
        self.label = ""
        self.frame_count = 0
        self.frame_rate = 0
        self.object_count = 0
        self.objects = []       # transform: AnimatedObject per level written


class AniScanner(Scanner):
    """Tokens of an animation file: quoted texts are one token, comments
    between /* and */ are white space."""

    def skip_space(self):
        text, n = self.text, len(self.text)
        while self.pos < n:
            if text[self.pos] in " \t\r\n":
                self.pos += 1
            elif text.startswith("/*", self.pos):
                end = text.find("*/", self.pos + 2)
                if end < 0:
                    self.fail("a comment is not closed")
                self.pos = end + 2
            else:
                break

    def quoted(self, what):
        self.skip_space()
        if not self.text.startswith('"', self.pos):
            self.fail("%s should be in double quotes" % what)
        # Names are written without escapes: the text runs to the last
        # quote of the line.
        end_of_line = self.text.find("\n", self.pos)
        if end_of_line < 0:
            end_of_line = len(self.text)
        end = self.text.rfind('"', self.pos + 1, end_of_line)
        if end < 0:
            self.fail("%s has no closing quote" % what)
        value = self.text[self.pos + 1:end]
        self.pos = end + 1
        return value

    def expect(self, token):
        word, at = self.word("'%s'" % token)
        if word != token:
            self.fail("expected '%s', found '%s'" % (token, word[:40]), at)


def read_animation(path):
    """The animation file at path, or ReadError."""
    s = AniScanner(path, _read_text(path))
    kind, at = s.word("ANIM3DTRANS or ANIM3DFRAMES")
    if kind not in ("ANIM3DTRANS", "ANIM3DFRAMES"):
        s.fail("expected ANIM3DTRANS or ANIM3DFRAMES, found '%s'" % kind[:40], at)
    anim = Animation(path, "transform" if kind == "ANIM3DTRANS" else "frames")
    anim.label = s.quoted("the model's name")
    if anim.kind == "transform":
        anim.frame_count = s.decimal("the frame count")
        anim.frame_rate = s.decimal("the frame rate")
        anim.object_count = s.decimal("the object count")
    else:
        anim.object_count = s.decimal("the object count")
        anim.frame_rate = s.decimal("the frame rate")
    if anim.frame_rate <= 0:
        s.fail("the frame rate %d is not above 0" % anim.frame_rate)
    s.expect("{")
    while True:
        word, at = s.word("'}'")
        if word == "}":
            break
        if anim.kind == "transform":
            if word != "ANIMOBJECT":
                s.fail("expected ANIMOBJECT or '}', found '%s'" % word[:40], at)
            obj = AnimatedObject(s.decimal("the object's number"), None, s.line_at(at))
            obj.name = s.quoted("the object's name")
            s.expect("{")
            while True:
                token, at = s.word("'}'")
                if token == "}":
                    break
                s.pos = at
                frame = s.decimal("the frame number")
                if frame != len(obj.frames):
                    s.fail("frame %d where frame %d should be" % (frame, len(obj.frames)), at)
                obj.frames.append([s.decimal("the numbers of frame %d" % frame) for _ in range(9)])
            anim.objects.append(obj)
        else:
            s.pos = at
            number = s.decimal("the frame object's number")
            for _ in range(9):
                s.decimal("the numbers of frame object %d" % number)
            anim.frame_count += 1
    return anim


def animation_beside(model_path):
    """The animation file the exporter writes beside a model: the same
    stem with the extension ani (or ANI), or None."""
    stem, _ = os.path.splitext(model_path)
    for ext in (".ani", ".ANI"):
        if os.path.isfile(stem + ext):
            return stem + ext
    return None


def connector_slots(level):
    """(slot name, (x, y, z)) for each slot the model uses: a slot below the
    last one written that holds exactly 0 0 0 is the filler the exporter
    writes for a slot no helper filled."""
    used = []
    last = len(level.connectors) - 1
    for slot, position in enumerate(level.connectors):
        if slot < last and position == (0, 0, 0):
            continue
        name = CONNECTOR_NAMES[slot] if slot < len(CONNECTOR_NAMES) else "connector %d" % slot
        used.append((name, position))
    return used
