#!/usr/bin/env python3
"""Writes rotation.csv: a 2x2 matrix signal A(t) = R(t/2) * diag(a(t), b(t)),
a rotation whose scale along its two axes changes over time,
a(t) = 1.5 + cos(t) and b(t) = 1.5 - cos(t), for t = 0, 0.05, ..., 2*pi.
Its singular values are a(t) and b(t), which cross at t = pi/2 and 3*pi/2.

    python3 examples/rotation.py > examples/rotation.csv
"""
import math

print("time,A")
for k in range(126):
    t = k * 0.05
    c, s = math.cos(t / 2), math.sin(t / 2)
    a, b = 1.5 + math.cos(t), 1.5 - math.cos(t)
    # Column-major: A = [c*a, -s*b; s*a, c*b].
    print("%s,%s" % (repr(t), " ".join(repr(v) for v in (c * a, s * a, -s * b, c * b))))
