#!/usr/bin/env python3
"""Lists the longest function bodies of the C++ sources under the given folders.

  scripts/longest_functions.py [-n COUNT] [--tests] FOLDER...

A rough brace count, not a parser: comments, strings and character literals are blanked
out, and a block counts as a function when the text before its opening brace ends with a
closing parenthesis (and optional qualifiers, an initialiser list or a trailing return
type) and does not begin with if, for, while, switch or catch. Blocks inside a function
(lambdas included) belong to it. Lengths are lines from the signature's line to the
closing brace. Tests (*_test.cc) are left out unless --tests is given.
"""
import argparse
import os
import re
import sys

CONTROL = re.compile(r"^\s*(if|for|while|switch|catch|else|do)\b")
SIGNATURE_END = re.compile(
    r"\)\s*(const|noexcept|override|final|mutable|&|&&|\s)*(->[^{;]*)?(:[^{;]*)?$")


def blank_out(text):
    """Replaces comments and literals by spaces, keeping the line breaks."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif text.startswith('R"', i):
            m = re.match(r'R"([^(]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = ")" + m.group(1) + '"'
            j = text.find(end, i + m.end())
            j = n if j < 0 else j + len(end)
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(" " * (j - i))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def functions(path):
    with open(path, encoding="latin-1") as f:
        text = blank_out(f.read())
    results = []
    stack = []  # (is_function, start line, name) of the open blocks
    line = 1
    last_stop = 0  # index just past the last ';', '{' or '}'
    for i, c in enumerate(text):
        if c == "\n":
            line += 1
        elif c == "{":
            head = " ".join(text[last_stop:i].split())
            inside = any(s[0] for s in stack)
            is_fn = (not inside and bool(SIGNATURE_END.search(head))
                     and not CONTROL.match(head) and "=" not in head.split("(")[0])
            start = line - text[last_stop:i].lstrip().count("\n") if is_fn else line
            name = head.split("(")[0].split()[-1] if is_fn and head.split("(")[0].split() else ""
            stack.append((is_fn, start, name))
            last_stop = i + 1
        elif c == "}":
            if stack:
                is_fn, start, name = stack.pop()
                if is_fn:
                    results.append((line - start + 1, path, start, name))
            last_stop = i + 1
        elif c == ";":
            last_stop = i + 1
    return results


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("-n", type=int, default=10)
    ap.add_argument("--tests", action="store_true")
    ap.add_argument("folders", nargs="+")
    args = ap.parse_args()
    found = []
    for folder in args.folders:
        for root, dirs, files in os.walk(folder):
            dirs[:] = [d for d in dirs if not d.startswith(".") and d != "build"]
            for name in files:
                if not name.endswith((".cc", ".h")):
                    continue
                if not args.tests and re.search(r"_test(_support)?\.(cc|h)$", name):
                    continue
                found += functions(os.path.join(root, name))
    found.sort(key=lambda r: -r[0])
    for length, path, start, name in found[: args.n]:
        print(f"{length:5d}  {os.path.relpath(path)}:{start}  {name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
