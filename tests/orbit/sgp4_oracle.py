# SPDX-License-Identifier: GPL-3.0-or-later
# The independent reference for the orbit tests: python3-sgp4's propagation,
# and the station geometry written out again here in plain Python.
import json
import math
import sys

from sgp4.api import Satrec

A = 6378.137
F = 1 / 298.257223563
E2 = F * (2 - F)
OMEGA = 7.292115146706979e-5


def jd_of(t):
    days = math.floor(t / 86400)
    return 2440587.5 + days, (t - days * 86400) / 86400


def gmst(t):
    jd, fr = jd_of(t)
    tut1 = (jd - 2451545.0 + fr) / 36525.0
    s = -6.2e-6 * tut1**3 + 0.093104 * tut1**2 + (876600.0 * 3600 + 8640184.812866) * tut1 + 67310.54841
    g = math.fmod(s * math.pi / 180 / 240, 2 * math.pi)
    return g + 2 * math.pi if g < 0 else g


class Station:
    def __init__(self, lat, lon, alt):
        p, l, h = math.radians(lat), math.radians(lon), alt / 1000
        n = A / math.sqrt(1 - E2 * math.sin(p) ** 2)
        self.r = ((n + h) * math.cos(p) * math.cos(l), (n + h) * math.cos(p) * math.sin(l), (n * (1 - E2) + h) * math.sin(p))
        self.e = (-math.sin(l), math.cos(l), 0)
        self.n = (-math.sin(p) * math.cos(l), -math.sin(p) * math.sin(l), math.cos(p))
        self.u = (math.cos(p) * math.cos(l), math.cos(p) * math.sin(l), math.sin(p))

    def look(self, sat, t):
        jd, fr = jd_of(t)
        err, r, v = sat.sgp4(jd, fr)
        if err:
            raise RuntimeError(err)
        g = gmst(t)
        c, s = math.cos(g), math.sin(g)
        re = (c * r[0] + s * r[1], -s * r[0] + c * r[1], r[2])
        ve = (c * v[0] + s * v[1] + OMEGA * re[1], -s * v[0] + c * v[1] - OMEGA * re[0], v[2])
        rho = [re[i] - self.r[i] for i in range(3)]
        rng = math.sqrt(sum(x * x for x in rho))
        dot = lambda a, b: sum(a[i] * b[i] for i in range(3))
        az = math.degrees(math.atan2(dot(rho, self.e), dot(rho, self.n))) % 360
        el = math.degrees(math.asin(dot(rho, self.u) / rng))
        return az, el, rng, dot(rho, ve) / rng


def states(q):
    sat = Satrec.twoline2rv(q["line1"], q["line2"])
    out = []
    for m in q["minutes"]:
        err, r, v = sat.sgp4_tsince(m)
        out.append([err] + (list(r) + list(v) if err == 0 else [0] * 6))
    return out


def passes(q):
    sat = Satrec.twoline2rv(q["line1"], q["line2"])
    st = Station(q["lat"], q["lon"], q["alt"])
    el = lambda t: st.look(sat, t)[1]

    def root(a, b):
        below = el(a) < 0
        while b - a > 1e-4:
            m = (a + b) / 2
            if (el(m) < 0) == below:
                a = m
            else:
                b = m
        return (a + b) / 2

    def peak(a, b):
        while b - a > 1e-3:
            m1, m2 = a + (b - a) / 3, b - (b - a) / 3
            if el(m1) < el(m2):
                a = m1
            else:
                b = m2
        return (a + b) / 2

    def tca(aos, los):
        times = [aos + 5 * i for i in range(int((los - aos) / 5) + 1)] + [los]
        best = min(times, key=lambda t: st.look(sat, t)[2])
        a, b = max(aos, best - 5), min(los, best + 5)
        while b - a > 1e-4:
            m = (a + b) / 2
            if st.look(sat, m)[3] < 0:
                a = m
            else:
                b = m
        return (a + b) / 2

    out = []
    step = 5.0
    t = q["from"]
    prev = el(t)
    aos = None
    while t < q["to"] or aos is not None:
        now = el(t + step)
        if prev < 0 <= now:
            aos = root(t, t + step)
        elif aos is not None and now < 0:
            los = root(t, t + step)
            top = peak(aos, los)
            if el(top) >= q["min_el"]:
                out.append({"aos": aos, "los": los, "max_time": top, "max_el": el(top), "tca": tca(aos, los),
                            "aos_az": st.look(sat, aos)[0], "los_az": st.look(sat, los)[0]})
            aos = None
        prev = now
        t += step
    return out


query = json.load(sys.stdin)
print(json.dumps({"states": states, "passes": passes}[query["mode"]](query)))
