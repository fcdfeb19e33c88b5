# Lays a word-processing document out with LibreOffice and writes its page
# model: per page the page setup in Word's terms, the rectangles of the
# page, the body, header and footer pictures as Windows metafiles framed to
# the boxes the converter draws them into, the header and footer text, the
# hyperlink addresses of the page's main text and the page numbers.
#
# The script runs inside the office, as a script of the office's own fresh
# profile that the office is started with, so every call below is a call in
# the office's process rather than a round trip over a pipe. The backend
# lays the profile out in the work folder (FOLDER/profile) and writes the
# job beside it (FOLDER/job.txt, one "key<TAB>value" a line, escaped as the
# manifest's texts: document, seconds, marker). Before the document is
# touched, macros are switched off for the whole office; the document is
# loaded hidden with macros never executed and links never updated (it
# comes from outside). The route to the pictures is Writer's PDF export,
# one Draw import of that PDF (a draw page per page) and the graphic export
# of each draw page with its borders set to the box, so the picture's frame
# is exactly the box and every shape keeps its place.
#
# Writes FOLDER/started when it begins, FOLDER/pages.txt and the pictures,
# then FOLDER/finished holding its status, and ends the office at once with
# that status: 0 done, 2 the document cannot be loaded, 1 otherwise.
#
# While it works it touches FOLDER/progress whenever the work moves on (a
# page laid out or exported, the PDF growing, the office busy inside a long
# call), which the backend watches: only an office that makes no progress
# for the job's seconds is stopped, never a long document. A thread of its
# own ends the office at once when the converter that started it ends
# (the job's parent), however it ends.

import math
import os
import re
import select
import sys
import threading
import time
import unicodedata

import uno
from com.sun.star.beans import PropertyValue

EXIT_OK, EXIT_FAILED, EXIT_UNLOADABLE = 0, 1, 2

HUNDREDTH_MM_PER_POINT = 2540.0 / 72.0
JOB_NAME = "job.txt"
STARTED_NAME = "started"
FINISHED_NAME = "finished"
# How far (1/100 mm) a shape may stick out of a frame's laid-out rectangle
# and still be part of that frame.
FLOAT_SLACK = 50


class Failure(Exception):
    def __init__(self, status, message):
        Exception.__init__(self, message)
        self.status = status


START = time.monotonic()
TIMES = False
PROGRESS_PATH = None
LAST_PROGRESS = time.monotonic()
PROGRESS_NAME = "progress"


def progress():
    """The work moves on: the backend sees the progress file change (at
    most about once a second)."""
    global LAST_PROGRESS
    now = time.monotonic()
    if now - LAST_PROGRESS < 1.0 and PROGRESS_PATH is not None and os.path.exists(PROGRESS_PATH):
        return
    LAST_PROGRESS = now
    if PROGRESS_PATH is not None:
        try:
            with open(PROGRESS_PATH, "w") as f:
                f.write("%.3f\n" % (now - START))
        except OSError:
            pass


def mark(what):
    progress()
    if TIMES:
        log("%.3f s %s" % (time.monotonic() - START, what))


def cpu_seconds():
    """The office's processor time so far."""
    try:
        times = os.times()
        return times.user + times.system
    except OSError:
        return 0.0


def watch(parent, watched_files):
    """Runs beside the work: ends the office when the converter (parent)
    has ended, and reports progress while the office is busy inside a long
    call (the layout of a long document, the PDF export) or a file it
    writes grows."""
    sizes = {}
    cpu = cpu_seconds()
    # A descriptor of the converter's process becomes readable when it ends
    # (and stays its own if the number is given to another process later).
    handle = None
    if parent > 0:
        try:
            handle = os.pidfd_open(parent)
        except (AttributeError, OSError):
            handle = None
    while True:
        if handle is not None:
            gone = bool(select.select([handle], [], [], 0.25)[0])
        else:
            time.sleep(0.25)
            try:
                gone = parent > 0 and (os.kill(parent, 0) or False)
            except ProcessLookupError:
                gone = True
            except OSError:
                gone = False
        if gone:
            remove_own_pipes()
            os._exit(EXIT_FAILED)
        moved = False
        now_cpu = cpu_seconds()
        # Busy: at least a tenth of the time on the processor.
        if now_cpu - cpu >= 0.025:
            moved = True
        cpu = now_cpu
        for path in list(watched_files):
            try:
                size = os.path.getsize(path)
            except OSError:
                continue
            if sizes.get(path) != size:
                sizes[path] = size
                moved = True
        if moved:
            progress()


def log(message):
    sys.stderr.write("word_helper: %s\n" % message)
    sys.stderr.flush()


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


class Deadline:
    """A limit on the time without progress, not on the work's length."""

    def __init__(self, seconds):
        self.seconds = seconds

    def left(self):
        return LAST_PROGRESS + self.seconds - time.monotonic()

    def check(self, what):
        if self.left() <= 0:
            raise Failure(EXIT_FAILED, "no progress " + what)


# ---------------------------------------------------------------------------
# The office and the job

