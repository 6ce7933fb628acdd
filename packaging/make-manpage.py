#!/usr/bin/env python3
"""Writes the manual page zerivod32.1 (and zerivod32.1.gz) and the example
revive.cfg from what the program itself says and what its sources hold:

  - the options and the usage lines: the built program's own -h output;
  - the version: its -version output;
  - the configuration keys, how each value is read and its default: the key
    table of app/config_file.cpp, the save rules of app/config_values.cpp and
    the defaults of app/program_settings.cpp; only what a key means is written
    here (KEY_MEANINGS), and a key without a meaning, or a meaning without a
    key, stops the build;
  - the exit statuses and their texts: output/return_codes.h and the table of
    output/return_code_table.cpp.

Everything else of the page is hand-written in the template, whose @WORD@
marks are filled from --set NAME=VALUE and from the generated parts.

    make-manpage.py --program BUILT_PROGRAM --source SOURCE_DIR
                    --template zerivod32.1.in --man OUT.1 --config OUT.cfg
                    [--set NAME=VALUE ...]
"""

import argparse
import ast
import gzip
import os
import re
import subprocess
import sys
import tempfile
import textwrap

# What each key of revive.cfg is for; the rest of its row comes from the sources.
KEY_MEANINGS = {
    "USBDeviceSearchingRetry":
        "How many more times, one second apart, the virtual USB device the BMC attaches "
        "is looked for before the update gives up.",
    "ImageTransferDelayTime":
        "Seconds to wait after the image was written to the virtual USB device (and "
        "after it was read back), so that the transfer to the BMC completes.",
    "CopyBackAndCompareUSBImage":
        "Read the image back from the virtual USB device and compare it with the file "
        "given with -i.",
    "FwUpdateWaitingTime":
        "Seconds to follow the BMC's update status before the update counts as timed "
        "out.",
    "FwRebootWaitingTime":
        "Seconds to wait for the BMC to answer again after its cold reset.",
    "IPMICommandRetry":
        "How many more times every IPMI request is sent, one second apart, when it "
        "fails.",
    "PhaseOneWaitingTime":
        "Seconds to wait for the BMC to take the remote-update setting and for a "
        "restore to default settings to complete.",
    "PhaseTwoWaitingTime":
        "Seconds shown in the settings printout of -debugmsg; no wait uses it.",
    "R":
        "How many times the BMC retries its connection to the image server (remote "
        "update). Same as -R, which overrides it.",
    "I":
        "Seconds between the BMC's connection retries (remote update). Same as -I, "
        "which overrides it.",
    "D":
        "The firmware update delay time, in seconds, handed to the BMC with a remote "
        "update. Same as -D, which overrides it.",
}

# The program's own name in its usage lines, and how the installed command is called.
USAGE_PREFIX = "./zerivod32 "
COMMAND_NAME = "zerivod32"


class SourceError(Exception):
    """The sources no longer have the shape this generator reads."""


def read(path):
    with open(path, encoding="utf-8") as handle:
        return handle.read()


def strip_comments(text):
    """C++ text without // and /* */ comments (string literals here hold neither)."""
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", " ", text)


def c_strings(text):
    """The value of adjacent C string literals ("a" "b" is "ab")."""
    return "".join(ast.literal_eval(piece) for piece in re.findall(r'"(?:[^"\\]|\\.)*"', text))


def block(text, opening, path, closing="};"):
    """The text between the opening (a regex ending at "{") and the closing that follows."""
    match = re.search(opening, text)
    if not match:
        raise SourceError("%s: no %r" % (path, opening))
    end = text.find(closing, match.end())
    if end < 0:
        raise SourceError("%s: %r is not closed" % (path, opening))
    return text[match.end():end]


# ---- the program ---------------------------------------------------------------------------

def run_program(program, *args):
    """The program's standard output for the arguments, run where no revive.cfg lies."""
    with tempfile.TemporaryDirectory(prefix="zerivod-man-") as scratch:
        proc = subprocess.run([program, *args], cwd=scratch, capture_output=True, text=True,
                              env={"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL": "C"},
                              timeout=60)
    # Help and version end with the program's "help shown" status.
    if proc.returncode != 7:
        raise SourceError("%s %s ended with %d: %s" % (program, " ".join(args), proc.returncode,
                                                       proc.stderr))
    return proc.stdout


