#!/usr/bin/env python3
"""Writes a small, realistic night of FITS frames for the demo: several targets shot with two
rigs, light frames next to flats and darks, and a NINA sidecar folder for one target.

    make_demo_frames.py OUT
"""
import datetime as dt
import json
import os
import random
import sys

RIGS = {
    "esprit": dict(TELESCOP="Esprit 100ED", INSTRUME="ZWO ASI2600MM Pro", FOCALLEN=550.0, XPIXSZ=3.76,
                   NAXIS1=6248, NAXIS2=4176, GAIN=100, OFFSET=50),
    "redcat": dict(TELESCOP="RedCat 51", INSTRUME="ZWO ASI585MC Pro", FOCALLEN=250.0, XPIXSZ=2.9,
                   NAXIS1=3840, NAXIS2=2160, GAIN=252, OFFSET=8),
}
SITE = dict(SITELAT=48.1372, SITELONG=11.5756, SITEELEV=520.0)


def card(key, value):
    if isinstance(value, bool):
        text = "T" if value else "F"
    elif isinstance(value, str):
        text = "'" + value.replace("'", "''") + "'"
    elif isinstance(value, float):
        text = repr(value)
    else:
        text = str(value)
    return (key.ljust(8) + "= " + text.rjust(20) if not isinstance(value, str) else key.ljust(8) + "= " + text).ljust(80)[:80]


def write_frame(path, cards, rng):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    header = "".join(card(k, v) for k, v in cards) + "END".ljust(80)
    header += " " * (-len(header) % 2880)
    data = bytes(rng.getrandbits(8) for _ in range(8192))  # the start of the pixels; the rest is left out
    with open(path, "wb") as f:
        f.write(header.encode("latin-1"))
        f.write(data)


def session(out, folder, rig, obj, kind, count, start, exposure, rng, filt="L"):
    frames = []
    for i in range(count):
        t = start + dt.timedelta(seconds=i * (exposure + 4))
        stamp = t.strftime("%Y-%m-%dT%H:%M:%S.%f")[:-3]
        name = f"{obj.replace(' ', '')}_{t.strftime('%Y-%m-%d_%H-%M-%S')}_{filt}_{exposure:.2f}s_{i + 1:04d}.fits"
        path = os.path.join(out, folder, name)
        cards = [("SIMPLE", True), ("BITPIX", 16), ("NAXIS", 2), ("NAXIS1", RIGS[rig]["NAXIS1"]),
                 ("NAXIS2", RIGS[rig]["NAXIS2"]), ("BZERO", 32768), ("IMAGETYP", kind), ("EXPTIME", float(exposure)),
                 ("DATE-OBS", stamp), ("XBINNING", 1), ("YBINNING", 1), ("FILTER", filt),
                 ("CCD-TEMP", -10.1), ("SET-TEMP", -10.0), ("RA", 10.6847), ("DEC", 41.269)]
        cards += [(k, v) for k, v in RIGS[rig].items() if k not in ("NAXIS1", "NAXIS2")]
        cards += list(SITE.items())
        if kind == "LIGHT":
            cards.append(("OBJECT", obj))
        write_frame(path, cards, rng)
        frames.append((path, stamp))
    return frames


def main():
    out = sys.argv[1]
    rng = random.Random(7)
    night = dt.datetime(2024, 10, 1, 20, 30, 0)
    m31 = session(out, "esprit/M31/LIGHT", "esprit", "M31", "LIGHT", 8, night, 180, rng)
    session(out, "esprit/ngc7000/LIGHT", "esprit", "ngc7000", "LIGHT", 6, night + dt.timedelta(hours=1), 300, rng, "Ha")
    session(out, "esprit/M31/FLAT", "esprit", "M31", "FLAT", 5, night + dt.timedelta(hours=3), 1, rng)
    session(out, "redcat/Heart Nebula/LIGHT", "redcat", "IC 1805", "LIGHT", 6, night + dt.timedelta(hours=2), 120, rng)
    session(out, "redcat/DARK", "redcat", "", "DARK", 5, night + dt.timedelta(hours=4), 120, rng)

    nina = os.path.join(out, "nina")
    os.makedirs(nina, exist_ok=True)
    images, weather = [], []
    for i, (path, stamp) in enumerate(m31):
        images.append(dict(ExposureNumber=i + 1, FilePath="C:\\Astro\\M31\\" + os.path.basename(path),
                           ExposureStart=stamp, HFR=round(2.1 + rng.random() * 0.4, 3), HFRStDev=0.4,
                           DetectedStars=1200 + rng.randrange(200), FWHM=3.4 + rng.random() * 0.3,
                           Eccentricity=0.42, GuidingRMSArcSec=0.61, FocuserPosition=10234, FocuserTemp=7.5,
                           PierSide="East", Airmass=1.08))
        weather.append(dict(ExposureNumber=i + 1, ExposureStart=stamp, Temperature=7.2, DewPoint=3.1,
                            Humidity=71, Pressure=1009.5, WindSpeed=1.5, CloudCover=0, SkyQuality=21.2))
    with open(os.path.join(nina, "ImageMetaData.json"), "w") as f:
        json.dump(images, f, indent=1)
    with open(os.path.join(nina, "WeatherData.json"), "w") as f:
        json.dump(weather, f, indent=1)


if __name__ == "__main__":
    main()
