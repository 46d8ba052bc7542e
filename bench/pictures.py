"""The figures of bench/pictures (which see): make against PIL on a folder
of photographs.

    pictures.py VORELTA PICTURE_BENCH PHOTOS JOBS [BEFORE_VORELTA]
"""
import glob
import io
import math
import os
import subprocess
import sys
import tempfile
import time

from PIL import Image

MAX_WIDTH, MAX_HEIGHT = 1920, 1200
RUNS = 5


def fit_within(width, height):
    """make's FitWithin: the shape kept, rounded, within the box."""
    if width <= MAX_WIDTH and height <= MAX_HEIGHT:
        return width, height
    if width * MAX_HEIGHT > height * MAX_WIDTH:
        return MAX_WIDTH, max(1, (height * MAX_WIDTH * 2 + width) // (width * 2))
    return max(1, (width * MAX_HEIGHT * 2 + height) // (height * 2)), MAX_HEIGHT


def pil_prepare(path):
    """PIL's open, area-filtered resize and save at quality 90."""
    image = Image.open(path)
    scaled = image.resize(fit_within(*image.size), Image.BOX)
    out = io.BytesIO()
    scaled.save(out, "JPEG", quality=90)
    return scaled, out.getvalue()


def psnr(a, b):
    if a.size != b.size:
        return 0.0
    da, db = a.tobytes(), b.tobytes()
    # In blocks, so the sum stays quick in plain Python.
    total = 0
    step = 1 << 20
    for at in range(0, len(da), step):
        total += sum((x - y) * (x - y) for x, y in zip(da[at:at + step], db[at:at + step]))
    return 99.0 if total == 0 else 10 * math.log10(255 * 255 * len(da) / total)


def run_make(tool, photos, jobs, out, extra=()):
    """make's wall time in seconds and peak memory in MB, by /usr/bin/time."""
    timing = out + ".time"
    command = ["/usr/bin/time", "-f", "%e %M", "-o", timing, tool, "-q", "make", "-j", str(jobs),
               *extra, "-o", out, "--title", "Bench", photos]
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        print(f"{tool}: {result.stderr.strip()}")
        return None
    with open(timing) as f:
        seconds, kilobytes = f.read().split()[-2:]
    return float(seconds), int(kilobytes) / 1024


def main():
    tool, bench, folder, jobs = sys.argv[1:5]
    before = sys.argv[5] if len(sys.argv) > 5 else ""
    photos = sorted(glob.glob(os.path.join(folder, "photo*.jpg")))
    print(f"{len(photos)} photographs of 4000 x 3000, {sum(map(os.path.getsize, photos)):,} bytes "
          "(each four real 2000 x 1500 pieces, tiled, not scaled)")

    references, pil_total = [], 0
    for path in photos:
        scaled, saved = pil_prepare(path)
        references.append(scaled.convert("RGB"))
        pil_total += len(saved)
    pil_time = min(timed(pil_prepare, photos[0]) for _ in range(RUNS))

    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "Bench.exe")
        rows = []
        for label, binary in [("this", tool)] + ([("before", before)] if before else []):
            for j in (1, int(jobs)):
                measured = run_make(binary, folder, j, out)
                if measured:
                    rows.append((label, j, *measured, os.path.getsize(out)))
        installer = rows[0][4]
        # One picture with --store: its preparation, and little else, for
        # a build of vorelta that picture_bench was not built with.
        singles = []
        for label, binary in [("this", tool)] + ([("before", before)] if before else []):
            measured = min((run_make(binary, photos[0], 1, out, ["--store"]) or (0, 0)
                            for _ in range(RUNS)))
            singles.append((label, *measured))
        subprocess.run([tool, "-q", "make", "-o", out, "--title", "Bench", folder], check=True)
        extracted = os.path.join(work, "x")
        subprocess.run([tool, "-q", "extract", "-d", extracted, out], check=True)
        packed = sorted(glob.glob(os.path.join(extracted, "**", "FILE*"), recursive=True))
        ratios = [psnr(reference, Image.open(p).convert("RGB"))
                  for reference, p in zip(references, packed)]

    prepared = subprocess.run([bench, "prepare", str(RUNS), photos[0]], capture_output=True,
                              text=True, check=True).stdout.split()
    prepare_ms = float(prepared[1])

    print()
    print(f"{'target':<34} {'vorelta':>14} {'PIL':>14} {'ratio':>8}  goal")
    print(f"{'size: installer / PIL q90 sum':<34} {installer:>14,} {pil_total:>14,} "
          f"{installer / pil_total:>8.3f}  <= 1.15")
    print(f"{'fidelity: lowest PSNR, dB':<34} {min(ratios):>14.2f} {'':>14} {'':>8}  >= 34 "
          f"(mean {sum(ratios) / len(ratios):.2f}, {len(ratios)} pictures, as {prepared[3]})")
    print(f"{'speed: one picture, one thread, ms':<34} {prepare_ms:>14.1f} {pil_time * 1000:>14.1f} "
          f"{prepare_ms / (pil_time * 1000):>8.2f}  <= 1.00")
    print()
    print("make of the folder (wall time, peak RSS, installer):")
    for label, j, seconds, megabytes, size in rows:
        print(f"  {label:<7} -j {j:<3} {seconds:7.2f} s {megabytes:8.1f} MB {size:>14,} bytes")
    print("make --store -j 1 of one photograph (fastest wall time, peak RSS):")
    for label, seconds, megabytes in singles:
        print(f"  {label:<7}        {seconds:7.2f} s {megabytes:8.1f} MB")


def timed(function, *arguments):
    start = time.perf_counter()
    function(*arguments)
    return time.perf_counter() - start


if __name__ == "__main__":
    main()
