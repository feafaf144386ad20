"""ACIS models of version 700 written as text records, for the fixture generators beside this
file: the layout ezdxf itself exports (a history number and a pattern pointer after each
attribute pointer, "@" counted strings), which ezdxf then reads or encodes into a drawing.
"""

# The three header lines: version, then the product, the ACIS version and the date as counted
# strings, then the units and tolerances.
HEADER_STRINGS = ["rvx fixture writer", "ACIS 7.0 NT", "Thu Dec 17 10:00:00 2026"]
HEADER_LINES = ["700 0 1 0 ", " ".join("@%d %s" % (len(s), s) for s in HEADER_STRINGS) + " ",
                "1 9.9999999999999995e-007 1e-010 "]


def num(v):
    return repr(float(v)) if v != int(v) else str(int(v))


def vec(*vs):
    return " ".join(num(c) for v in vs for c in v)


class Model:
    """Records of one body in the 700 layout; add() returns a record's index."""

    def __init__(self):
        self.recs = []

    def add(self, text=None):
        self.recs.append(text)
        return len(self.recs) - 1

    def set(self, i, text):
        self.recs[i] = text

    def sat_lines(self):
        """The text form, without the end marker, as CAD programs write it into DXF."""
        return HEADER_LINES + ["%s #" % r for r in self.recs]

    def sat(self):
        """The whole text form, as a SAT file holds it."""
        return "".join(line + "\n" for line in self.sat_lines()) + "End-of-ACIS-data\n"


def ptr(i):
    return "$-1" if i is None else "$%d" % i


def topo(name, *fields):
    """A topology or geometry record: attribute, history number and pattern pointer first."""
    return "%s $-1 -1 $-1 %s" % (name, " ".join(fields))
