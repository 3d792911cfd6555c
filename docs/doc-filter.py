#!/usr/bin/env python3
"""Doxygen input filter for the public headers, which document themselves in plain // comments.

A comment block becomes Doxygen's /// comment of what follows it, and a comment after a declaration on
its line becomes that declaration's ///< comment. Where one comment stands above several declarations
with no blank line between them (an overload set, a getter and its setter), they become one member group
whose comment every member shares (DISTRIBUTE_GROUP_DOC).
"""
import re
import sys

COMMENT = re.compile(r'^(\s*)//\s?(.*)$')
TRAILING = re.compile(r'^([^"/]*[;,{])(\s+)//\s?(.*)$')
BOUNDARY = re.compile(r'^\s*($|//|}|public:|protected:|private:|#)')


def statements(lines):
    return sum(1 for line in lines if line.rstrip().endswith((';', '}')))


def convert(lines):
    out = []
    i = 0
    while i < len(lines):
        if not COMMENT.match(lines[i]):
            out.append(TRAILING.sub(r'\1\2///< \3', lines[i]))
            i += 1
            continue
        start = i
        while i < len(lines) and COMMENT.match(lines[i]):
            i += 1
        block = [COMMENT.sub(r'\1/// \2', line) for line in lines[start:i]]
        end = i
        while end < len(lines) and not BOUNDARY.match(lines[end]):
            end += 1
        run = [TRAILING.sub(r'\1\2///< \3', line) for line in lines[i:end]]
        if statements(run) > 1:
            indent = COMMENT.match(lines[start]).group(1)
            out += [indent + '///@{'] + block + run + [indent + '///@}']
        else:
            out += block + run
        i = end
    return out


with open(sys.argv[1], encoding='utf-8') as f:
    sys.stdout.write('\n'.join(convert(f.read().split('\n'))))
