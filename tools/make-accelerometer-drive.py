#!/usr/bin/env python3
"""Writes resources/accelerometer-drive.csv: a minute of a windscreen-mounted accelerometer at
50 samples a second (time in s, then x forward, y left, z up in m/s², gravity included, the
mount tilted back 0.3 rad): pulling away, a rough stretch with a pothole at 20 s (1.5 g up for
50 ms), braking, and a rear-end collision at 45 s (4 g forward for 100 ms, then a rebound).
Run by hand when the drive should change; the output is committed."""
import math
import random

G = 9.80665
RATE = 50
TILT = 0.3
random.seed(7)


def pulse(t, start, seconds, g):
    if start <= t < start + seconds:
        return g * G * math.sin(math.pi * (t - start) / seconds)
    return 0.0


def sample(t):
    forward = 0.25 * G if t < 6 else 0.0                      # pulling away
    forward -= 0.5 * G if 38 <= t < 41 else 0.0               # braking
    forward += pulse(t, 45, 0.1, 4.0) + pulse(t, 45.1, 0.15, -1.5)  # hit from behind, rebound
    left = 0.2 * G * math.sin(2 * math.pi * t / 12)           # gentle bends
    rough = 0.4 * G * math.sin(2 * math.pi * 13 * t) if 15 <= t < 25 else 0.0
    up = rough + pulse(t, 20, 0.05, 1.5) + random.gauss(0, 0.03 * G)
    x = forward * math.cos(TILT) + G * math.sin(TILT)
    z = up + G * math.cos(TILT) - forward * math.sin(TILT)
    return x, left, z


with open("resources/accelerometer-drive.csv", "w") as out:
    out.write("# time s, x y z m/s^2: a minute's drive with a pothole at 20 s and a collision at 45 s\n")
    out.write("time,x,y,z\n")
    for i in range(60 * RATE):
        t = i / RATE
        x, y, z = sample(t)
        out.write("%.2f,%.3f,%.3f,%.3f\n" % (t, x, y, z))
