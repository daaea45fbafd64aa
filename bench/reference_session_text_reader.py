#!/usr/bin/env python3
"""A plain reader of Pro Tools' session info text, written line by line from
the same rules as the C++ reader, to compare results and speed with it.

  reference_session_text_reader.py selection FILE IN OUT   track names, one a line
  reference_session_text_reader.py guide FILE TRACK        label<TAB>start<TAB>end
"""
import re
import sys

EDL_SKIP_PREFIXES = ("CHANNEL", "TRACK", "COMMENTS", "USER DELAY", "STATE")
BLANKS = " \t\n\r\v\f"
WHOLE_NUMBER = re.compile(r"[+-]?[0-9]+")


# What Pro Tools appends to the name of a multichannel track.
CHANNEL_FORMAT_TAILS = tuple(
    f" ({channels})"
    for channels in ("Stereo", "LCR", "LCRS", "Quad", "5.0", "5.1", "6.0", "6.1", "7.0", "7.1",
                     "7.0 SDDS", "7.1 SDDS", "5.0.2", "5.1.2", "5.0.4", "5.1.4", "7.0.2",
                     "7.1.2", "7.0.4", "7.1.4", "7.0.6", "7.1.6", "9.0.4", "9.1.4", "9.0.6",
                     "9.1.6"))


def cut_track_name(line):
    name = line.replace("TRACK NAME:", "").strip(BLANKS)
    for tail in CHANNEL_FORMAT_TAILS:
        if name.endswith(tail):
            return name[:-len(tail)]
    return name


def clip_lines(path):
    """(track name, fields) of every candidate clip line with five fields or more."""
    track = None
    # newline=None reads LF, CRLF and a lone CR as line ends.
    with open(path, encoding="utf-8", errors="strict", newline=None) as text:
        for raw in text:
            line = raw.strip(BLANKS)
            if line.startswith("TRACK NAME:"):
                track = cut_track_name(line)
            elif line and not line.startswith(EDL_SKIP_PREFIXES) and track is not None:
                fields = line.split("\t")
                if len(fields) >= 5:
                    yield track, fields


def samples(field):
    text = field.strip(BLANKS)
    return int(text) if WHOLE_NUMBER.fullmatch(text) else None


def selection(path, start_in, end_out):
    tracks = set()
    for track, fields in clip_lines(path):
        start, end = samples(fields[3]), samples(fields[4])
        if track and start is not None and end is not None and start < end_out and end > start_in:
            tracks.add(track)
    return tracks


def guide(path, guide_track):
    clips = []
    for track, fields in clip_lines(path):
        start, end = samples(fields[3]), samples(fields[4])
        if track == guide_track and start is not None and end is not None:
            clips.append([fields[2].strip(BLANKS), start, end])
    clips.sort(key=lambda clip: clip[1])
    seen = {}
    for clip in clips:
        seen[clip[0]] = seen.get(clip[0], 0) + 1
        if seen[clip[0]] > 1:
            clip[0] = f"{clip[0]} ({seen[clip[0]]})"
    return clips


def main(argv):
    if len(argv) == 5 and argv[1] == "selection":
        for name in sorted(selection(argv[2], int(argv[3]), int(argv[4]))):
            print(name)
    elif len(argv) == 4 and argv[1] == "guide":
        for label, start, end in guide(argv[2], argv[3]):
            print(f"{label}\t{start}\t{end}")
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
