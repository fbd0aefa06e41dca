#!/usr/bin/env python3
"""Lays the help document out as the build prints it and fails on pages a reader trips over:

- a table of a few rows broken over pages, or a longer one that leaves fewer than three rows on a page;
- a heading on another page than the start of what it heads, or than the table its
  introduction leads to;
- a page less than half full that is not the end of a chapter (the next page does not begin one),
  or the end of a chapter alone on a page that it fills to less than a sixth.

    check_pages.py <TarveloHelp.html>

The pictures need not be there: a missing picture is laid out at the size its style gives it, as the
checks of the pictures themselves are elsewhere."""

import sys

import weasyprint


def boxes(box, page):
    yield box, page
    for child in getattr(box, "children", None) or []:
        yield from boxes(child, page)


def text_of(box):
    if hasattr(box, "text"):
        return box.text
    return " ".join(text_of(c) for c in getattr(box, "children", None) or [])


def main(path):
    html = weasyprint.HTML(path)
    document = html.render()
    parent = {child: node for node in html.etree_element.iter() for child in node}
    siblings = {}
    for node in html.etree_element.iter():
        kids = list(node)
        for a, b in zip(kids, kids[1:]):
            siblings[a] = b
    problems = []

    rows = {}        # table element -> [(page, row text)]
    headings = []    # (page, heading text, element)
    first_after = {} # element -> first page it shows on
    page_fill = []   # (used height, available height, starts a chapter)

    for number, page in enumerate(document.pages, start=1):
        root = page._page_box
        top = root.content_box_y()
        available = root.height
        used = 0.0
        starts_chapter = False

        for box, _ in boxes(root, number):
            element = getattr(box, "element", None)
            tag = getattr(box, "element_tag", None)
            if element is None or tag is None:
                continue
            first_after.setdefault(element, number)
            if type(box).__name__ in ("LineBox", "TableRowBox", "BlockReplacedBox", "InlineReplacedBox"):
                used = max(used, box.position_y + box.margin_height() - top)
            if tag == "tr" and type(box).__name__ == "TableRowBox" and parent[element].tag != "thead":
                table = parent[element]
                while table.tag != "table":
                    table = parent[table]
                rows.setdefault(table, []).append((number, " ".join(text_of(box).split())[:40]))
            if tag in ("h2", "h3", "h4") and type(box).__name__ == "BlockBox":
                headings.append((number, " ".join(text_of(box).split()), element))
                if tag == "h2" and used < 60:
                    starts_chapter = True

        page_fill.append((used, available, starts_chapter))

    for table, placed in rows.items():
        pages = {}
        for page, text in placed:
            pages.setdefault(page, []).append(text)
        if len(pages) > 1 and len(placed) < 6:
            problems.append(f"pages {min(pages)}-{max(pages)}: a table of {len(placed)} rows is broken ({placed[0][1]!r})")
        elif len(pages) > 1:
            for page, texts in pages.items():
                if len(texts) < 3:
                    problems.append(f"page {page}: a table leaves {len(texts)} of its rows alone ({texts[0]!r})")

    for page, text, element in headings:
        following = siblings.get(element)
        if following is not None and following in first_after and first_after[following] != page:
            problems.append(f"page {page}: the heading {text!r} stands apart from what it heads (page {first_after[following]})")
        # A heading, a short introduction and a table: the table starts where the heading stands.
        for _ in range(3):
            if following is None or following.tag in ("h2", "h3", "h4"):
                break
            if following.tag not in ("p", "table"):
                break
            table = following if following.tag == "table" else None
            if table is not None:
                if table in rows and rows[table][0][0] != page:
                    problems.append(f"page {page}: the heading {text!r} stands apart from its table (page {rows[table][0][0]})")
                break
            following = siblings.get(following)

    for index, (used, available, _) in enumerate(page_fill[:-1]):
        next_starts_chapter = page_fill[index + 1][2]
        if index > 0 and not next_starts_chapter and used < available / 2:
            problems.append(f"page {index + 1}: half empty ({used / available:.0%} used) in the middle of a chapter")
        if index > 0 and next_starts_chapter and used < available / 6:
            problems.append(f"page {index + 1}: the end of a chapter alone on a page ({used / available:.0%} used)")

    if "-v" in sys.argv:
        for index, (used, available, starts) in enumerate(page_fill):
            print(index + 1, f"{used / available:.0%}", "chapter" if starts else "")
    for p in problems:
        print(p)
    print(f"{len(document.pages)} pages, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