class Office:
    """The office this script runs in."""

    def __init__(self, context):
        self.context = context
        self.desktop = self.create("com.sun.star.frame.Desktop")

    def create(self, service):
        return self.context.ServiceManager.createInstanceWithContext(service, self.context)

    def switch_macros_off(self):
        """No macro runs from here on, in any document, whatever it binds to
        its events (the document's own macros are refused at loading too)."""
        provider = self.create("com.sun.star.configuration.ConfigurationProvider")
        access = provider.createInstanceWithArguments(
            "com.sun.star.configuration.ConfigurationUpdateAccess",
            (prop("nodepath", "/org.openoffice.Office.Common/Security/Scripting"),))
        access.setPropertyValue("DisableMacrosExecution", True)
        access.setPropertyValue("MacroSecurityLevel", 3)
        access.commitChanges()


def unescape(text):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            out.append({"t": "\t", "n": "\n", "r": "\r"}.get(text[i + 1], text[i + 1]))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


class Job:
    def __init__(self, folder):
        self.out = folder
        values = {}
        with open(os.path.join(folder, JOB_NAME), encoding="utf-8") as f:
            for line in f.read().split("\n"):
                key, tab, value = line.partition("\t")
                if tab:
                    values[key] = unescape(value)
        try:
            self.document = values["document"]
            self.seconds = float(values["seconds"])
            self.marker = values["marker"]
            self.parent = int(values.get("parent", "0"))
        except (KeyError, ValueError):
            raise Failure(EXIT_FAILED, "the job is incomplete")
        if not self.marker or not self.document:
            raise Failure(EXIT_FAILED, "the job is incomplete")
        global TIMES
        TIMES = values.get("times") == "1"


def work_folder(office):
    """The folder the office's profile lies in: FOLDER/profile/user."""
    paths = office.create("com.sun.star.util.PathSubstitution")
    user = uno.fileUrlToSystemPath(paths.substituteVariables("$(user)", True))
    return os.path.dirname(os.path.dirname(os.path.normpath(user)))


def load_document(office, path):
    """The document, hidden, read-only, without macros or link updates."""
    url = uno.systemPathToFileUrl(os.path.abspath(path))
    props = (prop("Hidden", True), prop("ReadOnly", True), prop("MacroExecutionMode", 0),
             prop("UpdateDocMode", 0), prop("Silent", True))
    try:
        document = office.desktop.loadComponentFromURL(url, "_blank", 0, props)
    except Exception as e:
        log("load refused: %s" % e)
        document = None
    if document is None:
        raise Failure(EXIT_UNLOADABLE, "the document cannot be loaded")
    return document


# ---------------------------------------------------------------------------
# Page setup and zones

class Setup:
    """A page's setup in points, in Word's terms: the top margin is the
    distance to the body text (LibreOffice's top margin plus the header's
    height when a header is on) and the header distance is LibreOffice's top
    margin; the same at the bottom. Without a header the header distance is
    half the top margin (likewise the footer). A left page of a style with
    mirrored margins has the inner margin, LibreOffice's left one, on its
    right."""

    def __init__(self, style, left_page):
        pt = 1.0 / HUNDREDTH_MM_PER_POINT
        self.width = style.Width * pt
        self.height = style.Height * pt
        self.left = style.LeftMargin * pt
        self.right = style.RightMargin * pt
        try:
            mirrored = style.PageStyleLayout.value == "MIRRORED"
        except Exception:
            mirrored = False
        if mirrored and left_page:
            self.left, self.right = self.right, self.left
        self.header_on = bool(style.HeaderIsOn)
        self.footer_on = bool(style.FooterIsOn)
        if self.header_on:
            self.top = (style.TopMargin + style.HeaderHeight) * pt
            self.header_distance = style.TopMargin * pt
        else:
            self.top = style.TopMargin * pt
            self.header_distance = self.top / 2.0
        if self.footer_on:
            self.bottom = (style.BottomMargin + style.FooterHeight) * pt
            self.footer_distance = style.BottomMargin * pt
        else:
            self.bottom = style.BottomMargin * pt
            self.footer_distance = self.bottom / 2.0
        try:
            self.first_shared = bool(style.getPropertyValue("FirstIsShared"))
        except Exception:
            self.first_shared = True
        try:
            self.follow = style.getPropertyValue("FollowStyle")
        except Exception:
            self.follow = ""


def content_box(setup, rects):
    """The body box as the converter computes it: the margins widened by the
    page's rectangles, each rectangle of whole points; the page's main text
    column is skipped, and a side at 0 or at the page's edge never widens."""
    L, T, R, B, W, H = setup.left, setup.top, setup.right, setup.bottom, setup.width, setup.height
    left, right, bottom, top = L, W - R, H - B, T
    for (rl, rt, rw, rh) in rects:
        if rl == L and rw + L + R == W:
            continue
        if rl < left and rl != 0:
            left = rl
        if rt < top and rt != 0:
            top = rt
        if rl + rw > right and rl + rw != W:
            right = rl + rw
        if rt + rh > bottom and rt + rh != H:
            bottom = rt + rh
    if left < L:
        L = left
    if top < T:
        T = top
    if H - bottom < B:
        B = H - bottom
    if W - right < R:
        R = W - right
    return L, T, R, B