def parse_help(text):
    """The option rows [(spellings, [lines])] and the usage lines of the -h output."""
    lines = text.splitlines()
    try:
        start = next(i for i, line in enumerate(lines) if line.strip() == "Valid options are:")
        usage = next(i for i, line in enumerate(lines) if line.strip() == "[Usage]")
    except StopIteration:
        raise SourceError("the -h output has no option list or no usage lines")
    options = []
    for line in lines[start + 1:usage]:
        if not line.strip():
            continue
        row = re.match(r"^ +(-\S.*?) {2,}(\S.*)$", line)
        if row:
            options.append((row.group(1), [row.group(2)]))
        elif options and re.match(r"^ {10,}\S", line):
            options[-1][1].append(line.strip())
        else:
            raise SourceError("unexpected line in the option list: %r" % line)
    examples = [line.strip() for line in lines[usage + 1:] if line.strip()]
    if not options or not examples:
        raise SourceError("the -h output lists no options or no usage lines")
    return options, examples


def parse_version(text):
    match = re.search(r"Version:\s+(\S+)", text)
    if not match:
        raise SourceError("no version in the -version output: %r" % text)
    return match.group(1)


# ---- the sources ---------------------------------------------------------------------------

def parse_defaults(source):
    path = os.path.join(source, "app", "program_settings.cpp")
    body = block(strip_comments(read(path)), r"void\s+SetDefaultSettings\s*\([^)]*\)\s*\{", path,
                 closing="\n}")
    defaults = {field: int(value, 0)
                for field, value in re.findall(r"psSettings->(\w+)\s*=\s*(\w+)\s*;", body)}
    if not defaults:
        raise SourceError("%s: no defaults" % path)
    return defaults


def parse_save_rules(source):
    """{save operation: (field, largest value, divisor)} from the save operations."""
    path = os.path.join(source, "app", "config_values.cpp")
    text = strip_comments(read(path))
    rules = {name: (int(high, 0), int(divisor, 0)) for name, high, divisor in re.findall(
        r"sSaveRuleTag\s+(\w+)\s*=\s*\{\s*(\w+)\s*,\s*(\w+)\s*\}", text)}
    saves = {}
    for name, rule, field in re.findall(
            r"TConfigurationHandle::(Save\w+)\s*\([^)]*\)\s*\{\s*return\s+SaveChecked\s*\(\s*\w+\s*,"
            r"\s*(\w+)\s*,\s*&m_psSettings->(\w+)\s*\)", text):
        if rule not in rules:
            raise SourceError("%s: %s uses the unknown rule %s" % (path, name, rule))
        saves[name] = (field,) + rules[rule]
    if not saves:
        raise SourceError("%s: no save operations" % path)
    return saves


def parse_config_keys(source, defaults, saves):
    """[(key, default text, value rule text)] in the order of the key table."""
    path = os.path.join(source, "app", "config_file.cpp")
    body = block(strip_comments(read(path)), r"sConfigKeyTag\s+kasConfigKeys\s*\[\s*\]\s*=\s*\{",
                 path)
    rows = re.findall(
        r'\{\s*"(\w+)"\s*,\s*(CONFIG_\w+)\s*,\s*(?:nullptr|&sProgramSettingsTag::(\w+))\s*,'
        r"\s*(?:nullptr|&sProgramSettingsTag::(\w+))\s*,\s*(\w+)\s*,"
        r"\s*(?:nullptr|&TConfigurationHandle::(\w+))\s*\}", body)
    if len(rows) != body.count('"') // 2:
        raise SourceError("%s: a row of kasConfigKeys has a shape this generator does not read"
                          % path)
    keys = []
    for key, kind, field8, field16, kept, save in rows:
        if kind == "CONFIG_STRICT":
            if save not in saves:
                raise SourceError("%s: key %s saves through unknown %s" % (path, key, save))
            field, high, divisor = saves[save]
            default = str(defaults[field] * divisor)
            rule = "a number from 0 to %d" % high
            if divisor > 1:
                rule += ", a multiple of %d" % divisor
            rule += ", decimal or 0x hexadecimal; any other value is ignored"
        elif kind == "CONFIG_YES_FLAG":
            default = "Y" if defaults[field8 or field16] else "N"
            rule = ("a word beginning with y or Y turns it on; any other word leaves it as it "
                    "was")
        elif kind == "CONFIG_LENIENT":
            field = field8 or field16
            width = 8 if field8 else 16
            kept_bits = int(kept, 0)
            default = str(defaults[field] & kept_bits)
            if kept_bits == 0xFF and width == 16:
                rule = ("a number; only its low 8 bits are kept (300 becomes 44), as files of "
                        "earlier releases expect")
            else:
                rule = "a number from 0 to %d" % kept_bits
        else:
            raise SourceError("%s: key %s has the unknown kind %s" % (path, key, kind))
        keys.append((key, default, rule))
    missing = [key for key, _, _ in keys if key not in KEY_MEANINGS]
    unknown = sorted(set(KEY_MEANINGS) - {key for key, _, _ in keys})
    if missing or unknown:
        raise SourceError("configuration keys without a meaning in %s: %s; meanings of keys "
                          "the program no longer has: %s" % (__file__, missing, unknown))
    return keys


