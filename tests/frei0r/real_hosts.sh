#!/usr/bin/env bash
# The frei0r plug-in in the hosts people install: ffmpeg's frei0r filter, MLT's melt and
# GStreamer's gst-launch-1.0 key the bundled sample (and a frame of an odd size), and each
# result must hold the bytes keyhost renders through the module for the same frame and
# settings. Each host hands RGBA through untouched here (PNG in, RGBA PNG out), so the bytes must
# be equal, not near. And Kdenlive's effect description must parse and name the parameters that
# melt reports for the plug-in.
#
#   real_hosts.sh TEST PLUGIN_DIR KEYHOST SAMPLE KDENLIVE_XML
#
# TEST is one of ffmpeg, ffmpeg-odd-size, melt, melt-strips, melt-frame-threads, gstreamer,
# kdenlive. Every host run has a time limit: melt may not exit on its own.
set -euo pipefail

test_name=$1 plugin_dir=$2 keyhost=$3 sample=$4 kdenlive_xml=$5
work=$(mktemp -d "${TMPDIR:-/tmp}/chromakey-frei0r.XXXXXX")
trap 'rm -rf "$work"' EXIT
# FREI0R_PATH replaces the hosts' own folders: only the plug-in under test is found.
export FREI0R_PATH=$plugin_dir
# GStreamer's registry of its own, so that a registry of another run never stands in.
export GST_REGISTRY=$work/gstreamer-registry.bin
limit=60

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# One row per case: name | colour RRGGBB | Similarity | Blend | Threshold | Cutoff (the module's
# 0..100) | Smoothing none, low or high | Mask Only 0 or 1.
cases=(
  "the demo's key|44B05A|22|36|0|0|none|0"
  "0.29 is the slider's 29, with High smoothing|44B05A|29|57|0|0|high|0"
  "a rising luma ramp, Low smoothing|44B05A|40|20|55|40|low|0"
  "the matte with High smoothing|44B05A|22|36|0|0|high|1"
)

# The plug-in's value for a slider value 0..100: 29 is 0.29.
unit() { awk -v v="$1" 'BEGIN { printf "%.6g", v / 100 }'; }
# A colour component 0..255 from hex, as a fraction, for GStreamer's color-r/-g/-b.
component() { awk -v v="$((16#$1))" 'BEGIN { printf "%.6f", v / 255 }'; }
smoothing_value() { case $1 in none) echo 0 ;; low) echo 0.5 ;; high) echo 1 ;; esac; }

# The frame as raw RGBA bytes, for comparing.
raw() { timeout "$limit" ffmpeg -nostdin -v error -i "$1" -f rawvideo -pix_fmt rgba -y "$2"; }

# keyhost's render of the case's settings, through the module.
keyhost_render() {
  local in=$1 out=$2 colour=$3 sim=$4 blend=$5 thr=$6 cut=$7 smooth=$8 mask=$9
  # -y: every case renders into the same file.
  local args=(render -y --in "$in" --out "$out" --color "$colour" --similarity "$sim"
              --blend "$blend" --threshold "$thr" --cutoff "$cut" --smoothing "$smooth")
  [ "$mask" = 1 ] && args+=(--mask-only)
  "$keyhost" "${args[@]}"
}

# Fails naming the first pixel where the host's output differs from keyhost's.
same_pixels() {
  local what=$1 want_png=$2 got_png=$3 width=$4
  [ -s "$got_png" ] || fail "$what: the host wrote no frame"
  raw "$want_png" "$work/want.rgba"
  raw "$got_png" "$work/got.rgba"
  local wsize gsize
  wsize=$(stat -c %s "$work/want.rgba") gsize=$(stat -c %s "$work/got.rgba")
  [ "$wsize" = "$gsize" ] || fail "$what: $gsize bytes of pixels, keyhost's frame has $wsize"
  local first
  if ! first=$(cmp "$work/want.rgba" "$work/got.rgba" 2>&1); then
    local byte pixel
    byte=$(sed -n 's/.*byte \([0-9]*\).*/\1/p' <<<"$first")
    pixel=$(((byte - 1) / 4))
    fail "$what: pixel ($((pixel % width)), $((pixel / width))) differs from keyhost's ($first)"
  fi
  echo "ok: $what"
}

# A profile of the frame's own size, so that MLT neither scales nor pads it.
melt_profile() {
  cat >"$work/profile" <<EOF
description=$1x$2
frame_rate_num=25
frame_rate_den=1
width=$1
height=$2
progressive=1
sample_aspect_num=1
sample_aspect_den=1
display_aspect_num=$1
display_aspect_den=$2
colorspace=709
EOF
}

size_of() { timeout "$limit" ffprobe -v error -select_streams v:0 -show_entries stream=width,height \
  -of csv=p=0:s=x "$1"; }

