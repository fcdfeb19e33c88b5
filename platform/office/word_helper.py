# Lays a word-processing document out with LibreOffice and writes what only
# the office knows of it: per page the page setup in Word's terms, whether
# its header and footer are on, the page numbers, whether a paragraph
# continues from the page before, which pages are blank ones the layout
# inserted (the PDF export leaves them out), the links the body's floats
# had before they were marked, and for RTF documents the hyperlinks of the
# text (they reach the PDF without link annotations); and the laid-out
# document as one PDF. The backend reads the PDF itself: its pages, their
# boxes and their link annotations.
#
# The script runs inside the office, as a script of the office's own fresh
# profile that the office is started with, so every call below is a call in
# the office's process rather than a round trip over a pipe. The backend
# names the job file in the office's environment (LW_OFFICE_JOB: one
# "key<TAB>value" a line, escaped as the manifest's texts): the document,
# the seconds without progress, the float marker, the converter's process,
# the names of the files to write and the statuses to end with. Before the
# document is touched, macros are switched off for the whole office; the
# document is loaded hidden with macros never executed and links never
# updated (it comes from outside).
#
# Writes the started file when it begins, the PDF and the manifest, then
# the finished file holding its status (and why it failed), and ends the
# office at once with that status.
#
# While it works it touches the progress file whenever the work moves on (a
# page laid out, the PDF growing, the office busy inside a long call),
# which the backend watches: only an office that makes no progress for the
# job's seconds is stopped, never a long document. A thread of its own ends
# the office at once when the converter that started it ends (the job's
# parent), however it ends.

import os
import select
import sys
import threading
import time

import uno
from com.sun.star.beans import PropertyValue

HUNDREDTH_MM_PER_POINT = 2540.0 / 72.0


class Failure(Exception):
    """Ends the work with the job's status of that name ("failed" or
    "unloadable") and the reason."""

    def __init__(self, status, message):
        Exception.__init__(self, message)
        self.status = status