def parse_return_codes(source):
    """[(code, name, text, note)]: every code of eReturnCodeTag with the table's text."""
    header_path = os.path.join(source, "output", "return_codes.h")
    enum = block(read(header_path), r"enum\s+eReturnCodeTag\s*:\s*int\s*\{", header_path)
    codes = []
    for name, value, note in re.findall(r"(RC_\w+)\s*=\s*(\w+)\s*,[ \t]*(?:///<\s*([^\n]*))?",
                                        enum):
        codes.append((int(value, 0), name, note.strip()))
    table_path = os.path.join(source, "output", "return_code_table.cpp")
    table = block(strip_comments(read(table_path)), r"sErrorMapTag\s+asErrorMap\s*\[\s*\]\s*=\s*\{",
                  table_path)
    texts = {}
    for name, literal in re.findall(r"\{\s*(RC_\w+)\s*,\s*(nullptr|(?:\"(?:[^\"\\]|\\.)*\"\s*)+)\}",
                                    table):
        # Searched from the top: the first row with a code wins.
        texts.setdefault(name, "" if literal == "nullptr" else c_strings(literal).strip())
    if not codes or not texts:
        raise SourceError("no return codes in %s or no rows in %s" % (header_path, table_path))
    return [(value, name, texts.get(name, ""), note) for value, name, note in codes]


# ---- roff ----------------------------------------------------------------------------------