def outer_rect(box, setup):
    """Whole points around a box of 1/100 mm (left, top, right, bottom),
    inside the page and off its edges, so the converter widens by it."""
    pt = 1.0 / HUNDREDTH_MM_PER_POINT
    left = max(1, int(box[0] * pt))
    top = max(1, int(box[1] * pt))
    right = math.ceil(box[2] * pt)
    bottom = math.ceil(box[3] * pt)
    right = min(right, int(setup.width))
    bottom = min(bottom, int(setup.height))
    if right == setup.width:
        right -= 1
    if bottom == setup.height:
        bottom -= 1
    return (left, top, max(0, right - left), max(0, bottom - top))


# ---------------------------------------------------------------------------
# PDF: page sizes and link annotations

PDF_OBJECT = re.compile(rb"(\d+)\s+(\d+)\s+obj\b")
PDF_REF = re.compile(rb"(\d+)\s+(\d+)\s+R")


class PdfReader:
    """Just enough of a PDF as LibreOffice writes it: the page tree, each
    page's media box and its link annotations. Anything unexpected gives
    fewer links, never an error."""

    def __init__(self, data):
        self.data = data
        self.objects = {}
        pos = 0
        while True:
            m = PDF_OBJECT.search(data, pos)
            if not m:
                break
            start = m.end()
            stream = data.find(b"stream", start)
            end = data.find(b"endobj", start)
            if end < 0:
                break
            if 0 <= stream < end:
                length = re.search(rb"/Length\s+(\d+)(?!\s+\d+\s+R)", data[start:stream])
                if length:
                    after = stream + 6 + int(length.group(1))
                    end2 = data.find(b"endobj", after)
                    if end2 >= 0:
                        end = end2
                body = data[start:stream]
            else:
                body = data[start:end]
            self.objects[int(m.group(1))] = body
            pos = end + 6

    def resolve(self, value):
        m = re.fullmatch(rb"\s*(\d+)\s+(\d+)\s+R\s*", value)
        if m:
            return self.objects.get(int(m.group(1)), b"")
        return value

    @staticmethod
    def entry(body, key):
        """The raw value of a dictionary entry (a reference, a number, an
        array, a string or a nested dictionary). A name that stands as
        another entry's value (/S/URI) is passed over."""
        for m in re.finditer(rb"/" + key + rb"(?![A-Za-z0-9])\s*", body):
            value = PdfReader.value_at(body, m.end())
            if value is not None:
                return value
        return None

    @staticmethod
    def value_at(body, i):
        if body[i:i + 2] == b"<<":
            depth, j = 0, i
            while j < len(body) - 1:
                if body[j:j + 2] == b"<<":
                    depth += 1
                    j += 2
                    continue
                if body[j:j + 2] == b">>":
                    depth -= 1
                    j += 2
                    if depth == 0:
                        return body[i:j]
                    continue
                j += 1
            return None
        if body[i:i + 1] == b"[":
            j = body.find(b"]", i)
            return body[i:j + 1] if j >= 0 else None
        if body[i:i + 1] == b"(":
            return body[i:PdfReader.string_end(body, i)]
        if body[i:i + 1] == b"<":
            j = body.find(b">", i)
            return body[i:j + 1] if j >= 0 else None
        ref = re.match(rb"\d+\s+\d+\s+R", body[i:])
        if ref:
            return ref.group(0)
        m = re.match(rb"[-+.0-9]+", body[i:])
        return m.group(0) if m else None

    @staticmethod
    def string_end(body, i):
        depth, j = 0, i
        while j < len(body):
            c = body[j:j + 1]
            if c == b"\\":
                j += 2
                continue
            if c == b"(":
                depth += 1
            elif c == b")":
                depth -= 1
                if depth == 0:
                    return j + 1
            j += 1
        return len(body)

    @staticmethod
    def text(value):
        if value is None:
            return ""
        value = value.strip()
        raw = b""
        if value.startswith(b"("):
            inner = value[1:-1]
            out, j = bytearray(), 0
            escapes = {b"n": 10, b"r": 13, b"t": 9, b"b": 8, b"f": 12}
            while j < len(inner):
                c = inner[j:j + 1]
                if c == b"\\" and j + 1 < len(inner):
                    d = inner[j + 1:j + 2]
                    if d in escapes:
                        out.append(escapes[d])
                        j += 2
                    elif d.isdigit():
                        k = j + 1
                        while k < len(inner) and k < j + 4 and inner[k:k + 1].isdigit():
                            k += 1
                        out.append(int(inner[j + 1:k], 8) & 0xFF)
                        j = k
                    elif d in b"\r\n":
                        j += 2
                    else:
                        out.append(inner[j + 1])
                        j += 2
                else:
                    out.append(inner[j])
                    j += 1
            raw = bytes(out)
        elif value.startswith(b"<"):
            hexdigits = re.sub(rb"[^0-9A-Fa-f]", b"", value)
            if len(hexdigits) % 2:
                hexdigits += b"0"
            raw = bytes.fromhex(hexdigits.decode("ascii"))
        if raw.startswith(b"\xfe\xff"):
            return raw[2:].decode("utf-16-be", "replace")
        return raw.decode("latin-1")

    @staticmethod
    def numbers(value):
        if value is None:
            return []
        return [float(x) for x in re.findall(rb"-?\d+(?:\.\d*)?|-?\.\d+", value)]

    def pages(self):
        """Per page in order: (media box, [(rect, uri or None)])."""
        catalog = None
        for body in self.objects.values():
            if re.search(rb"/Type\s*/Catalog", body):
                catalog = body
                break
        if catalog is None:
            return []
        out = []
        seen = set()

        def walk(ref, inherited_box, depth):
            m = re.match(rb"\s*(\d+)\s+\d+\s+R", ref or b"")
            if not m or depth > 64:
                return
            number = int(m.group(1))
            if number in seen:
                return
            seen.add(number)
            body = self.objects.get(number, b"")
            box = self.numbers(self.resolve(self.entry(body, b"MediaBox") or b"")) or inherited_box
            if re.search(rb"/Type\s*/Pages", body):
                for kid in PDF_REF.finditer(self.resolve(self.entry(body, b"Kids") or b"")):
                    walk(kid.group(0), box, depth + 1)
                return
            links = []
            annots = self.resolve(self.entry(body, b"Annots") or b"")
            for a in PDF_REF.finditer(annots):
                annot = self.objects.get(int(a.group(1)), b"")
                if not re.search(rb"/Subtype\s*/Link", annot):
                    continue
                rect = self.numbers(self.resolve(self.entry(annot, b"Rect") or b""))
                if len(rect) != 4:
                    continue
                action = self.resolve(self.entry(annot, b"A") or b"")
                uri = None
                if re.search(rb"/S\s*/URI", action):
                    uri = self.text(self.resolve(self.entry(action, b"URI") or b""))
                links.append((rect, uri))
            out.append((box, links))

        walk(self.entry(catalog, b"Pages"), [], 0)
        return out