START = time.monotonic()
TIMES = False
PROGRESS_PATH = None
LAST_PROGRESS = time.monotonic()
# The job's exit statuses by name; until it is read, any failure is 1.
STATUSES = {}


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
            os._exit(STATUSES.get("failed", 1))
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
            raise Failure("failed", "no progress " + what)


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
    """The job file the backend names: what to lay out, where the files go
    (names in the job's folder) and the statuses to end with."""

    FILES = ("started", "progress", "finished", "manifest", "pdf")

    def __init__(self, path):
        self.out = os.path.dirname(path)
        values = {}
        with open(path, encoding="utf-8") as f:
            for line in f.read().split("\n"):
                key, tab, value = line.partition("\t")
                if tab:
                    values[key] = unescape(value)
        try:
            self.document = values["document"]
            self.seconds = float(values["seconds"])
            self.marker = values["marker"]
            self.parent = int(values.get("parent", "0"))
            self.files = {name: os.path.join(self.out, values["file-" + name]) for name in Job.FILES}
            for name in ("ok", "failed", "unloadable"):
                STATUSES[name] = int(values["status-" + name])
        except (KeyError, ValueError):
            raise Failure("failed", "the job is incomplete")
        if not self.marker or not self.document:
            raise Failure("failed", "the job is incomplete")
        global TIMES
        TIMES = values.get("times") == "1"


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
        raise Failure("unloadable", "the document cannot be loaded")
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
    paragraph, page number offset or None, blank) for each. A page whose
    first position is not a paragraph's start continues a paragraph of an
    earlier page; a page that starts a paragraph with a page style and a
    page number offset restarts the numbering there. A page the cursor
    cannot go to holds no text: a blank page the layout inserted (before a
    section that starts on an odd or even page), which the PDF export
    leaves out."""
    for page in range(1, count + 1):
        if not view_cursor.jumpToPage(page):
            on_page(page, None, True, None, True)
            progress()
            continue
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
        on_page(page, style, starts, offset, False)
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


def convert(office, job, deadline):
    document = load_document(office, job.document)
    mark("loaded")
    try:
        deadline.check("after loading")
        drop_comments(document)
        controller = document.getCurrentController()
        view_cursor = controller.getViewCursor()
        count = controller.PageCount
        if count < 1:
            raise Failure("failed", "the document has no pages")
        styles = document.StyleFamilies.getByName("PageStyles")
        setups, cache, style_names, continues, offsets, blank = [], {}, [], [], [], []

        def on_page(page, name, starts, offset, is_blank):
            # A blank page is set up as the page before it.
            if name is None:
                name = style_names[-1] if style_names else view_cursor.PageStyleName
            style_names.append(name)
            continues.append(page > 1 and not starts)
            offsets.append(offset)
            blank.append(is_blank)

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
        originals = mark_body_floats(document, job.marker)
        mark("laid out")
        deadline.check("after the layout")

        export_data = uno.Any("[]com.sun.star.beans.PropertyValue", tuple([
            prop("ExportBookmarks", False), prop("ExportNotes", False), prop("UseTaggedPDF", False),
            prop("ExportLinksRelativeFsys", False), prop("ReduceImageResolution", True),
            prop("MaxImageResolution", 300)]))
        document.storeToURL(uno.systemPathToFileUrl(job.files["pdf"]),
                            (prop("FilterName", "writer_pdf_Export"), prop("FilterData", export_data)))
        mark("pdf written")
        deadline.check("after the PDF export")

        # An RTF document's hyperlinks reach the PDF without link
        # annotations: the text's own, by the page they lie on, for the
        # backend to take when the PDF has none.
        links = [[] for _ in range(count)]
        if is_rtf(document):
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

    pages = []
    for index in range(count):
        pages.append({"number": numbers[index], "setup": setups[index], "continues": continues[index],
                      "blank": blank[index], "links": links[index]})
    return pages, different_first, originals


def write_manifest(job, pages, different_first, originals):
    lines = ["leafwright-word-pages\t1", "pages\t%d" % len(pages), "pdf\t%s" % os.path.basename(job.files["pdf"])]
    for link, original in originals.items():
        lines.append("marker\t%s\t%s" % (escape(link), escape(original)))
    for index, page in enumerate(pages):
        s = page["setup"]
        lines.append("page\t%d\t%d" % (index + 1, page["number"]))
        lines.append("setup\t%s" % "\t".join("%.4f" % v for v in (
            s.width, s.height, s.top, s.bottom, s.left, s.right, s.header_distance, s.footer_distance)) +
            "\t%d" % (1 if different_first else 0))
        lines.append("continues\t%d" % (1 if page["continues"] else 0))
        lines.append("layers\t%d\t%d" % (1 if s.header_on else 0, 1 if s.footer_on else 0))
        if page["blank"]:
            lines.append("blank")
        for address in page["links"]:
            lines.append("link\t%s" % escape(address))
        lines.append("end")
    temporary = job.files["manifest"] + ".tmp"
    with open(temporary, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(temporary, job.files["manifest"])


def main(*_):
    """The office runs this once it has started; it ends the office."""
    status = None
    reason = ""
    job = None
    try:
        job = Job(os.environ["LW_OFFICE_JOB"])
        with open(job.files["started"], "w"):
            pass
        global PROGRESS_PATH
        PROGRESS_PATH = job.files["progress"]
        office = Office(uno.getComponentContext())
        threading.Thread(target=watch, args=(job.parent, [job.files["pdf"]]), daemon=True).start()
        deadline = Deadline(job.seconds)
        office.switch_macros_off()
        mark("office started")
        write_manifest(job, *convert(office, job, deadline))
        status = STATUSES["ok"]
    except Failure as f:
        log(str(f))
        reason = str(f)
        status = STATUSES.get(f.status)
    except Exception as e:
        log("failed: %s" % e)
        reason = str(e)
    if status is None:
        status = STATUSES.get("failed", 1)
    try:
        if job is not None:
            with open(job.files["finished"], "w") as f:
                f.write("%d\n%s\n" % (status, escape(reason)))
    except OSError:
        pass
    mark("done")
    sys.stderr.flush()
    sys.stdout.flush()
    # Nothing of the office is kept (its profile is thrown away with the
    # work folder), so it ends at once rather than shutting down.
    os._exit(status)


# Only the entry point can be called as a script of the office.
g_exportedScripts = (main,)
