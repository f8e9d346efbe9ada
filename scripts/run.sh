#!/bin/sh
# The demo: installs what is missing, builds what it runs, and runs the five
# libraries through the host programs on data nobody here made: a noisy
# handheld burst synthesised from a photograph Debian ships, through the MFNR
# node and the replacement low-light library; the node's frame dumps of a
# capture merged again and compared; a zoom sweep through the dummy RTB
# node; EEPROM and OTP images made, decoded and checked (one with a broken
# CRC); an exposure table. Pictures land in build/demo/.
set -eu
cd "$(dirname "$0")/.."

scripts/setup.sh demo
cmake --preset default >/dev/null
cmake --build --preset default --target vek_demo

bin=build/bin
lib=build/lib
demo=build/demo
mkdir -p "$demo"
# The libraries' log lines go to files here; errors still show on the
# terminal.
logs="$demo/logs"
mkdir -p "$logs"
# The astronaut photograph, as scikit-image and imageio ship it (the same
# pixels). Without either installed, it is taken from imageio's package
# alone (3 MB, none of its dependencies).
scene=""
for candidate in /usr/lib/python3/dist-packages/skimage/data/astronaut.png \
                 /usr/lib/python3/dist-packages/imageio/resources/images/astronaut.png \
                 "$demo/scene/usr/lib/python3/dist-packages/imageio/resources/images/astronaut.png"; do
  if [ -f "$candidate" ]; then scene=$candidate; break; fi
done
if [ -z "$scene" ]; then
  mkdir -p "$demo/scene"
  if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
  (cd "$demo/scene" &&
    { apt-get download python3-imageio >/dev/null 2>&1 ||
      { $SUDO apt-get update >/dev/null && apt-get download python3-imageio >/dev/null; }; } &&
    dpkg-deb -x python3-imageio_*.deb .)
  scene="$demo/scene/usr/lib/python3/dist-packages/imageio/resources/images/astronaut.png"
fi
# vek_camera_host loads the low-light library of its own build
# (build/lib/lowlight/real) and says which library merged.

echo
echo "== MFNR node: 6 frames of a still scene, noise 12 at ISO 400"
"$bin/vek_camera_host" mfnr --scene "$scene" --frames 6 \
  --noise 12 --gain 8 --seed 1 --output "$demo/mfnr_still" --log "$logs/mfnr_still.log"

echo
echo "== MFNR node: 8 handheld frames (shifts up to 6 px), signal-dependent noise, a moving object"
"$bin/vek_camera_host" mfnr --scene "$scene" --frames 8 \
  --noise 16 --noise-model signal --shift 6 --moving-object --gain 16 --seed 7 \
  --output "$demo/mfnr_handheld" --log "$logs/mfnr_handheld.log"

echo
echo "== MFNR node's frame dumps: a capture with the dump switched on, merged again on the PC"
device="$demo/device"
rm -rf "$device" "$demo/replay"
mkdir -p "$device/data/vendor/camera" "$demo/replay"
echo "persist.vendor.camera.ferol.llls.dump=1" > "$demo/dump.prop"
"$bin/vek_camera_host" mfnr --scene "$scene" --width 480 --height 480 --frames 4 --noise 12 \
  --shift 4 --gain 16 --seed 3 --properties "$demo/dump.prop" --device-root "$device" \
  --require-merge --log "$logs/mfnr_dumped.log" >/dev/null
ls "$device/data/vendor/camera"
"$bin/vek_camera_host" replay "$device/data/vendor/camera" --width 480 --height 480 --gain 16 \
  --tolerance 0 --require-merge --output "$demo/replay" --log "$logs/replay.log"

echo
echo "== Dummy RTB node: zoom sweep 1x to 10x on wide 2.2 / main 4.7 / tele 6.9 mm"
"$bin/vek_camera_host" rtb --log "$logs/rtb.log"

eeprom_library="$lib/com.vey.eeprom.vey_gt24p64e_ov16a1q_eeprom.so"
otp_library="$lib/com.vey.eeprom.vey_kestrel_gc02m1_otp.so"
echo
echo "== OV16A1Q EEPROM: make an image from values, decode and check it"
"$bin/vek_calibration_host" make eeprom --output "$demo/ov16a1q_eeprom.bin"
"$bin/vek_calibration_host" decode --library "$eeprom_library" \
  --image "$demo/ov16a1q_eeprom.bin" --log "$logs/eeprom.log"

echo
echo "== GC02M1 OTP: make an image from values, decode and check it"
"$bin/vek_calibration_host" make otp --output "$demo/gc02m1_otp.bin"
"$bin/vek_calibration_host" decode --library "$otp_library" \
  --image "$demo/gc02m1_otp.bin" --log "$logs/otp.log"

echo
echo "== OV16A1Q EEPROM with a broken white-balance CRC: must be reported (exit status 2)"
"$bin/vek_calibration_host" make eeprom --corrupt wb --output "$demo/ov16a1q_eeprom_bad_wb.bin"
status=0
"$bin/vek_calibration_host" decode --library "$eeprom_library" \
  --image "$demo/ov16a1q_eeprom_bad_wb.bin" --log "$logs/eeprom_bad.log" || status=$?
if [ "$status" -ne 2 ]; then
  echo "the broken image was not reported as such (exit status $status)" >&2
  exit 1
fi
echo "reported as broken, exit status 2"

echo
echo "== GC02M1 exposure: gains 1x to 12x at 1000 lines, frame length 1240"
"$bin/vek_sensor_host" --library "$lib/com.oph.sensor.vey_gc02m1.so" --sweep 1 12 1 \
  --lines 1000 --frame-length 1240 --frame-length-address 0x0340 \
  --line-count-address 0x0202 --gain-address 0x00b0 --log "$logs/sensor.log"

echo
echo "Pictures (one noisy frame | merged | clean):"
echo "  $demo/mfnr_still_side_by_side.png"
echo "  $demo/mfnr_handheld_side_by_side.png"
echo "Replayed dump (phone output | PC output | difference):"
echo "  $demo/replay/frame1_side_by_side.png"
echo "Merged frames, calibration images and library logs are in $demo/."