def word_address(uri):
    """A link target as Word's Address gives it: without the sub-address
    after '#'; an internal target has an empty address."""
    if uri is None:
        return ""
    return uri.split("#", 1)[0]


# ---------------------------------------------------------------------------
# Mending LibreOffice's text records: a ligature leaves its first character
# with the whole advance and the others with none, which a consumer that
# draws character by character shows as "Top lef t". The cluster's advance
# is shared among its characters in proportion to their own advances.

def mend_ligatures(path):
    with open(path, "rb") as f:
        data = bytearray(f.read())
    base = 22 if data[:4] == b"\xd7\xcd\xc6\x9a" else 0
    if len(data) < base + 18:
        return
    header_words = int.from_bytes(data[base + 2:base + 4], "little")
    pos = base + header_words * 2
    pieces = []  # (offset in file, length) of the embedded EMF's bytes
    first_piece = None
    while pos + 6 <= len(data):
        size = int.from_bytes(data[pos:pos + 4], "little")
        func = int.from_bytes(data[pos + 4:pos + 6], "little")
        if size < 3 or pos + size * 2 > len(data):
            break
        if func == 0x0626 and size * 2 >= 10 + 34:
            escape = int.from_bytes(data[pos + 6:pos + 8], "little")
            count = int.from_bytes(data[pos + 8:pos + 10], "little")
            body = pos + 10
            if escape == 0x000F and data[body:body + 4] == b"WMFC" and 34 <= count <= size * 2 - 10:
                current = int.from_bytes(data[body + 22:body + 26], "little")
                if current <= count - 34:
                    if first_piece is None:
                        first_piece = body
                    pieces.append((body + 34, current))
        if func == 0:
            break
        pos += size * 2
    if not pieces:
        return
    emf = bytearray()
    for (offset, length) in pieces:
        emf += data[offset:offset + length]
    if not mend_emf_text(emf):
        return
    at = 0
    for (offset, length) in pieces:
        data[offset:offset + length] = emf[at:at + length]
        at += length
    # The first piece's checksum makes the words of the metafile add up to 0.
    checksum_at = first_piece + 12
    data[checksum_at:checksum_at + 2] = b"\0\0"
    total = 0
    for i in range(base, len(data) - 1, 2):
        total += data[i] | (data[i + 1] << 8)
    data[checksum_at:checksum_at + 2] = ((-total) & 0xFFFF).to_bytes(2, "little")
    with open(path, "wb") as f:
        f.write(data)


