#!/usr/bin/env python3
"""Writes resources/simulated-drive.nmea: five minutes of RMC fixes at 1 Hz of a town drive
(pull away, cruise, turns, a stop at lights). Run by hand when the drive should change; the
output is committed."""
import math
import sys

# (duration s, target speed m/s, turn rate deg/s)
LEGS = [(15, 14, 0), (40, 14, 0), (10, 8, 9), (50, 16, 0), (12, 0, 0), (20, 0, 0),
        (15, 12, 0), (10, 7, -9), (60, 19, 0), (8, 10, 6), (40, 13, 0), (20, 0, 0)]


def checksum(body):
    value = 0
    for char in body:
        value ^= ord(char)
    return "%02X" % value


def angle(value, degree_digits, positive, negative):
    hemisphere = positive if value >= 0 else negative
    value = abs(value)
    degrees = int(value)
    minutes = (value - degrees) * 60
    return ("%0" + str(degree_digits) + "d%07.4f") % (degrees, minutes), hemisphere


def main(path):
    lat, lon, course, speed = 48.13743, 11.57549, 90.0, 0.0
    t = 10 * 3600
    lines = []
    for duration, target, turn in LEGS:
        for _ in range(duration):
            speed += max(-3.0, min(2.0, target - speed))
            course = (course + turn) % 360
            lat += speed * math.cos(math.radians(course)) / 111320
            lon += speed * math.sin(math.radians(course)) / (111320 * math.cos(math.radians(lat)))
            la, ns = angle(lat, 2, "N", "S")
            lo, ew = angle(lon, 3, "E", "W")
            hh, mm, ss = t // 3600, t // 60 % 60, t % 60
            body = "GPRMC,%02d%02d%02d.00,A,%s,%s,%s,%s,%.1f,%.1f,131226,," % (
                hh, mm, ss, la, ns, lo, ew, speed / 0.514444, course)
            lines.append("$%s*%s" % (body, checksum(body)))
            t += 1
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


main(sys.argv[1] if len(sys.argv) > 1 else "resources/simulated-drive.nmea")
