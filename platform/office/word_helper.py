# Lays a word-processing document out with LibreOffice and writes its page
# model: per page the page setup in Word's terms, whether its header and
# footer are on, where its body floats were laid out, the hyperlink
# addresses of the page's main text and the page numbers, and the laid-out
# document as one PDF. The backend reads the PDF's pages itself into the
# body, header and footer pictures.
#
# The script runs inside the office, as a script of the office's own fresh
# profile that the office is started with, so every call below is a call in
# the office's process rather than a round trip over a pipe. The backend
# lays the profile out in the work folder (FOLDER/profile) and writes the
# job beside it (FOLDER/job.txt, one "key<TAB>value" a line, escaped as the
# manifest's texts: document, seconds, marker). Before the document is
# touched, macros are switched off for the whole office; the document is
# loaded hidden with macros never executed and links never updated (it
# comes from outside).
#
# Writes FOLDER/started when it begins, FOLDER/document.pdf and
# FOLDER/pages.txt, then FOLDER/finished holding its status, and ends the
# office at once with that status: 0 done, 2 the document cannot be loaded,
# 1 otherwise.
#
# While it works it touches FOLDER/progress whenever the work moves on (a
# page laid out, the PDF growing, the office busy inside a long call),
# which the backend watches: only an office that makes no progress for the
# job's seconds is stopped, never a long document. A thread of its own ends
# the office at once when the converter that started it ends (the job's
# parent), however it ends.

import os
import re
import select
import sys
import threading
import time

import uno
from com.sun.star.beans import PropertyValue

EXIT_OK, EXIT_FAILED, EXIT_UNLOADABLE = 0, 1, 2

HUNDREDTH_MM_PER_POINT = 2540.0 / 72.0
JOB_NAME = "job.txt"
STARTED_NAME = "started"
FINISHED_NAME = "finished"
PDF_NAME = "document.pdf"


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

        pdf_path = os.path.join(args.out, PDF_NAME)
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

    # What the backend needs to read the PDF's pages into pictures: per
    # page whether its header and footer are on and its body floats.
    if len(pdf_pages) < count:
        raise Failure(EXIT_FAILED, "the PDF has %d pages, the layout %d" % (len(pdf_pages), count))
    pages = []
    for index in range(count):
        pages.append({"number": numbers[index], "setup": setups[index], "continues": continues[index],
                      "links": links[index], "floats": floats[index]})
    return pages, different_first


def write_manifest(folder, pages, different_first):
    lines = ["leafwright-word-pages\t1", "pages\t%d" % len(pages), "pdf\t%s" % PDF_NAME]
    for index, page in enumerate(pages):
        s = page["setup"]
        lines.append("page\t%d\t%d" % (index + 1, page["number"]))
        lines.append("setup\t%s" % "\t".join("%.4f" % v for v in (
            s.width, s.height, s.top, s.bottom, s.left, s.right, s.header_distance, s.footer_distance)) +
            "\t%d" % (1 if different_first else 0))
        lines.append("continues\t%d" % (1 if page["continues"] else 0))
        lines.append("layers\t%d\t%d" % (1 if s.header_on else 0, 1 if s.footer_on else 0))
        for f in page["floats"]:
            lines.append("float\t%d\t%d\t%d\t%d" % tuple(int(round(v)) for v in f))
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
