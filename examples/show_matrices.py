#!/usr/bin/env python3
"""Prints the signals of a CSV file (as sfhost reads and writes them) as
matrices: each column is reshaped, column-major, to the shape given for it.

    show_matrices.py FILE NAME=ROWSxCOLS ...
"""
import csv
import sys


def number(text):
    value = float.fromhex(text) if "0x" in text.lower() else float(text)
    if value != value:
        return "NaN"
    if value in (float("inf"), float("-inf")):
        return "Inf" if value > 0 else "-Inf"
    return "{:.6g}".format(value)


def main():
    path, ports = sys.argv[1], sys.argv[2:]
    shapes = []
    for port in ports:
        name, dims = port.split("=")
        rows, cols = (int(d) for d in dims.split("x"))
        shapes.append((name, rows, cols))
    with open(path, newline="") as f:
        table = list(csv.reader(f))
    for row in table[1:]:
        print("  t = " + row[0])
        for (name, rows, cols), cell in zip(shapes, row[1:]):
            values = [number(v) for v in cell.split()]
            width = max(len(v) for v in values) if values else 1
            print("    {} ({}x{}) =".format(name, rows, cols))
            for i in range(rows):
                print("      " + "  ".join(values[i + j * rows].rjust(width) for j in range(cols)))
        print()


if __name__ == "__main__":
    main()
