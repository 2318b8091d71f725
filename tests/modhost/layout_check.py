"""modhost's rooms keep to themselves. Usage: layout_check.py TOOLS_MODHOST_DIR

tools/modhost/ holds one folder per room. core/ and files/ are shared: files/ may use core/,
core/ uses nothing. Every other folder is a command, which may use the shared rooms and never
another command. A room offers the others one header named after it (render/render.h), and a
file outside a room includes nothing else of it. main.cpp, the table of commands, includes the
room headers only.

The check reads every #include "ROOM/..." line; it also runs itself first on a small tree of
cases, so that a checker that finds nothing cannot pass."""
import os
import re
import sys
import tempfile

SHARED = {'core': set(), 'files': {'core'}}  # a shared room and the shared rooms it may use
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/([^"]+)"')
SOURCES = ('.h', '.cpp', '.inc')


def rooms_of(top):
    return sorted(d for d in os.listdir(top) if os.path.isdir(os.path.join(top, d)))


def allowed(room, rooms):
    """The rooms that a file of `room` (None: main.cpp) may include from."""
    if room is None:
        return set(rooms)
    if room in SHARED:
        return SHARED[room]
    return set(SHARED)


def breaches(top):
    rooms = rooms_of(top)
    found = [f'{room}/: no header {room}/{room}.h for the other rooms'
             for room in rooms if not os.path.isfile(os.path.join(top, room, f'{room}.h'))]
    for folder, _, files in os.walk(top):
        for name in sorted(files):
            if not name.endswith(SOURCES):
                continue
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, top).replace(os.sep, '/')
            room = rel.split('/')[0] if '/' in rel else None
            with open(path, encoding='utf-8', errors='replace') as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m or m.group(1) not in rooms or m.group(1) == room:
                        continue
                    other, header = m.group(1), m.group(2)
                    where = f'{rel}:{number}: includes "{other}/{header}"'
                    if other not in allowed(room, rooms):
                        who = 'main.cpp' if room is None else f'{room}/'
                        found.append(f'{where}, but {who} may not use {other}/')
                    elif header != f'{other}.h':
                        found.append(f'{where}, which is {other}/\'s own: include {other}/{other}.h')
    return found


# A tree of cases, each file with the breaches it must give (by the text they contain).
CASES = {
    'core/core.h': ('', []),
    'core/cli.cpp': ('#include "files/files.h"\n', ['core/ may not use files/']),
    'files/files.h': ('#include "core/core.h"\n', []),
    'files/audio.cpp': ('#include "core/child.h"\n', ['include core/core.h']),
    'render/render.h': ('#include "core/core.h"\n#include "files/files.h"\n', []),
    'render/picture/plot.cpp': ('#include "render/steps.h"\n#include "sehost/host.h"\n', []),
    'validate/validate.h': ('#include "render/render.h"\n', ['validate/ may not use render/']),
    'validate/checks/x.cpp': ('#include "info/info.h"\n', ['validate/ may not use info/']),
    'info/notes.txt': ('#include "render/render.h"\n', []),
    'info/info.cpp': ('', ['info/: no header info/info.h']),
    'main.cpp': ('#include "render/render.h"\n#include "render/steps.h"\n', ["render/'s own"]),
}


def self_test():
    with tempfile.TemporaryDirectory() as top:
        for rel, (text, _) in CASES.items():
            if rel == 'info/info.cpp':
                os.makedirs(os.path.join(top, 'info'), exist_ok=True)
            path = os.path.join(top, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'w') as f:
                f.write(text)
        got = breaches(top)
    wanted = [w for _, (_, ws) in CASES.items() for w in ws]
    missing = [w for w in wanted if not any(w in g for g in got)]
    extra = [g for g in got if not any(w in g for w in wanted)]
    return [f'self-test: no breach saying "{w}"' for w in missing] + \
           [f'self-test: a breach not asked for: {g}' for g in extra]


def main():
    problems = self_test() + breaches(sys.argv[1])
    for p in problems:
        print(p)
    print(f'{len(rooms_of(sys.argv[1]))} rooms; {len(problems)} breaches')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
