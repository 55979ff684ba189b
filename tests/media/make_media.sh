#!/bin/sh
# Makes the small media files the tests read, into the folder given as $1. Files already there
# are kept, so the media are made once per build tree.
set -eu
out=$1
mkdir -p "$out"
make_one() {
    name=$1
    shift
    [ -s "$out/$name" ] && return 0
    ffmpeg -nostdin -hide_banner -loglevel error -y "$@" "$out/$name.part"
    mv "$out/$name.part" "$out/$name"
}
# 3 s of 320x240 video at 25 fps with a 440 Hz tone: MPEG-4 Part 2 and MP2 in AVI.
make_one sample.avi -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440 \
    -t 3 -c:v mpeg4 -q:v 5 -c:a mp2 -b:a 128k -f avi
# 2 s of stereo 44.1 kHz PCM.
make_one tone.wav -f lavfi -i sine=frequency=1000:sample_rate=44100 -t 2 -ac 2 -c:a pcm_s16le \
    -f wav
# 3 s of video whose time stamps start at 1.4 s.
make_one late.mkv -f lavfi -i testsrc=size=160x120:rate=25 -t 3 -c:v mpeg4 -output_ts_offset 1.4 \
    -f matroska
# 60 s and 90 s inputs, tiny: 64x48 at 2 fps.
make_one long60.mkv -f lavfi -i testsrc=size=64x48:rate=2 -t 60 -c:v mpeg4 -f matroska
make_one long90.mkv -f lavfi -i testsrc=size=64x48:rate=2 -t 90 -c:v mpeg4 -f matroska
# 1 s of 64x64 black with a white top-left quadrant, lossless (FFV1 in AVI).
make_one quadrant.avi -f lavfi -i color=black:s=64x64:r=25 \
    -vf drawbox=x=0:y=0:w=32:h=32:color=white:t=fill -t 1 -c:v ffv1 -pix_fmt yuv420p -f avi
# 2 s of Motion JPEG (tests damage one picture of a copy of it).
make_one mjpeg.avi -f lavfi -i testsrc=size=160x120:rate=25 -t 2 -c:v mjpeg -f avi
# Probe samples: a stereo MP3; an MP4 with title/artist and a language tag; a file whose
# audio is stream 0 and video stream 1; an MPEG-TS with two programs.
make_one stereo.mp3 -f lavfi -i sine=frequency=440:sample_rate=44100 -t 2 -ac 2 \
    -c:a libmp3lame -b:a 128k -f mp3
make_one tagged.mp4 -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine -t 1 \
    -c:v mpeg4 -c:a aac -metadata title=Demo -metadata artist=Someone \
    -metadata:s:a:0 language=eng -f mp4
make_one audiofirst.mkv -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine -t 1 \
    -map 1:a -map 0:v -c:v mpeg4 -c:a mp2 -f matroska
make_one programs.ts -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine -t 1 \
    -map 0:v -map 1:a -c:v mpeg2video -c:a mp2 \
    -program program_num=1:title=One:st=0 -program program_num=2:title=Two:st=1 -f mpegts
# 1 s of 320x240 video at 25 fps with stereo 44.1 kHz audio: the source of the preset tests.
make_one clip.avi -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi \
    -i sine=frequency=440:sample_rate=44100 -t 1 -ac 2 -c:v mpeg4 -q:v 4 -c:a pcm_s16le -f avi
# 40 s of 320x240 video with sound: long enough to pause and stop a conversion.
make_one slow.avi -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi \
    -i sine=frequency=440:sample_rate=44100 -t 40 -ac 2 -c:v mpeg4 -q:v 5 -c:a mp2 -f avi