def mend_emf_text(emf):
    """Mends the text records of an EMF in place; True when it changed."""
    records = []
    fonts = {}
    selected = None
    pos = 0
    while pos + 8 <= len(emf):
        kind = int.from_bytes(emf[pos:pos + 4], "little")
        size = int.from_bytes(emf[pos + 4:pos + 8], "little")
        if size < 8 or size % 4 or pos + size > len(emf):
            break
        if kind == 82 and size >= 12 + 92:  # EMR_EXTCREATEFONTINDIRECTW
            handle = int.from_bytes(emf[pos + 8:pos + 12], "little")
            lf = emf[pos + 12:pos + 12 + 92]
            fonts[handle] = bytes(lf[0:4]) + bytes(lf[16:20]) + bytes(lf[20:21]) + bytes(lf[28:92])
        elif kind == 37 and size >= 12:  # EMR_SELECTOBJECT
            handle = int.from_bytes(emf[pos + 8:pos + 12], "little")
            if handle in fonts:
                selected = fonts[handle]
        elif kind == 84 and size >= 76:  # EMR_EXTTEXTOUTW
            count = int.from_bytes(emf[pos + 44:pos + 48], "little")
            off_string = int.from_bytes(emf[pos + 48:pos + 52], "little")
            options = int.from_bytes(emf[pos + 52:pos + 56], "little")
            off_dx = int.from_bytes(emf[pos + 72:pos + 76], "little")
            step = 8 if options & 0x2000 else 4
            if (0 < count < 0x10000 and off_string + 2 * count <= size and off_dx and
                    off_dx + step * count <= size and not options & 0x10):
                text = emf[pos + off_string:pos + off_string + 2 * count].decode("utf-16-le", "replace")
                if len(text) == count:
                    records.append((pos + off_dx, step, text, selected))
        if kind == 14:
            break
        pos += size

    def dx(at, step, i):
        return int.from_bytes(emf[at + step * i:at + step * i + 4], "little", signed=True)

    # A character's own advance in a font: where it stands alone.
    natural = {}
    for (at, step, text, font) in records:
        for i, c in enumerate(text):
            if dx(at, step, i) > 0 and (i + 1 == len(text) or dx(at, step, i + 1) != 0):
                natural.setdefault((font, c), dx(at, step, i))

    changed = False
    for (at, step, text, font) in records:
        i = 0
        while i < len(text):
            j = i + 1
            while (j < len(text) and dx(at, step, j) == 0 and text[j].isalpha()
                   and not unicodedata.combining(text[j])):
                j += 1
            total = dx(at, step, i)
            if j - i > 1 and total > 0 and text[i].isalpha():
                weights = [natural.get((font, text[k]), 0) for k in range(i, j)]
                if min(weights) <= 0:
                    weights = [1] * (j - i)
                shares, given, acc = [], 0, 0
                for w in weights:
                    acc += w
                    share = total * acc // sum(weights) - given
                    shares.append(share)
                    given += share
                for k, share in zip(range(i, j), shares):
                    emf[at + step * k:at + step * k + 4] = share.to_bytes(4, "little", signed=True)
                changed = True
            i = j
    return changed


# ---------------------------------------------------------------------------
# The document

def enumerate_elements(text):
    e = text.createEnumeration()
    while e.hasMoreElements():
        yield e.nextElement()


def page_of(view_cursor, text_range):
    view_cursor.gotoRange(text_range, False)
    return view_cursor.getPage()


def page_starts(view_cursor, count, on_page):
    """One pass over the pages: on_page(page, style name, starts a
    paragraph, page number offset or None) for each. A page whose first
    position is not a paragraph's start continues a paragraph of an
    earlier page; a page that starts a paragraph with a page style and a
    page number offset restarts the numbering there."""
    for page in range(1, count + 1):
        view_cursor.jumpToPage(page)
        style = view_cursor.PageStyleName
        starts, offset = True, None
        try:
            view_cursor.jumpToStartOfPage()
            cursor = view_cursor.getText().createTextCursorByRange(view_cursor.getStart())
            starts = cursor.isStartOfParagraph()
            if starts and cursor.getPropertyValue("PageDescName"):
                offset = cursor.getPropertyValue("PageNumberOffset")
        except Exception:
            pass
        on_page(page, style, starts, offset)
        progress()


def adjusted_numbers(offsets):
    """Word's adjusted page numbers from the offsets pages restart with."""
    numbers, current = [], 0
    for offset in offsets:
        current = int(offset) if offset is not None else current + 1
        numbers.append(current)
    return numbers


def portion_links(document, view_cursor):
    """(page, address) of the text portions with a hyperlink in the main
    text, adjacent portions of one link as one."""
    links = []
    previous = None

    def visit(text, depth):
        nonlocal previous
        for element in enumerate_elements(text):
            if element.supportsService("com.sun.star.text.TextTable"):
                if depth < 8:
                    for name in element.getCellNames():
                        visit(element.getCellByName(name), depth + 1)
                previous = None
                continue
            if not element.supportsService("com.sun.star.text.Paragraph"):
                continue
            for portion in enumerate_elements(element):
                try:
                    url = portion.HyperLinkURL
                except Exception:
                    url = ""
                if not url:
                    previous = None
                    continue
                if url == previous:
                    continue
                previous = url
                links.append((page_of(view_cursor, portion.getStart()), word_address(url)))
            # A link does not run on across a paragraph end in Word's list.
            previous = None

    visit(document.Text, 0)
    return links


def is_rtf(document):
    """Whether the document came through the RTF filter, whose hyperlinks
    reach the PDF without link annotations."""
    try:
        for p in document.getArgs():
            if p.Name == "FilterName":
                return "Rich Text" in p.Value
    except Exception:
        pass
    return False