# The sample scaled to 101 x 51, work/101x51.png.
odd_frame() {
  timeout "$limit" ffmpeg -nostdin -v error -i "$sample" -vf scale=101:51:flags=neighbor \
    -frames:v 1 -y "$work/101x51.png"
}

# Runs one host on every case: $1 the host's function, the remaining words passed on.
each_case() {
  local host=$1 in=$2
  shift 2
  local size width
  size=$(size_of "$in")
  width=${size%x*}
  local row name colour sim blend thr cut smooth mask
  for row in "${cases[@]}"; do
    IFS='|' read -r name colour sim blend thr cut smooth mask <<<"$row"
    keyhost_render "$in" "$work/want.png" "$colour" "$sim" "$blend" "$thr" "$cut" "$smooth" "$mask"
    rm -f "$work"/got*.png
    "$host" "$in" "$work/got.png" "$size" "$colour" "$(unit "$sim")" "$(unit "$blend")" \
      "$(unit "$thr")" "$(unit "$cut")" "$(smoothing_value "$smooth")" "$mask" "$@"
    same_pixels "$host_name, $name" "$work/want.png" "$work/got.png" "$width"
  done
}

# ffmpeg takes the values in the plug-in's order, '|' apart; booleans as y or n. ffmpeg 5.1 does
# not take a path to the plug-in, only its name on FREI0R_PATH. ffmpeg_before and ffmpeg_after
# are filters around the plug-in's.
ffmpeg_before="" ffmpeg_after=""
run_ffmpeg() {
  local in=$1 out=$2 _size=$3 colour=$4 sim=$5 blend=$6 thr=$7 cut=$8 smooth=$9 mask=${10}
  local yn=n
  [ "$mask" = 1 ] && yn=y
  timeout "$limit" ffmpeg -nostdin -v error -threads 1 -i "$in" \
    -vf "${ffmpeg_before}frei0r=chroma_key:0x$colour|$sim|$blend|$thr|$cut|$smooth|$yn$ffmpeg_after" \
    -pix_fmt rgba -frames:v 1 -y "$out" || fail "$host_name: ffmpeg failed"
}

# melt takes the values by the parameters' names. Its avformat consumer writes PNG data only with
# vcodec=png, and RGBA with pix_fmt=rgba; a sequence pattern names the one frame.
run_melt() {
  local in=$1 out=$2 size=$3 colour=$4 sim=$5 blend=$6 thr=$7 cut=$8 smooth=$9 mask=${10}
  shift 10
  local filter_extra=() consumer_extra=()
  local word
  for word in "$@"; do
    case $word in
      filter:*) filter_extra+=("${word#filter:}") ;;
      consumer:*) consumer_extra+=("${word#consumer:}") ;;
    esac
  done
  # melt's consumers drop a frame that comes late (real_time=1, the default) and then write
  # nothing for it on a loaded machine; real_time=-1 renders every frame on one thread.
  [[ " ${consumer_extra[*]-} " == *" real_time="* ]] || consumer_extra+=(real_time=-1)
  melt_profile "${size%x*}" "${size#*x}"
  timeout "$limit" melt -profile "$work/profile" "avformat:$in" out=0 \
    -filter frei0r.chroma_key "Color=0x${colour}ff" "Similarity=$sim" "Blend=$blend" \
    "Threshold=$thr" "Cutoff=$cut" "Smoothing=$smooth" "Mask Only=$mask" \
    ${filter_extra[@]+"${filter_extra[@]}"} \
    -consumer "avformat:$work/got%d.png" vcodec=png pix_fmt=rgba \
    ${consumer_extra[@]+"${consumer_extra[@]}"} </dev/null >"$work/melt.log" 2>&1 ||
    fail "$host_name: melt failed or did not finish: $(tail -3 "$work/melt.log")"
  [ -f "$work/got1.png" ] || fail "$host_name: melt wrote no frame: $(tail -3 "$work/melt.log")"
  mv "$work/got1.png" "$out"
}

# GStreamer takes the values as element properties: the names in lower case with '-' for ' ',
# the colour as three fractions, booleans as true or false.
run_gstreamer() {
  local in=$1 out=$2 _size=$3 colour=$4 sim=$5 blend=$6 thr=$7 cut=$8 smooth=$9 mask=${10}
  local tf=false
  [ "$mask" = 1 ] && tf=true
  timeout "$limit" gst-launch-1.0 -q filesrc location="$in" ! pngdec ! videoconvert ! \
    video/x-raw,format=RGBA ! frei0r-filter-chroma-key \
    color-r="$(component "${colour:0:2}")" color-g="$(component "${colour:2:2}")" \
    color-b="$(component "${colour:4:2}")" similarity="$sim" blend="$blend" threshold="$thr" \
    cutoff="$cut" smoothing="$smooth" mask-only="$tf" ! pngenc ! filesink location="$out" \
    </dev/null || fail "$host_name: gst-launch-1.0 failed or did not finish"
}

