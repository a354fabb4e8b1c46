"""scripts/check_layers on small trees: what it lets through and what it stops."""
import pathlib
import subprocess

import pytest

CHECK = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check_layers"


def run(tree, files):
    for rel, body in files.items():
        path = tree / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(body)
    return subprocess.run([str(CHECK), str(tree)], capture_output=True, text=True)


CLEAN = {
    "platform/files.cpp": '#include "platform/files.hpp"\n#ifdef _WIN32\n#include <windows.h>\n#endif\n',
    "text/quote.cpp": '#include "text/utf8.hpp"\n',
    "formats/xlsx/cell.cpp": '#include "formats/zip/zip.hpp"\n#include "text/utf8.hpp"\n#include "platform/files.hpp"\n',
    "layout/task_layout.cpp": '#include "platform/paths.hpp"\n',
    "generator/a.cpp": '#include "formats/png/png.hpp"\n#include "text/quote.hpp"\n#include "layout/task_layout.hpp"\n',
    "verifier/v.cpp": '#include "layout/task_layout.hpp"\n#include "generator/source_scan.hpp"\n#include "verifier/o.hpp"\n',
    "layout/run_record.cpp": '#include "layout/task_layout.hpp"\n',
    "cli/flags.cpp": '#include "text/quote.hpp"\n#include "platform/console.hpp"\n',
    "frontend/options.cpp": '#include "cli/task_options.hpp"\n',
    "frontend/run.cpp": '#include "generator/a.hpp"\n#include "platform/console.hpp"\n#include "frontend/o.hpp"\n'
                        '#include "layout/run_record.hpp"\n',
    "tests/platform/console_test.cpp": '#include <windows.h>\n#ifdef _WIN32\n#endif\n',
    "tests/generator/a_test.cpp": '#ifdef _WIN32\n#endif\n#include "frontend/run.hpp"\n',
    "generator/b.cpp": '// on _WIN32 the platform folds names, see platform/name_case.hpp\n',
}


def test_clean_tree_passes(tmp_path):
    r = run(tmp_path, CLEAN)
    assert r.returncode == 0, r.stdout + r.stderr


@pytest.mark.parametrize("rel, body, want", [
    ("generator/n.cpp", "#ifdef _WIN32\n#endif\n", "generator/n.cpp:1: _WIN32 outside platform/"),
    ("formats/x.hpp", "#if defined(_WIN64)\n#endif\n", "formats/x.hpp:1: _WIN64 outside platform/"),
    ("frontend/m.cpp", "\n#include <Windows.h>\n", "frontend/m.cpp:2: <windows.h> outside platform/"),
    ("tests/generator/t.cpp", "#include <windows.h>\n", "tests/generator/t.cpp:1: <windows.h> outside platform/"),
    ("bench/b.c", "#ifdef _WIN32\n#endif\n", "bench/b.c:1: _WIN32 outside platform/"),
    ("formats/zip/z.cpp", '#include "generator/x.hpp"\n', "formats/zip/z.cpp:1: formats/ includes generator/x.hpp"),
    ("formats/zip/z.cpp", '#include "frontend/x.hpp"\n', "formats/zip/z.cpp:1: formats/ includes frontend/x.hpp"),
    ("platform/p.cpp", '#include "formats/zip/zip.hpp"\n', "platform/p.cpp:1: platform/ includes formats/zip/zip.hpp"),
    ("platform/p.cpp", '#include "text/utf8.hpp"\n', "platform/p.cpp:1: platform/ includes text/utf8.hpp"),
    ("text/t.cpp", '#include "formats/xlsx/cell.hpp"\n', "text/t.cpp:1: text/ includes formats/xlsx/cell.hpp"),
    ("text/t.cpp", '#include "generator/a.hpp"\n', "text/t.cpp:1: text/ includes generator/a.hpp"),
    ("generator/g.cpp", '#include "frontend/run.hpp"\n', "generator/g.cpp:1: generator/ includes frontend/run.hpp"),
    ("formats/zip/z.cpp", '#include "layout/task_layout.hpp"\n',
     "formats/zip/z.cpp:1: formats/ includes layout/task_layout.hpp"),
    ("layout/l.cpp", '#include "generator/workbooks.hpp"\n', "layout/l.cpp:1: layout/ includes generator/workbooks.hpp"),
    ("layout/l.cpp", '#include "verifier/options.hpp"\n', "layout/l.cpp:1: layout/ includes verifier/options.hpp"),
    ("cli/c.cpp", '#include "frontend/options.hpp"\n', "cli/c.cpp:1: cli/ includes frontend/options.hpp"),
    ("cli/c.cpp", '#include "verifier/options.hpp"\n', "cli/c.cpp:1: cli/ includes verifier/options.hpp"),
    ("generator/g.cpp", '#include "cli/flags.hpp"\n', "generator/g.cpp:1: generator/ includes cli/flags.hpp"),
    ("verifier/r.cpp", '#include "frontend/run_record.hpp"\n',
     "verifier/r.cpp:1: verifier/ includes frontend/run_record.hpp from the other front end (frontend/)"),
    ("frontend/f.hpp", '\n#include "verifier/options.hpp"\n',
     "frontend/f.hpp:2: frontend/ includes verifier/options.hpp from the other front end (verifier/)"),
])
def test_breach_fails_and_is_named(tmp_path, rel, body, want):
    r = run(tmp_path, {**CLEAN, rel: body})
    assert r.returncode == 1
    assert want in r.stdout
    assert len(r.stdout.splitlines()) == 1  # the clean files stay clean