def roff(text):
    """Plain text for a roff text line."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + text if text.startswith((".", "'")) else text


def option_spelling(spelling):
    """-l, -log=filename: names bold, value names italic."""
    parts = []
    for piece in spelling.split(", "):
        name, equal, value = piece.partition("=")
        parts.append("\\fB%s\\fR" % roff(name) + ("=\\fI%s\\fR" % roff(value) if equal else ""))
    return ", ".join(parts)


def options_roff(options):
    out = []
    for spelling, lines in options:
        out += [".TP", option_spelling(spelling), roff(lines[0])]
        for line in lines[1:]:
            out += [".br", roff(line)]
    return "\n".join(out)


def examples_roff(examples):
    out = [".nf", ".RS"]
    for line in examples:
        if line.startswith(USAGE_PREFIX):
            out.append(roff(COMMAND_NAME + " " + line[len(USAGE_PREFIX):]))
    out += [".RE", ".fi"]
    notes = [line for line in examples if not line.startswith(USAGE_PREFIX)]
    if notes:
        out += [".PP"] + [roff(line) + "\n.br" for line in notes]
        out[-1] = out[-1][:-len("\n.br")]
    return "\n".join(out)


def config_keys_roff(keys):
    out = []
    for key, default, rule in keys:
        out += [".TP", "\\fB%s\\fR (default \\fB%s\\fR)" % (roff(key), roff(default)),
                roff(KEY_MEANINGS[key]) + " " + roff(rule[0].upper() + rule[1:]) + "."]
    return "\n".join(out)


def humanised(name):
    """RC_USB_DEVICE_NOT_FOUND: "USB device not found"."""
    words = name[len("RC_"):].lower().split("_")
    acronyms = {"usb": "USB", "bmc": "BMC", "fw": "firmware", "ipmi": "IPMI"}
    words = [acronyms.get(word, word) for word in words]
    return " ".join(words)[0].upper() + " ".join(words)[1:]


def exit_statuses_roff(codes):
    out = []
    for value, name, text, note in codes:
        if value > 0xFF or name.startswith("RC_RESERVED"):
            continue
        out.append(".TP\n.B %d" % value)
        if text:
            out.append(roff(text))
        else:
            out.append("(no text) " + roff(note[0].upper() + note[1:] if note else humanised(name)))
    return "\n".join(out)


def qualifiers_roff(codes):
    out = []
    for value, name, text, _ in codes:
        if value > 0xFF:
            out.append(".TP\n.B +%d\n%s" % (value, roff(text or humanised(name))))
    return "\n".join(out)


def fill(template, values):
    def value(match):
        if match.group(1) not in values:
            raise SourceError("the template's @%s@ has no value" % match.group(1))
        return values[match.group(1)]
    return re.sub(r"@([A-Z_]+)@", value, template)


def config_example(keys, values):
    out = []
    for paragraph in CONFIG_HEADER:
        out += ["# " + line for line in textwrap.wrap(fill(paragraph, values), 76)] + ["#"]
    out.pop()
    for key, default, rule in keys:
        out.append("")
        wrapped = textwrap.wrap(KEY_MEANINGS[key] + " " + rule[0].upper() + rule[1:] + ".", 76)
        out += ["# " + line for line in wrapped]
        out.append("#%s=%s" % (key, default))
    return "\n".join(out) + "\n"


# The example file's opening comment, a paragraph a string.
CONFIG_HEADER = (
    "revive.cfg: the waiting times and retry counts of zerivod32.",
    "The program reads revive.cfg from its working directory. The zerivod32 command runs it "
    "from @PROGRAM_DIR@, where revive.cfg is a link to @CONFIG_FILE@; a revive.cfg in the "
    "directory you call the command from is not read.",
    'One key and its value per line: "Key=value", "Key = value" or "Key value". Keys are '
    'case-sensitive; "#" starts a comment; a line with an unknown key or a value that is not '
    "accepted is ignored; a later line overrides an earlier one; options on the command line "
    "override the file.",
    'Every key is listed below with its default: remove the "#" in front of it to set another '
    "value. See zerivod32(1).",
)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--template", required=True)
    parser.add_argument("--man", required=True)
    parser.add_argument("--config", required=True)
    parser.add_argument("--set", action="append", default=[], metavar="NAME=VALUE")
    args = parser.parse_args()

    values = dict(item.split("=", 1) for item in args.set)
    try:
        options, examples = parse_help(run_program(args.program, "-h"))
        keys = parse_config_keys(args.source, parse_defaults(args.source),
                                 parse_save_rules(args.source))
        codes = parse_return_codes(args.source)
        values.update(
            VERSION=parse_version(run_program(args.program, "-version")),
            OPTIONS=options_roff(options),
            USAGE_EXAMPLES=examples_roff(examples),
            CONFIG_KEYS=config_keys_roff(keys),
            EXIT_STATUSES=exit_statuses_roff(codes),
            RETRY_QUALIFIERS=qualifiers_roff(codes),
        )
        page = fill(read(args.template), values)
        example = config_example(keys, values)
    except (SourceError, OSError, subprocess.SubprocessError) as error:
        print("make-manpage: %s" % error, file=sys.stderr)
        return 1

    with open(args.man, "w", encoding="utf-8") as out:
        out.write(page)
    # No name and no time stamp in the gzip header: the same page gives the same bytes.
    with open(args.man + ".gz", "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", fileobj=raw, compresslevel=9, mtime=0) as out:
            out.write(page.encode("utf-8"))
    with open(args.config, "w", encoding="utf-8") as out:
        out.write(example)
    return 0


if __name__ == "__main__":
    sys.exit(main())
