# SPDX-License-Identifier: GPL-3.0-or-later
# python3-sgp4's array interface on the benchmark's element set and times:
# prints the best of a few runs as propagations per second, and whether the
# library's compiled core is in use.
import sys
import time

import numpy as np
from sgp4.api import Satrec, accelerated

line1, line2, count, days = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
sat = Satrec.twoline2rv(line1, line2)
minutes = np.linspace(0.0, days * 1440.0, count)
jd = np.full(count, sat.jdsatepoch)
fr = sat.jdsatepochF + minutes / 1440.0
best = float("inf")
for _ in range(3):
    start = time.perf_counter()
    e, r, v = sat.sgp4_array(jd, fr)
    best = min(best, time.perf_counter() - start)
print(count / best, int(accelerated), int(np.count_nonzero(e)))
