#!/usr/bin/env python3
"""The exact least-squares line of tables with large abscissae, in rational
arithmetic, as a reference for tabfunc's fit.

  exact_line.py cases            expected texts for accurate_line_test.cpp
  exact_line.py measure TABFUNC  runs option 6 of TABFUNC on every table and
                                 prints how many digits of the written line
                                 agree with the exact one at the worst point
                                 and whether every text is the exact line's;
                                 exit status 1 when one is not, or when the
                                 warning is missing

The tables are the product of a table with a table of ones, so the product's
values are the table's own doubles. Their values are dyadic fractions (or the
six decimals below, read as the nearest doubles), which C++ and Python hold
alike.
"""

import os
import subprocess
import sys
import tempfile
from fractions import Fraction

# The six values of the table from 100000000 on that shows the fault.
SIX_VALUES = [5.95255140645968, 7.0193815260053025, 7.964991961779728,
              9.049562041592312, 10.109659710921035, 11.129203311279648]


def smooth(k):
    return 5 + k / 4 + k * k / 1024


def noisy(k):
    return 5 + k / 4 + ((k * 40503 + 12345) % 65536) / 16384 - 2


def six(k):
    return SIX_VALUES[k]


# name, first abscissa, points, values: as in accurate_line_test.cpp.
TABLES = [
    ("1e7, 100 points", 10**7, 100, noisy),
    ("1e8, 6 points", 10**8, 6, six),
    ("1e8, 100 points", 10**8, 100, smooth),
    ("1e9, 6 points", 10**9, 6, six),
    ("2e9, 6 points", 2 * 10**9, 6, six),
    ("2e9, 100 points", 2 * 10**9, 100, noisy),
]

# Indices whose texts the unit test checks in a table of 100 points.
CHECKED = [0, 1, 50, 98, 99]


def exact_line(xs, ys):
    """The line's exact values at xs (Fractions) for exact doubles xs, ys."""
    n = len(xs)
    fx = [Fraction(x) for x in xs]
    fy = [Fraction(y) for y in ys]
    mx = sum(fx) / n
    my = sum(fy) / n
    sxx = sum((x - mx) ** 2 for x in fx)
    sxy = sum((x - mx) * (y - my) for x, y in zip(fx, fy))
    slope = sxy / sxx
    return [my + slope * (x - mx) for x in fx]


def decimal_exponent(value):
    """E with 10**E <= |value| < 10**(E+1), for a nonzero Fraction."""
    v = abs(value)
    e = len(str(v.numerator)) - len(str(v.denominator))
    while Fraction(10) ** e > v:
        e -= 1
    while Fraction(10) ** (e + 1) <= v:
        e += 1
    return e


def six_digits(value):
    """tabfunc's text of the exact value: six significant digits, ties to
    even, fixed for exponents -4..5, else d.ddddde+XXX. Also returns how far
    the value is from a rounding boundary, in units of the sixth digit."""
    if value == 0:
        return "0", Fraction(1, 2)
    sign = "-" if value < 0 else ""
    e = decimal_exponent(value)
    scaled = abs(value) / Fraction(10) ** (e - 5)
    digits = round(scaled)  # Fraction rounds half to even
    margin = abs(abs(scaled - int(scaled)) - Fraction(1, 2))
    if digits == 10**6:
        digits, e = 10**5, e + 1
    text = str(digits)
    if -4 <= e <= 5:
        if e >= 0:
            whole, fraction = text[: e + 1], text[e + 1:]
        else:
            whole, fraction = "0", "0" * (-e - 1) + text
        fraction = fraction.rstrip("0")
        out = whole + ("." + fraction if fraction else "")
    else:
        fraction = text[1:].rstrip("0")
        out = text[0] + ("." + fraction if fraction else "")
        out += "e%s%03d" % ("+" if e >= 0 else "-", abs(e))
    return sign + out, margin


def table(x0, n, values):
    return [x0 + k for k in range(n)], [float(values(k)) for k in range(n)]


def agreeing_digits(written, exact):
    """The largest d in 0..6 such that at every point the written value is
    within one unit in the d-th significant digit of the exact value."""
    worst = 6
    for w, e in zip(written, exact):
        error = abs(Fraction(w) - e)
        if e == 0:
            worst = min(worst, 6 if error == 0 else 0)
            continue
        unit = Fraction(10) ** decimal_exponent(e)
        d = 0
        while d < 6 and error <= unit / 10**d:
            d += 1
        worst = min(worst, d)
    return worst


def cases():
    for name, x0, n, values in TABLES:
        xs, ys = table(x0, n, values)
        exact = exact_line(xs, ys)
        picked = range(n) if n <= 6 else CHECKED
        texts = []
        for k in picked:
            text, margin = six_digits(exact[k])
            # Far from a tie, the accurate double gives these digits too.
            assert margin > Fraction(1, 1000), (name, k)
            texts.append('{%d, "%s"}' % (k, text))
        print('{"%s", %d, %d, ...,\n {%s}},' % (name, x0, n, ", ".join(texts)))


def measure(tabfunc):
    failed = False
    print("| abscissae from | points | agreeing digits (worst point) "
          "| every text exact | standard error |")
    print("|---|---|---|---|---|")
    with tempfile.TemporaryDirectory() as work:
        for name, x0, n, values in TABLES:
            xs, ys = table(x0, n, values)
            with open(os.path.join(work, "t.txt"), "w") as f:
                f.write("%d\n" % n)
                for x, y in zip(xs, ys):
                    f.write("%d %r\n" % (x, y))
            with open(os.path.join(work, "ones.txt"), "w") as f:
                f.write("%d\n" % n)
                for x in xs:
                    f.write("%d 1\n" % x)
            run = subprocess.run(
                [os.path.abspath(tabfunc)], input="1 t.txt 2 ones.txt 4 p.txt 6 line.txt 7\n",
                cwd=work, capture_output=True, text=True, timeout=60)
            with open(os.path.join(work, "line.txt")) as f:
                texts = [line.split()[1] for line in f]
            exact = exact_line(xs, ys)
            digits = agreeing_digits([float(t) for t in texts], exact)
            same = texts == [six_digits(e)[0] for e in exact]
            warning = run.stderr.strip() or "-"
            print("| %s | %d | %d | %s | %s |" % (
                name.split(",")[0], n, digits, "yes" if same else "no",
                warning))
            failed |= not same or warning == "-"
    return 1 if failed else 0


if __name__ == "__main__":
    if sys.argv[1:] == ["cases"]:
        cases()
    elif len(sys.argv) == 3 and sys.argv[1] == "measure":
        sys.exit(measure(sys.argv[2]))
    else:
        sys.exit(__doc__)
