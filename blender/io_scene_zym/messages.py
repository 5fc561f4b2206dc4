"""What the programs say, in the words of the export dialog.

zymexport and Cleaver speak of their command-line options and of the
plug-in's fixed messages; the dialog has fields. Each line is turned into
the dialog's words, framing lines are dropped, and a refusal is led by its
reason in one sentence naming the object.
"""
import re

# The lines that only frame a refusal: the reason is elsewhere.
FRAMING = (re.compile(r"^zymexport: export failed \(DoExport returned"),)

# The plug-in's refusals, with what to do in the dialog. {0} is what the
# message names after its text (an object), {1} the line after it (counts).
PLUGIN_REASONS = [
    ("Anim data present with no anim flag specified!",
     "Something exported moves over the frame range, but Animation asks for a still model or frames: "
     "set Animation to Auto or Transform"),
    ("Anim flag specified but no anim data present!",
     "Animation is Transform, but nothing exported moves over the frame range: set Animation to Auto or None"),
    ("A level of the model would have more than 256 points",
     "A level of the model would have more than its 256 points ({1}): use fewer points, "
     "or export the parts as models of their own (Batch)"),
    ("More than 1000 polygons in object ",
     "Object {0} has more than the 1000 polygons an object may have ({1}): use fewer faces "
     "(a Decimate modifier, or fewer subdivisions)"),
    ("More than 3000 points in object ",
     "Object {0} has more than the 3000 points an object may have ({1}): use fewer points"),
    ("More than 50 sub-materials in object ",
     "Object {0} has more than the 50 materials an object may have: use fewer material slots"),
    ("A point lies outside -32768 to 32767 in object ",
     "Object {0} has points beyond the model's range of -32768 to 32767 units: lower Scale (or use Fit)"),
    ("A connector position is not a number or lies outside -32768 to 32767",
     "A connector empty stands beyond the model's range of -32768 to 32767 units: lower Scale or move it"),
    ("Too many objects to export",
     "The scene has more than the 200 mesh and empty objects a model may have: join meshes, "
     "or export the parts as models of their own (Batch)"),
    ("A value to be written is not a finite number or is too large in object ",
     "Object {0} has a value that is not a finite number or is too large: check its transform and its points"),
    ("A transform cannot be inverted in object ",
     "Object {0} has a transform that cannot be inverted (a scale of 0): give it a scale other than 0"),
    ("Texture Bitmap missing or format unsupported",
     "A texture bitmap is missing or of a kind the exporter does not take: use .bmp images, "
     "or set Pages to Auto"),
    ("Texture bitmap name cannot become a page name",
     "A texture's file name cannot name a texture page ({0}): rename the image file "
     "(a short name with one full stop)"),
    ("Can't create output file", "The model file cannot be created: check the folder and its permissions"),
    ("Write error on file", "The model file could not be written (is the disk full?)"),
    ("No data to export", "The scene has nothing to export"),
]


def _number(text):
    try:
        return float(text)
    except ValueError:
        return None


def dialog_words(line, scale=None, fit=None):
    """A line of zymexport's or the plug-in's in the dialog's words."""
    line = re.sub(r"^zymexport: ", "", line)
    line = re.sub(r"^ZYMEXP: ", "", line)
    line = re.sub(r"^warning: ", "", line)

    def tried(match):
        option, value = match.group(1), match.group(2)
        field = "Scale" if option == "scale" else "Fit to Units"
        current = scale if option == "scale" else fit
        wanted = _number(value)
        if current is not None and wanted is not None and wanted != current:
            return "%s %s to %s" % ("raise" if wanted > current else "lower", field, value)
        return "set %s to %s" % (field, value)

    line = re.sub(r"\btry --(scale|fit) (\S+)", tried, line)
    line = re.sub(r"--scale (\S+)", r"Scale \1", line)
    line = re.sub(r"--fit (\S+)", r"Fit to Units \1", line)
    line = re.sub(r"--fit\b", "Fit", line)
    line = re.sub(r"--anim (none|transform|frames)",
                  lambda m: "Animation " + m.group(1).capitalize(), line)
    line = re.sub(r"--pages\b", "Pages", line)
    return line


def framing(line):
    """Whether the line only frames a refusal."""
    return any(p.search(line) for p in FRAMING)


def shown_lines(lines, scale=None, fit=None):
    """The lines worth showing, framing lines dropped, in the dialog's words."""
    return [dialog_words(l, scale, fit) for l in lines if not framing(l)]


def refusal(lines, scale=None, fit=None):
    """The reason of a refused export (one sentence) and the details that
    follow it, from zymexport's lines."""
    shown = shown_lines(lines, scale, fit)
    for i, line in enumerate(lines):
        if not line.startswith("ZYMEXP: "):
            continue
        text = line[len("ZYMEXP: "):]
        for start, reason in PLUGIN_REASONS:
            if text.startswith(start):
                named = text[len(start):].strip()
                after = lines[i + 1].strip() if i + 1 < len(lines) and ":" in lines[i + 1] \
                    and not lines[i + 1].startswith(("ZYMEXP:", "zymexport:")) else ""
                sentence = reason.format(named or "?", after or named).replace(" ()", "")
                return sentence, [l for l in shown if l not in (dialog_words(line), after)]
        return dialog_words(line), [l for l in shown if l != dialog_words(line)]
    # zymexport's own refusal: its first line that is not a warning or a note.
    first = None
    for raw, line in zip([l for l in lines if not framing(l)], shown):
        if not raw.startswith("zymexport: warning: ") and not line.startswith(("Animation ", "Pages: ")):
            first = line
            break
    if first is None:
        return (shown[0] if shown else "zymexport refused the export without saying why"), shown[1:]
    reason = re.sub(r"; nothing exported(; |$)", lambda m: ": " if m.group(1) else "", first)
    return reason[:1].upper() + reason[1:], [l for l in shown if l != first]


# Cleaver's line for a level its BSP build cannot take, and what to do.
BSP_REASONS = [
    (re.compile(r"needs? (?:more than 256|(\d+)) vertices"),
     "the BSP build needs more than its 256 vertices{count}: the polygons it cuts add points; use fewer "
     "sides on round parts (cylinders, wheels) or fewer points, or turn Build BSP off"),
    (re.compile(r"more than 256 polygons|256 polygons"),
     "the BSP build takes at most 256 polygons a level: use fewer faces, or turn Build BSP off"),
    (re.compile(r"256 (BSP |tree )?nodes"),
     "the BSP tree would have more than its 256 nodes: use fewer faces, or turn Build BSP off"),
]


# Cleaver's lines of progress, which say nothing of the failure.
PROGRESS = ("Loading IMD File", "Generating BSP")


def bsp_refusal(lines):
    """The reason Cleaver's build failed, in one sentence, and its lines."""
    text = " ".join(lines)
    for pattern, reason in BSP_REASONS:
        match = pattern.search(text)
        if match:
            count = ""
            needed = re.search(r"the BSP build needs ((?:more than )?\d+) vertices", text)
            if needed:
                count = " (it needs %s)" % needed.group(1)
            return reason.format(count=count), [l for l in lines if not l.startswith(PROGRESS)]
    said = [l for l in lines if l.strip() and not l.startswith("Files that failed")]
    return "the BSP tree could not be built%s" % (": " + said[0] if said else ""), said[1:]
