#!/usr/bin/python3
"""Quality and speed of the burst-merge engine beside free peers.

Synthesises NV12 bursts from the photographs scikit-image installs (shifted
copies, optionally a moving patch or one that turns in place under a changing
light, Gaussian or Poisson-Gaussian noise, all seeded), merges them with the
engine (build/bin/burst_merge_tool), the plain mean, OpenCV's
fastNlMeansDenoisingMulti and ffmpeg's hqdn3d and atadenoise
(each at its best strength of a small sweep), and scores the reference
frame against its clean version: PSNR and SSIM on Y, PSNR on the chroma
plane. Writes a Markdown report and a picture.

    /usr/bin/python3 bench/burst_quality.py            # everything (about 15 minutes)
    /usr/bin/python3 bench/burst_quality.py --quick    # engine, means, alignment on the main case
    /usr/bin/python3 bench/burst_quality.py --grid     # the grid of photographs, engine and means
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

import cv2
import numpy as np
from skimage import data
from skimage.metrics import structural_similarity

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TOOL = os.path.join(ROOT, "build", "bin", "burst_merge_tool")
MARGIN = 8  # pixels cut from each side, room for shifts of up to 8 pixels


# ---------------------------------------------------------------- images

def rgb_to_nv12(rgb):
    """Full-range BT.601 YUV; chroma averaged over 2 x 2 pixels."""
    rgb = rgb.astype(np.float64)
    r, g, b = rgb[..., 0], rgb[..., 1], rgb[..., 2]
    y = 0.299 * r + 0.587 * g + 0.114 * b
    u = 128 + (b - y) * 0.564
    v = 128 + (r - y) * 0.713
    h, w = y.shape
    u = u.reshape(h // 2, 2, w // 2, 2).mean(axis=(1, 3))
    v = v.reshape(h // 2, 2, w // 2, 2).mean(axis=(1, 3))
    uv = np.empty((h // 2, w), np.float64)
    uv[:, 0::2] = u
    uv[:, 1::2] = v
    return y, uv


def photograph(name):
    image = getattr(data, name)()
    if image.ndim == 2:
        image = np.stack([image] * 3, axis=-1)
    return image[..., :3]


def shifted(image, dx, dy):
    """The image moved by (dx, dy) pixels, bicubic for fractions."""
    matrix = np.float32([[1, 0, dx], [0, 1, dy]])
    return cv2.warpAffine(image, matrix, (image.shape[1], image.shape[0]),
                          flags=cv2.INTER_CUBIC, borderMode=cv2.BORDER_REFLECT)


def crop(image):
    h, w = image.shape[:2]
    h2 = (h - 2 * MARGIN) // 2 * 2
    w2 = (w - 2 * MARGIN) // 2 * 2
    return image[MARGIN:MARGIN + h2, MARGIN:MARGIN + w2]


def clean_burst(name, frames, motion, rng, size=None, with_offsets=False):
    """Clean NV12 planes (float) of each frame, the reference index and the
    moving patch's mask (or None); with_offsets adds each frame's true
    displacement against the reference (x, y in luma pixels)."""
    image = photograph(name)
    if size is not None:
        image = cv2.resize(image, size, interpolation=cv2.INTER_CUBIC)
    reference = frames // 2
    if motion == "static":
        offsets = np.zeros((frames, 2))
    elif motion == "integer":
        offsets = rng.integers(-MARGIN, MARGIN + 1, size=(frames, 2)).astype(np.float64)
    else:  # "subpixel", "patch" (a moving object) and "turning"
        offsets = rng.uniform(-MARGIN, MARGIN, size=(frames, 2))
    if motion in ("patch", "turning"):
        offsets[:] = 0.0
    offsets -= offsets[reference]
    offsets = np.clip(offsets, -MARGIN, MARGIN)
    planes = []
    mask = None
    if motion in ("patch", "turning"):
        h, w = image.shape[:2]
        side = min(h, w) // 5
        source = photograph("coffee")
        patch = cv2.resize(source, (side, side), interpolation=cv2.INTER_AREA)
        mask = np.zeros((h, w), bool)
    for i in range(frames):
        frame = shifted(image, offsets[i, 0], offsets[i, 1])
        if motion == "patch":
            x = int(w * 0.3) + (i - reference) * side // 6
            y = int(h * 0.4) + (i - reference) * side // 10
            frame = frame.copy()
            frame[y:y + side, x:x + side] = patch
            mask[max(0, y - 4):y + side + 4, max(0, x - 4):x + side + 4] = True
        elif motion == "turning":
            # In place, turned by 1 degree per frame and lit red or blue by
            # 90 levels in turn: beyond the noise for the merge (in chroma
            # above all), the same detail for a look-alike search. Its
            # levels are pressed towards the middle, so that the light
            # changes most samples instead of clipping them.
            x, y = int(w * 0.3), int(h * 0.4)
            turn = cv2.getRotationMatrix2D((side / 2 - 0.5, side / 2 - 0.5), 1.0 * (i - reference),
                                           1.0)
            changed = cv2.warpAffine(48 + 0.625 * patch.astype(np.float64), turn, (side, side),
                                     flags=cv2.INTER_CUBIC, borderMode=cv2.BORDER_REFLECT)
            light = 0 if i == reference else 90 if (i - reference) % 2 else -90
            frame = frame.copy()
            frame[y:y + side, x:x + side] = np.clip(changed + np.array([light, 0, -light]), 0, 255)
            mask[max(0, y - 4):y + side + 4, max(0, x - 4):x + side + 4] = True
        planes.append(rgb_to_nv12(crop(frame)))
    if mask is not None:
        mask = crop(mask)
    if with_offsets:
        return planes, reference, mask, offsets
    return planes, reference, mask


def add_noise(planes, noise, rng):
    """noise: ("gauss", sigma) or ("poisson", slope, floor) on the variance."""
    noisy = []
    for y, uv in planes:
        if noise[0] == "gauss":
            sy = suv = noise[1]
        else:
            slope, floor = noise[1], noise[2]
            sy = np.sqrt(slope * y + floor)
            luma_at_chroma = y[0::2, :].repeat(1, axis=1)
            suv = np.sqrt(slope * luma_at_chroma + floor)
        yn = np.clip(np.round(y + rng.normal(size=y.shape) * sy), 0, 255).astype(np.uint8)
        uvn = np.clip(np.round(uv + rng.normal(size=uv.shape) * suv), 0, 255).astype(np.uint8)
        noisy.append((yn, uvn))
    return noisy


# ---------------------------------------------------------------- metrics

def psnr(a, b, mask=None):
    d = a.astype(np.float64) - b.astype(np.float64)
    if mask is not None:
        d = d[mask]
    mse = np.mean(d * d)
    return 10 * np.log10(255.0 ** 2 / max(mse, 1e-10))


def score(result, clean, mask):
    y, uv = result
    cy, cuv = clean
    row = {"psnrY": psnr(y, cy), "ssimY": structural_similarity(y, np.round(cy).astype(np.uint8),
                                                                data_range=255),
           "psnrUV": psnr(uv, cuv)}
    if mask is not None:
        row["inside"] = psnr(y, cy, mask)
        row["outside"] = psnr(y, cy, ~mask)
    return row


# ---------------------------------------------------------------- methods

def write_nv12(path, frame):
    with open(path, "wb") as f:
        f.write(frame[0].tobytes())
        f.write(frame[1].tobytes())


def read_nv12(path, w, h):
    raw = np.fromfile(path, np.uint8)
    return raw[:w * h].reshape(h, w), raw[w * h:].reshape(h // 2, w)


def engine(noisy, reference, workdir, extra=()):
    h, w = noisy[0][0].shape
    paths = []
    for i, frame in enumerate(noisy):
        paths.append(os.path.join(workdir, "in%02d.nv12" % i))
        write_nv12(paths[-1], frame)
    out = os.path.join(workdir, "out.nv12")
    report = subprocess.run([TOOL, "--width", str(w), "--height", str(h), "--output", out,
                             *extra, *paths], check=True, capture_output=True, text=True)
    return read_nv12(out, w, h), json.loads(report.stdout)


def moved_back(plane, dx, dy):
    """plane moved by (-dx, -dy), bicubic, and where it had a sample (no
    sample from beyond its edges)."""
    matrix = np.float32([[1, 0, -dx], [0, 1, -dy]])
    size = (plane.shape[1], plane.shape[0])
    moved = cv2.warpAffine(plane.astype(np.float32), matrix, size, flags=cv2.INTER_CUBIC,
                           borderMode=cv2.BORDER_REPLICATE)
    seen = cv2.warpAffine(np.ones(plane.shape, np.float32), matrix, size, flags=cv2.INTER_LINEAR,
                          borderMode=cv2.BORDER_CONSTANT, borderValue=0) > 0.999
    return moved, seen


def shifted_back_mean(noisy, offsets):
    """Each noisy frame moved back by its true displacement (bicubic), then
    averaged where it saw the reference's view: what a temporal merge with
    perfect alignment reaches."""
    def mean(planes):
        total = np.zeros(planes[0][0].shape, np.float64)
        count = np.zeros(planes[0][0].shape, np.float64)
        for moved, seen in planes:
            total += np.where(seen, moved, 0.0)
            count += seen
        return np.clip(np.round(total / np.maximum(count, 1)), 0, 255).astype(np.uint8)
    ys, us, vs = [], [], []
    for (y, uv), (dx, dy) in zip(noisy, offsets):
        ys.append(moved_back(y, dx, dy))
        us.append(moved_back(uv[:, 0::2], dx / 2, dy / 2))
        vs.append(moved_back(uv[:, 1::2], dx / 2, dy / 2))
    uv = np.empty(noisy[0][1].shape, np.uint8)
    uv[:, 0::2], uv[:, 1::2] = mean(us), mean(vs)
    return mean(ys), uv


def plain_mean(noisy, reference):
    y = np.mean([f[0].astype(np.float64) for f in noisy], axis=0)
    uv = np.mean([f[1].astype(np.float64) for f in noisy], axis=0)
    return np.round(y).astype(np.uint8), np.round(uv).astype(np.uint8)


def nlm_multi(noisy, reference, h):
    """OpenCV's multi-frame NLM on Y, and on U and V each as a plane of its
    own (on the interleaved plane it would compare U with V samples)."""
    window = len(noisy) if len(noisy) % 2 == 1 else len(noisy) - 1
    start = min(max(0, reference - window // 2), len(noisy) - window)
    frames = noisy[start:start + window]

    def denoise(planes):
        return cv2.fastNlMeansDenoisingMulti([np.ascontiguousarray(p) for p in planes],
                                             reference - start, window, None, h, 7, 21)
    y = denoise([f[0] for f in frames])
    uv = np.empty(noisy[reference][1].shape, np.uint8)
    uv[:, 0::2] = denoise([f[1][:, 0::2] for f in frames])
    uv[:, 1::2] = denoise([f[1][:, 1::2] for f in frames])
    return y, uv


def ffmpeg_filter(noisy, reference, workdir, chain):
    h, w = noisy[0][0].shape
    source = os.path.join(workdir, "burst.yuv")
    with open(source, "wb") as f:
        for frame in noisy:
            f.write(frame[0].tobytes())
            f.write(frame[1].tobytes())
    out = os.path.join(workdir, "filtered.yuv")
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "nv12",
                    "-s", "%dx%d" % (w, h), "-i", source, "-vf", chain, "-f", "rawvideo",
                    "-pix_fmt", "nv12", out], check=True)
    size = w * h * 3 // 2
    raw = np.fromfile(out, np.uint8)[reference * size:(reference + 1) * size]
    return raw[:w * h].reshape(h, w), raw[w * h:].reshape(h // 2, w)


def best_of(run, strengths, clean, mask):
    best = None
    for strength in strengths:
        row = score(run(strength), clean, mask)
        if best is None or row["psnrY"] > best[0]["psnrY"]:
            best = (row, strength)
    best[0]["strength"] = best[1]
    return best[0]


# ---------------------------------------------------------------- cases

def run_case(name, frames, noise, motion, seed, methods, workdir):
    rng = np.random.default_rng(seed)
    clean, reference, mask, offsets = clean_burst(name, frames, motion, rng, with_offsets=True)
    noisy = add_noise(clean, noise, rng)
    ref_clean = clean[reference]
    rows = {}
    rows["noisy reference"] = score(noisy[reference], ref_clean, mask)
    oracle = add_noise([ref_clean] * frames, noise, rng)
    rows["oracle (mean of aligned)"] = score(plain_mean(oracle, reference), ref_clean, mask)
    rows["shifted-back mean (true shifts)"] = score(shifted_back_mean(noisy, offsets), ref_clean,
                                                    mask)
    rows["plain mean"] = score(plain_mean(noisy, reference), ref_clean, mask)
    merged, report = engine(noisy, reference, workdir)
    rows["engine"] = score(merged, ref_clean, mask)
    if "peers" in methods:
        rows["OpenCV fastNlMeansDenoisingMulti"] = best_of(
            lambda h: nlm_multi(noisy, reference, h),
            [f * noise_sigma(noise) for f in (0.8, 1.0, 1.25, 1.5)], ref_clean, mask)
        rows["ffmpeg hqdn3d"] = best_of(
            lambda s: ffmpeg_filter(noisy, reference, workdir, "hqdn3d=%g:%g:%g:%g" % (s, s * 0.75, s * 1.5, s * 1.1)),
            [4, 8, 16, 32], ref_clean, mask)
        rows["ffmpeg atadenoise"] = best_of(
            lambda s: ffmpeg_filter(noisy, reference, workdir,
                                    "atadenoise=0a=%g:0b=%g:1a=%g:1b=%g:2a=%g:2b=%g:s=%d" %
                                    (s, 4 * s, s, 4 * s, s, 4 * s, frames if frames % 2 else frames + 1)),
            [0.05, 0.1, 0.2, 0.3], ref_clean, mask)
    return rows, noisy, merged, reference, clean


def noise_sigma(noise):
    return noise[1] if noise[0] == "gauss" else np.sqrt(noise[1] * 128 + noise[2])


def noise_label(noise):
    return "sigma %g" % noise[1] if noise[0] == "gauss" else "Poisson-Gaussian %g*x+%g" % noise[1:]


MOTIONS = {"static": "static", "integer": "shifted, integer", "subpixel": "shifted, sub-pixel",
           "patch": "moving patch", "turning": "turning patch"}
PATCHES = ("patch", "turning")


def main_table(workdir, quick, out, picture):
    lines = ["## astronaut, 8 frames, sigma 20 (Y PSNR / SSIM, chroma PSNR)", "",
             "| method | " + " | ".join(MOTIONS[m] for m in MOTIONS) + " | " +
             " | ".join(MOTIONS[m] + " inside / outside" for m in PATCHES) + " |",
             "|---|" + "---|" * (len(MOTIONS) + len(PATCHES))]
    results = {}
    for motion in MOTIONS:
        rows, noisy, merged, reference, clean = run_case(
            "astronaut", 8, ("gauss", 20), motion, 7, () if quick else ("peers",), workdir)
        results[motion] = rows
        if motion == "subpixel" and picture:
            tiles = [noisy[reference][0], plain_mean(noisy, reference)[0], merged[0],
                     np.round(clean[reference][0]).astype(np.uint8)]
            cv2.imwrite(picture, np.concatenate(tiles, axis=1))
    for method in results["static"]:
        cells = []
        for motion in MOTIONS:
            r = results[motion][method]
            cells.append("%.2f / %.3f / %.2f" % (r["psnrY"], r["ssimY"], r["psnrUV"]))
        for motion in PATCHES:
            p = results[motion][method]
            cells.append("%.2f / %.2f" % (p["inside"], p["outside"]))
        lines.append("| %s | %s |" % (method, " | ".join(cells)))
    out.write("\n".join(lines) + "\n\n")
    out.flush()


def grid_table(workdir, out, peers=True):
    lines = ["## Other photographs, frame counts and noise (Y PSNR; engine vs. plain mean, oracle, "
             "shifted-back mean and hqdn3d)", "",
             "| image | frames | noise | motion | noisy | oracle | plain mean | shifted-back mean "
             "| hqdn3d | engine |",
             "|---|---|---|---|---|---|---|---|---|---|"]
    seed = 100
    for name in ("astronaut", "camera", "coffee", "chelsea"):
        for frames in (2, 4, 8, 12):
            for noise in (("gauss", 10), ("gauss", 20), ("poisson", 1.0, 4.0)):
                for motion in ("static", "subpixel"):
                    if name != "astronaut" and frames not in (4, 8):
                        continue
                    seed += 1
                    rng = np.random.default_rng(seed)
                    clean, reference, mask, offsets = clean_burst(name, frames, motion, rng,
                                                                  with_offsets=True)
                    noisy = add_noise(clean, noise, rng)
                    ref = clean[reference]
                    oracle = add_noise([ref] * frames, noise, rng)
                    merged, _ = engine(noisy, reference, workdir)
                    hq = "-"
                    if peers:
                        hq = "%.2f" % best_of(
                            lambda s: ffmpeg_filter(noisy, reference, workdir, "hqdn3d=%g:%g:%g:%g" %
                                                    (s, s * 0.75, s * 1.5, s * 1.1)),
                            [4, 8, 16, 32], ref, None)["psnrY"]
                    lines.append("| %s | %d | %s | %s | %.2f | %.2f | %.2f | %.2f | %s | %.2f |" % (
                        name, frames, noise_label(noise), MOTIONS[motion],
                        score(noisy[reference], ref, None)["psnrY"],
                        score(plain_mean(oracle, reference), ref, None)["psnrY"],
                        score(plain_mean(noisy, reference), ref, None)["psnrY"],
                        score(shifted_back_mean(noisy, offsets), ref, None)["psnrY"], hq,
                        score(merged, ref, None)["psnrY"]))
    out.write("\n".join(lines) + "\n\n")
    out.flush()


def alignment_table(workdir, out):
    """How the engine's alignment does where the truth is known: the share
    of tiles it leaves exactly at (0, 0) on a still burst, and the median
    error of its tile displacements on a burst with sub-pixel shifts."""
    lines = ["## Alignment (astronaut, 8 frames, tiles of 16 x 16 luma pixels)", "",
             "| noise | still burst: tiles at (0, 0) | sub-pixel shifts: median error (px) "
             "| 90th percentile (px) |", "|---|---|---|---|"]
    for sigma in (5, 10, 20):
        cells = []
        for motion in ("static", "subpixel"):
            rng = np.random.default_rng(40 + sigma)
            clean, reference, _, offsets = clean_burst("astronaut", 8, motion, rng,
                                                       with_offsets=True)
            noisy = add_noise(clean, ("gauss", sigma), rng)
            _, report = engine(noisy, reference, workdir, ("--fields",))
            zero, total, errors = 0, 0, []
            for frame, field in enumerate(report["fields"]):
                if frame == reference:
                    continue
                tiles = np.array(field["tiles"]).reshape(-1, 2)
                total += len(tiles)
                zero += int(np.sum(np.all(tiles == 0.0, axis=1)))
                errors.extend(np.hypot(tiles[:, 0] - offsets[frame, 0],
                                       tiles[:, 1] - offsets[frame, 1]))
            if motion == "static":
                cells.append("%.1f %%" % (100.0 * zero / total))
            else:
                cells.append("%.3f | %.3f" % (np.median(errors), np.percentile(errors, 90)))
        lines.append("| sigma %d | %s |" % (sigma, " | ".join(cells)))
    out.write("\n".join(lines) + "\n\n")
    out.flush()


def speed_table(workdir, out):
    rng = np.random.default_rng(5)
    clean, reference, _ = clean_burst("astronaut", 8, "subpixel", rng, size=(4000, 3000))
    noisy = add_noise(clean, ("gauss", 20), rng)
    _, report = engine(noisy, reference, workdir, ("--repeats", "3"))
    start = time.time()
    ffmpeg_filter(noisy, reference, workdir, "tmix=frames=8")
    tmix = time.time() - start
    load = os.getloadavg()
    out.write("## Speed, 4000 x 3000, 8 frames, 2 threads\n\n"
              "| method | seconds |\n|---|---|\n"
              "| engine (best of 3) | %.2f |\n| ffmpeg tmix (plain mean, incl. file I/O) | %.2f |\n\n"
              "Load average during the run: %.2f %.2f %.2f\n\n" % (report["seconds"], tmix, *load))
    out.flush()


def main():
    global TOOL
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--quick", action="store_true",
                        help="engine, means and alignment on the main case only, on standard output")
    parser.add_argument("--grid", action="store_true",
                        help="only the grid, without hqdn3d, on standard output")
    parser.add_argument("--speed", action="store_true",
                        help="only the speed table, on standard output")
    parser.add_argument("--tool", default=TOOL, help="the burst_merge_tool to run as the engine")
    parser.add_argument("--output", default=os.path.join(ROOT, "docs", "mfnr-engine-results.md"))
    parser.add_argument("--picture", default=os.path.join(ROOT, "docs", "mfnr-engine-shifted.png"))
    args = parser.parse_args()
    TOOL = args.tool
    if not os.path.exists(TOOL):
        sys.exit("build the tool first: cmake --build --preset default --target burst_merge_tool")
    with tempfile.TemporaryDirectory() as workdir:
        if args.quick:
            main_table(workdir, True, sys.stdout, None)
            alignment_table(workdir, sys.stdout)
            return
        if args.grid:
            grid_table(workdir, sys.stdout, peers=False)
            return
        if args.speed:
            speed_table(workdir, sys.stdout)
            return
        os.makedirs(os.path.dirname(args.output), exist_ok=True)
        with open(args.output, "w") as out:
            out.write("# Burst-merge engine: measured results\n\nWritten by "
                      "`/usr/bin/python3 bench/burst_quality.py`.\n\n")
            main_table(workdir, False, out, args.picture)
            alignment_table(workdir, out)
            grid_table(workdir, out)
            speed_table(workdir, out)
        print(open(args.output).read())


if __name__ == "__main__":
    main()