# The description's parameters, in order, against melt's: the same names, and Kdenlive's range
# (min and max over factor) the plug-in's 0..1.
check_kdenlive() {
  xmllint --noout "$kdenlive_xml" || fail "$kdenlive_xml does not parse"
  local described reported
  described=$(xmllint --xpath '//effect/parameter/@name' "$kdenlive_xml" |
    sed -n 's/^ *name="\(.*\)"$/\1/p')
  timeout "$limit" melt -query filter=frei0r.chroma_key </dev/null >"$work/query.yml" 2>/dev/null ||
    fail "melt -query filter=frei0r.chroma_key failed"
  reported=$(sed -n 's/^    title: //p' "$work/query.yml")
  [ -n "$reported" ] || fail "melt reports no parameters for frei0r.chroma_key"
  [ "$described" = "$reported" ] ||
    fail "Kdenlive's names ($(tr '\n' ',' <<<"$described")) are not melt's ($(tr '\n' ',' <<<"$reported"))"
  local tag
  tag=$(xmllint --xpath 'string(//effect/@tag)' "$kdenlive_xml")
  [ "$tag" = "frei0r.chroma_key" ] || fail "the description is for $tag, not frei0r.chroma_key"
  local n ranges
  n=$(xmllint --xpath 'count(//effect/parameter[@factor])' "$kdenlive_xml")
  [ "$n" = 4 ] || fail "$n ranged parameters, not the four sliders"
  ranges=$(xmllint --xpath '//effect/parameter[@factor]' "$kdenlive_xml" |
    sed -n 's/.*min="\([^"]*\)" max="\([^"]*\)" factor="\([^"]*\)".*/\1 \2 \3/p' |
    awk '{ print $1 / $3, $2 / $3 }' | sort -u)
  [ "$ranges" = "0 1" ] || fail "the sliders' ranges over their factors are $ranges, not 0 1"
  echo "ok: the Kdenlive description parses and names melt's $(wc -l <<<"$reported") parameters"
}

# A program the test runs, or a failure naming the Debian package that has it.
need() {
  command -v "$1" >/dev/null || fail "$1 is not installed (Debian package $2; scripts/test installs it)"
}
need ffmpeg ffmpeg
need ffprobe ffmpeg
case $test_name in
  melt* | kdenlive) need melt melt ;;&
  gstreamer) need gst-launch-1.0 gstreamer1.0-tools ;;
  kdenlive) need xmllint libxml2-utils ;;
esac

case $test_name in
  ffmpeg)
    host_name=ffmpeg
    each_case run_ffmpeg "$sample" ;;
  ffmpeg-odd-size)
    # 51 rows: frei0r's multiple of 8 is not needed. ffmpeg 5.1 lays a frame's rows out a
    # multiple of 64 bytes apart, which frei0r cannot describe: a width of 16 pixels or a multiple
    # of it is handed over as frei0r's packed rows, 101 pixels (rows 448 bytes apart) is not, and
    # is padded to 112 first, the padding repeating the edge column, as the engine repeats it.
    host_name="ffmpeg at 112 x 51"
    timeout "$limit" ffmpeg -nostdin -v error -i "$sample" -vf scale=112:51:flags=neighbor \
      -frames:v 1 -y "$work/112x51.png"
    each_case run_ffmpeg "$work/112x51.png"
    host_name="ffmpeg at 101 x 51, padded to 112"
    odd_frame
    ffmpeg_before="format=rgba,pad=112:ih,fillborders=right=11:mode=smear,"
    ffmpeg_after=",crop=101:51:0:0"
    each_case run_ffmpeg "$work/101x51.png" ;;
  melt)
    host_name=melt
    each_case run_melt "$sample"
    host_name="melt at 101 x 51"
    odd_frame
    each_case run_melt "$work/101x51.png" ;;
  melt-strips)
    # threads=0: one instance called on horizontal strips from many threads at once. Without
    # smoothing each strip's bytes are the whole frame's.
    host_name="melt threads=0"
    cases=("the demo's key on strips|44B05A|22|36|0|0|none|0"
           "the matte on strips|44B05A|22|36|0|0|none|1")
    each_case run_melt "$sample" filter:threads=0 ;;
  melt-frame-threads)
    # real_time=-2: two render threads, one instance each, whole frames; smoothing is exact.
    host_name="melt real_time=-2"
    each_case run_melt "$sample" consumer:real_time=-2 ;;
  gstreamer)
    host_name=gst-launch-1.0
    each_case run_gstreamer "$sample"
    host_name="gst-launch-1.0 at 101 x 51"
    odd_frame
    each_case run_gstreamer "$work/101x51.png" ;;
  kdenlive)
    check_kdenlive ;;
  *)
    echo "usage: real_hosts.sh TEST PLUGIN_DIR KEYHOST SAMPLE KDENLIVE_XML" >&2
    exit 2 ;;
esac
