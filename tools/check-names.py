#!/usr/bin/env python3
"""Reports the code names of a Markdown document that no source file contains.

Every name written in backticks in the document that reads as a type, function, method,
field or constant (`TPngImage`, `RegisterChunk`, `TChunkgAMA::GetValue`, `fDataSize`,
`COLOR_RGB`, `ptmBit`) is looked up as a whole word in the sources (default: src/). Chunk
type codes (`IHDR`, `tEXt`), numbers, quoted texts and the parameters of operations (the
words of an argument list such as `Create(Owner)` or `Resize` (CX, CY)) are not names. A name may be listed,
with its reason, in the exceptions file (default: tools/check-names.exceptions, one
"Name<TAB or spaces>reason" per line, # starts a comment): it is then reported apart as
deliberately absent.

Usage: tools/check-names.py DOCUMENT.md [--sources DIR ...] [--exceptions FILE] [--all]
Exit status: 0 when every missing name is listed in the exceptions file, 1 otherwise.
"""
import argparse
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
CHUNK_CODE = re.compile(r"^[A-Za-z]{4}$")
KNOWN_CHUNK_CODES = {
    "IHDR", "PLTE", "IDAT", "IEND", "tRNS", "gAMA", "cHRM", "sRGB", "iCCP", "tEXt", "zTXt",
    "iTXt", "bKGD", "pHYs", "sBIT", "sPLT", "hIST", "tIME", "oFFs", "pCAL", "sCAL", "eXIf",
}
# A backtick span that is a name, possibly qualified, possibly followed by an argument list
# or an index: Name, A::B, A.B, Name(args), Name[i].
NAME_SPAN = re.compile(r"^([A-Za-z_][A-Za-z0-9_]*(?:(?:::|\.)[A-Za-z_][A-Za-z0-9_]*)*)\s*(?:\(.*\)|\[.*\])?$")
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".c", ".cmake", ".txt"}


def kind_of(name):
    """What a name reads as; None when it is not a code name."""
    last = re.split(r"::|\.", name)[-1]
    if last in KNOWN_CHUNK_CODES or (CHUNK_CODE.match(last) and last.upper() == last and last in KNOWN_CHUNK_CODES):
        return None
    if re.fullmatch(r"[A-Z][A-Z0-9]*(_[A-Z0-9]+)+", last) or re.fullmatch(r"[A-Z]{2,}[0-9]*", last):
        return "constant"
    if re.fullmatch(r"(T|E|p)[A-Z][A-Za-z0-9_]*", last):
        return "type"
    if re.fullmatch(r"f[A-Z][A-Za-z0-9_]*", last):
        return "field"
    if re.fullmatch(r"(pf|pt|im|ut|af|cs|dc|bs|cm)[A-Z0-9][A-Za-z0-9_]*", last):
        return "constant"
    if re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", last):
        return "function, method or property"
    return None


# A name followed by its argument list, in or after backticks: `Name(a, b)` or `Name` (a, b).
CALL = re.compile(r"`?([A-Za-z_][A-Za-z0-9_:.]*)`?\s?\(([^()]*)\)")


def parameter_names(text):
    """Names that the document uses as the parameters of an operation."""
    parameters = set()
    for line in text.splitlines():
        for _, arguments in CALL.findall(line):
            for argument in arguments.split(","):
                words = re.findall(r"[A-Za-z_][A-Za-z0-9_]*", argument.replace("`", ""))
                # A parameter is one bare word, or one word with a type after a colon.
                if len(words) == 1 or (len(words) >= 1 and ":" in argument):
                    parameters.add(words[0])
    return parameters


def document_names(document):
    names = {}
    text = document.read_text(encoding="utf-8")
    parameters = parameter_names(text)
    for line_number, line in enumerate(text.splitlines(), 1):
        for span in re.findall(r"`([^`\n]+)`", line):
            match = NAME_SPAN.match(span.strip())
            if not match:
                continue
            name = match.group(1)
            kind = kind_of(name)
            if kind is not None and "_" not in name and name in parameters:
                kind = None   # a parameter of an operation, not a name of the code
            if kind is not None:
                names.setdefault(name, (kind, line_number))
    return names


def source_words(directories):
    words = set()
    for directory in directories:
        for path in sorted(pathlib.Path(directory).rglob("*")):
            if path.is_file() and path.suffix in SOURCE_SUFFIXES:
                words.update(re.findall(r"[A-Za-z_][A-Za-z0-9_]*", path.read_text(encoding="utf-8", errors="replace")))
    return words


def read_exceptions(path):
    exceptions = {}
    if not path.exists():
        return exceptions
    for line in path.read_text(encoding="utf-8").splitlines():
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        parts = line.split(None, 1)
        exceptions[parts[0]] = parts[1] if len(parts) > 1 else ""
    return exceptions


def main():
    parser = argparse.ArgumentParser(description="Reports the code names of a Markdown document that the sources lack.")
    parser.add_argument("document", type=pathlib.Path)
    parser.add_argument("--sources", type=pathlib.Path, nargs="+", default=[ROOT / "src"])
    parser.add_argument("--exceptions", type=pathlib.Path, default=ROOT / "tools" / "check-names.exceptions")
    parser.add_argument("--all", action="store_true", help="also list the names that are present")
    arguments = parser.parse_args()

    names = document_names(arguments.document)
    words = source_words(arguments.sources)
    exceptions = read_exceptions(arguments.exceptions)

    missing, excused, present = [], [], []
    for name, (kind, line_number) in sorted(names.items(), key=lambda item: item[1][1]):
        # A qualified name is present when each of its parts is.
        parts = re.split(r"::|\.", name)
        if all(part in words for part in parts):
            present.append((name, kind, line_number))
        elif name in exceptions:
            excused.append((name, kind, line_number, exceptions[name]))
        else:
            missing.append((name, kind, line_number))

    print(f"{len(names)} names in the document, {len(present)} present in the sources, "
          f"{len(excused)} absent on purpose, {len(missing)} missing.")
    if arguments.all:
        for name, kind, line_number in present:
            print(f"present  {name}  ({kind}, line {line_number})")
    for name, kind, line_number, reason in excused:
        print(f"on purpose  {name}  ({kind}, line {line_number}): {reason}")
    for name, kind, line_number in missing:
        print(f"MISSING  {name}  ({kind}, line {line_number})")
    stale = sorted(set(exceptions) - {name for name, *_ in excused})
    for name in stale:
        print(f"note: {name} is listed as absent on purpose but is present or not a name of the document")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