def escape(text):
    return (text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r"))


def layer_of(shape_box, setup, floats):
    """Header, footer or body: a shape that lies inside one of the page's
    body floats is the body's; any other by where its middle lies against
    the page's header and footer zones."""
    for f in floats:
        if (shape_box[0] >= f[0] - FLOAT_SLACK and shape_box[1] >= f[1] - FLOAT_SLACK and
                shape_box[2] <= f[2] + FLOAT_SLACK and shape_box[3] <= f[3] + FLOAT_SLACK):
            return "body"
    middle = (shape_box[1] + shape_box[3]) / 2.0
    if setup.header_on and middle < setup.top * HUNDREDTH_MM_PER_POINT:
        return "header"
    if setup.footer_on and middle > (setup.height - setup.bottom) * HUNDREDTH_MM_PER_POINT:
        return "footer"
    return "body"


def export_page(office, page, box, file_path):
    """The draw page as a Windows metafile whose frame is the box (left,
    top, right, bottom in 1/100 mm)."""
    page.BorderLeft = int(round(box[0]))
    page.BorderTop = int(round(box[1]))
    page.BorderRight = max(0, int(round(page.Width - box[2])))
    page.BorderBottom = max(0, int(round(page.Height - box[3])))
    exporter = office.create("com.sun.star.drawing.GraphicExportFilter")
    exporter.setSourceDocument(page)
    exporter.filter((prop("URL", uno.systemPathToFileUrl(file_path)), prop("MediaType", "image/x-wmf")))
    mend_ligatures(file_path)
    return (page.Width - page.BorderLeft - page.BorderRight, page.Height - page.BorderTop - page.BorderBottom)


def keep_only(page, layers, wanted):
    for index in range(page.Count - 1, -1, -1):
        if layers[index] != wanted:
            page.remove(page.getByIndex(index))


def in_header_or_footer(text_range, depth=0):
    """Whether a position lies in a header or footer, also inside a table
    or frame there."""
    if text_range.getText().getImplementationName() == "SwXHeadFootText":
        return True
    if depth < 8:
        for owner in ("TextTable", "TextFrame"):
            try:
                content = text_range.getPropertyValue(owner)
            except Exception:
                content = None
            if content is not None:
                return in_header_or_footer(content.getAnchor(), depth + 1)
    return False


def mark_body_floats(document, marker):
    """Gives every frame, picture and object that floats in the body a link
    of its own (the marker and a number), so that the PDF export tells on
    which page and in which rectangle each was laid out. What the zone rule
    alone would give a float placed in the header or footer area is wrong.
    Returns the links the floats had, by their new link."""
    originals = {}
    try:
        shapes = document.DrawPage
        count = shapes.Count
    except Exception:
        return originals
    for index in range(count):
        try:
            shape = shapes.getByIndex(index)
            if not shape.supportsService("com.sun.star.text.BaseFrame"):
                continue
            if shape.AnchorType.value == "AS_CHARACTER" or in_header_or_footer(shape.getAnchor()):
                continue
            link = "%s%d" % (marker, index)
            originals[link] = shape.HyperLinkURL or ""
            shape.HyperLinkURL = link
        except Exception:
            continue
    return originals


def drop_comments(document):
    """Comments are no part of a page's picture. The office shows them in
    windows of their own, which an office without its user interface files
    cannot make once the view moves to their page, so the working copy
    loses them before the view is used."""
    try:
        fields = []
        found = document.TextFields.createEnumeration()
        while found.hasMoreElements():
            fields.append(found.nextElement())
    except Exception:
        return
    for field in fields:
        try:
            if field.supportsService("com.sun.star.text.textfield.Annotation"):
                field.dispose()
        except Exception:
            continue


def convert(office, args, deadline):
    document = load_document(office, args.document)
    mark("loaded")
    try:
        deadline.check("after loading")
        drop_comments(document)
        controller = document.getCurrentController()
        view_cursor = controller.getViewCursor()
        count = controller.PageCount
        if count < 1:
            raise Failure(EXIT_FAILED, "the document has no pages")
        styles = document.StyleFamilies.getByName("PageStyles")
        setups, cache, style_names, continues, offsets = [], {}, [], [], []

        def on_page(page, name, starts, offset):
            style_names.append(name)
            continues.append(page > 1 and not starts)
            offsets.append(offset)

        page_starts(view_cursor, count, on_page)
        numbers = adjusted_numbers(offsets)
        # A page with an even number is a left page.
        for name, number in zip(style_names, numbers):
            key = (name, number % 2 == 0)
            if key not in cache:
                cache[key] = Setup(styles.getByName(name), key[1])
            setups.append(cache[key])
        # Different first page: the section's first page has a header and
        # footer of its own (a page style of its own, or one that is not
        # shared with the following pages).
        different_first = any(not s.first_shared for s in setups) or (
            count > 1 and style_names[0] != style_names[1] and setups[0].follow == style_names[1])
        originals = mark_body_floats(document, args.marker)
        mark("laid out")
        deadline.check("after the layout")

        pdf_path = os.path.join(args.out, "document.pdf")
        export_data = uno.Any("[]com.sun.star.beans.PropertyValue", tuple([
            prop("ExportBookmarks", False), prop("ExportNotes", False), prop("UseTaggedPDF", False),
            prop("ExportLinksRelativeFsys", False), prop("ReduceImageResolution", True),
            prop("MaxImageResolution", 300)]))
        document.storeToURL(uno.systemPathToFileUrl(pdf_path),
                            (prop("FilterName", "writer_pdf_Export"), prop("FilterData", export_data)))
        mark("pdf written")
        with open(pdf_path, "rb") as f:
            pdf_pages = PdfReader(f.read()).pages()
        deadline.check("after the PDF export")

        # The body floats' rectangles per page (1/100 mm from the page's
        # top left), and the links: a float's own link counts wherever the
        # float lies, any other link only outside the header and footer.
        links = [[] for _ in range(count)]
        floats = [[] for _ in range(count)]
        real_links = False
        for index, (box, page_links) in enumerate(pdf_pages[:count]):
            top_of_page = box[3] if len(box) == 4 else setups[index].height
            for (rect, uri) in page_links:
                if uri in originals:
                    hm = HUNDREDTH_MM_PER_POINT
                    floats[index].append((rect[0] * hm, (top_of_page - rect[3]) * hm,
                                          rect[2] * hm, (top_of_page - rect[1]) * hm))
                    real_links |= bool(originals[uri])
                else:
                    real_links = True
        if real_links:
            for index, (box, page_links) in enumerate(pdf_pages[:count]):
                top_of_page = box[3] if len(box) == 4 else setups[index].height
                previous = None
                for (rect, uri) in page_links:
                    if uri in originals:
                        uri = originals[uri]
                        if not uri:
                            continue
                    else:
                        middle = top_of_page - (rect[1] + rect[3]) / 2.0
                        s = setups[index]
                        if (s.header_on and middle < s.top) or (s.footer_on and middle > s.height - s.bottom):
                            continue
                    address = word_address(uri)
                    if uri is not None and uri == previous:
                        continue
                    previous = uri
                    links[index].append(address)
        elif is_rtf(document):
            for (page, address) in portion_links(document, view_cursor):
                if 1 <= page <= count:
                    links[page - 1].append(address)
        mark("links")
        deadline.check("after the links")
    finally:
        try:
            document.close(True)
        except Exception:
            pass

    drawing = office.desktop.loadComponentFromURL(
        uno.systemPathToFileUrl(pdf_path), "_blank", 0,
        (prop("FilterName", "draw_pdf_import"), prop("Hidden", True), prop("ReadOnly", False)))
    mark("pdf imported")
    if drawing is None:
        raise Failure(EXIT_FAILED, "the office cannot import its own PDF")
    pages = []
    try:
        draw_pages = drawing.DrawPages
        for index in range(min(count, draw_pages.Count)):
            progress()
            deadline.check("exporting pictures")
            page = draw_pages.getByIndex(index)
            setup = setups[index]
            # Each page keeps its own size (a landscape page among portrait ones).
            if index < len(pdf_pages) and len(pdf_pages[index][0]) == 4:
                mb = pdf_pages[index][0]
                page.Width = int(round((mb[2] - mb[0]) * HUNDREDTH_MM_PER_POINT))
                page.Height = int(round((mb[3] - mb[1]) * HUNDREDTH_MM_PER_POINT))
            W, H = setup.width, setup.height
            hm = HUNDREDTH_MM_PER_POINT
            column = (setup.left * hm, setup.top * hm, (W - setup.right) * hm, (H - setup.bottom) * hm)
            # What of the body reaches out of the main text column.
            shapes, layers, overflow = [], [], None
            for k in range(page.Count):
                shape = page.getByIndex(k)
                bound = shape.BoundRect
                box = (bound.X, bound.Y, bound.X + bound.Width, bound.Y + bound.Height)
                layer = layer_of(box, setup, floats[index])
                shapes.append(shape)
                layers.append(layer)
                if layer == "body" and (box[0] < column[0] or box[1] < column[1] or
                                        box[2] > column[2] or box[3] > column[3]):
                    overflow = box if overflow is None else (
                        min(overflow[0], box[0]), min(overflow[1], box[1]),
                        max(overflow[2], box[2]), max(overflow[3], box[3]))
            # The main text column, rounded inwards so it never widens the box.
            column_left, column_top = math.ceil(setup.left), math.ceil(setup.top)
            rects = [(column_left, column_top, math.floor(W - setup.right) - column_left,
                      math.floor(H - setup.bottom) - column_top)]
            if overflow is not None:
                rect = outer_rect(overflow, setup)
                # One as wide as the column and at its left would be taken
                # for the column itself and not widen the box.
                if rect[0] == setup.left and rect[2] + setup.left + setup.right == W:
                    rect = (rect[0] + 1, rect[1], rect[2] - 1, rect[3])
                rects.append(rect)
            L, T, R, B = content_box(setup, rects)
            record = {"number": numbers[index], "setup": setup, "rects": rects,
                      "continues": continues[index], "links": links[index], "pictures": [], "texts": {}}
            stem = "p%d" % (index + 1)
            hf_count = sum(1 for layer in layers if layer != "body")
            for layer in ("header", "footer"):
                if layer in layers:
                    record["texts"][layer] = "\r".join(
                        (shape.String if hasattr(shape, "String") and shape.String else "\x01")
                        for shape, l in zip(shapes, layers) if l == layer)
            # Each layer is exported from a page holding only its shapes.
            # The fewest shapes move when the body is exported from a copy
            # without the header and footer, the header from the page
            # without the body and footer, and the footer from a copy of
            # the page with header and footer only.
            body_page, header_page, footer_page, copies = page, None, None, []
            if hf_count:
                if "body" in layers:
                    body_page = drawing.duplicate(page)
                    copies.append(body_page)
                    keep_only(body_page, layers, "body")
                for shape, layer in zip(shapes, layers):
                    if layer == "body":
                        page.remove(shape)
                rest = [layer for layer in layers if layer != "body"]
                if "header" in rest and "footer" in rest:
                    footer_page = drawing.duplicate(page)
                    copies.append(footer_page)
                    keep_only(footer_page, rest, "footer")
                    for shape, layer in zip(shapes, layers):
                        if layer == "footer":
                            page.remove(shape)
                    header_page = page
                elif "header" in rest:
                    header_page = page
                else:
                    footer_page = page
            targets = []
            if header_page is not None:
                targets.append(("header", header_page, (setup.left * hm, setup.header_distance * hm,
                                                        (W - setup.right) * hm, setup.top * hm)))
            if footer_page is not None:
                targets.append(("footer", footer_page, (setup.left * hm, (H - setup.bottom) * hm,
                                                        (W - setup.right) * hm, (H - setup.footer_distance) * hm)))
            if "body" in layers:
                targets.append(("body", body_page, (L * hm, T * hm, (W - R) * hm, (H - B) * hm)))
            for (layer, target, box) in targets:
                if target is not page:
                    # A copy gets the page's size too.
                    target.Width, target.Height = page.Width, page.Height
                name = "%s-%s.wmf" % (stem, layer)
                extent = export_page(office, target, box, os.path.join(args.out, name))
                record["pictures"].append((layer, name, extent))
            for copy in copies:
                draw_pages.remove(copy)
            pages.append(record)
    finally:
        try:
            drawing.close(True)
        except Exception:
            pass
    mark("pictures")
    if len(pages) != count:
        raise Failure(EXIT_FAILED, "the PDF has %d pages, the layout %d" % (len(pages), count))
    return pages, different_first


def write_manifest(folder, pages, different_first):
    lines = ["leafwright-word-pages\t1", "pages\t%d" % len(pages)]
    for index, page in enumerate(pages):
        s = page["setup"]
        lines.append("page\t%d\t%d" % (index + 1, page["number"]))
        lines.append("setup\t%s" % "\t".join("%.4f" % v for v in (
            s.width, s.height, s.top, s.bottom, s.left, s.right, s.header_distance, s.footer_distance)) +
            "\t%d" % (1 if different_first else 0))
        lines.append("continues\t%d" % (1 if page["continues"] else 0))
        for r in page["rects"]:
            lines.append("rect\t%d\t%d\t%d\t%d" % r)
        for (layer, name, extent) in page["pictures"]:
            lines.append("picture\t%s\t%s\t%d\t%d" % (layer, name, extent[0], extent[1]))
        for layer in ("header", "footer"):
            if layer in page["texts"]:
                lines.append("text\t%s\t%s" % (layer, escape(page["texts"][layer])))
        for address in page["links"]:
            lines.append("link\t%s" % escape(address))
        lines.append("end")
    temporary = os.path.join(folder, "pages.tmp")
    with open(temporary, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(temporary, os.path.join(folder, "pages.txt"))


def remove_own_pipes():
    """Removes the names of the office's own local sockets (its single
    instance pipe in /tmp). The office is ended without shutting down, which
    would otherwise leave the name behind after every conversion. Only
    sockets this process holds open are touched."""
    try:
        inodes = set()
        for fd in os.listdir("/proc/self/fd"):
            try:
                target = os.readlink("/proc/self/fd/" + fd)
            except OSError:
                continue
            if target.startswith("socket:["):
                inodes.add(target[8:-1])
        with open("/proc/net/unix", encoding="utf-8", errors="replace") as table:
            next(table, None)
            for line in table:
                fields = line.split()
                # Num RefCount Protocol Flags Type St Inode Path
                if len(fields) < 8 or fields[6] not in inodes:
                    continue
                path = fields[7]
                if path.startswith("/") and os.path.basename(path).startswith("OSL_PIPE_"):
                    try:
                        os.unlink(path)
                    except OSError:
                        pass
    except OSError:
        pass


def main(*_):
    """The office runs this once it has started; it ends the office."""
    status = EXIT_FAILED
    folder = None
    try:
        office = Office(uno.getComponentContext())
        folder = work_folder(office)
        with open(os.path.join(folder, STARTED_NAME), "w"):
            pass
        global PROGRESS_PATH
        PROGRESS_PATH = os.path.join(folder, PROGRESS_NAME)
        job = Job(folder)
        watched = [os.path.join(job.out, "document.pdf")]
        threading.Thread(target=watch, args=(job.parent, watched), daemon=True).start()
        deadline = Deadline(job.seconds)
        office.switch_macros_off()
        mark("office started")
        write_manifest(job.out, *convert(office, job, deadline))
        status = EXIT_OK
    except Failure as f:
        log(str(f))
        status = f.status
    except Exception as e:
        log("failed: %s" % e)
    finally:
        try:
            if folder is not None:
                with open(os.path.join(folder, FINISHED_NAME), "w") as f:
                    f.write("%d\n" % status)
        except OSError:
            pass
        mark("done")
        sys.stderr.flush()
        sys.stdout.flush()
        # Nothing of the office is kept (its profile is thrown away with the
        # work folder), so it ends at once rather than shutting down.
        remove_own_pipes()
        os._exit(status)


# Only the entry point can be called as a script of the office.
g_exportedScripts = (main,)
