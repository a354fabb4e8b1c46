"""Writes N codes of 9 random digits, one a line, to PATH (seeded with 1, so
every run gets the same codes): the code set A of bench/e2e/run.

usage: write_codes.py PATH N"""
import random
import sys

path, n = sys.argv[1], int(sys.argv[2])
random.seed(1)
with open(path, "w") as f:
    for _ in range(n):
        f.write("%09d\n" % random.randrange(10**9))
