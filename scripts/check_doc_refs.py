#!/usr/bin/env python3
"""Fails when a test that docs/RELIABILITY.md cites does not exist, so the fault table cannot drift
from the suite. Cited forms: U: `dir/file.cpp: Suite.Test`, `.Test` (same suite), `Suite.*`;
E: `file.py::test_name[case]`, `::test_name` (same file); `tests/fuzz/name.cpp`."""
import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]


def main():
    doc = (ROOT / "docs" / "RELIABILITY.md").read_text(encoding="utf-8")
    missing = []
    current = ""
    for code in re.findall(r"`([^`]+)`", doc):
        unit = re.fullmatch(r"([\w/]+_test\.cpp): (.+)", code)
        if unit:
            path = ROOT / "tests" / "unit" / unit.group(1)
            source = path.read_text(encoding="utf-8") if path.exists() else ""
            suite = None
            for name in unit.group(2).split(", "):
                m = re.fullmatch(r"(\w+)?\.(\w+|\*)", name.strip())
                if not m or not (m.group(1) or suite):
                    missing.append(code)
                    continue
                suite = m.group(1) or suite
                wanted = r"TEST(_F|_P)?\(%s, %s\)" % (suite, r"\w+" if m.group(2) == "*" else m.group(2))
                if not re.search(wanted, source):
                    missing.append("%s: %s.%s" % (unit.group(1), suite, m.group(2)))
            continue
        e2e = re.fullmatch(r"(\w+\.py)?::(\w+)(\[[^\]]*\])?", code)
        if e2e:
            if e2e.group(1):
                current = e2e.group(1)
            path = ROOT / "tests" / "e2e" / current
            source = path.read_text(encoding="utf-8") if path.exists() else ""
            if not re.search(r"^def %s\(" % e2e.group(2), source, re.M):
                missing.append("%s::%s" % (current, e2e.group(2)))
            continue
        if code.startswith("tests/") and not (ROOT / code).exists():
            missing.append(code)
    for name in missing:
        print("docs/RELIABILITY.md cites a test that does not exist: " + name)
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
