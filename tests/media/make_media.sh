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

# Awkward sources of the kind users own (2–3 s, small pictures): many channels, odd rates and
# sample formats, long GOPs with B-frames, variable frame rate, odd and anamorphic sizes,
# interlacing, mid-stream changes, subtitles, cover art, damage.
V="-f lavfi -i testsrc=size=160x120:rate=25"
make_one aac51.mp4 $V -f lavfi -i sine=frequency=440:sample_rate=48000 -t 3 \
    -af "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0" -c:v libx264 -c:a aac -f mp4
make_one ac351.mkv $V -f lavfi -i sine=frequency=440:sample_rate=48000 -t 3 \
    -af "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0" -c:v mpeg4 -c:a ac3 -f matroska
make_one flac51.mkv $V -f lavfi -i sine=frequency=440:sample_rate=44100 -t 3 \
    -af "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0" -c:v mpeg4 -c:a flac -f matroska
make_one aac71.m4a -f lavfi -i sine=frequency=440:sample_rate=48000 -t 3 \
    -af "pan=7.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0|c6=c0|c7=c0" -c:a aac -f mp4
make_one mono22k.wav -f lavfi -i sine=frequency=440:sample_rate=22050 -t 3 -ac 1 -f wav
make_one u8.wav -f lavfi -i sine=frequency=440:sample_rate=11025 -t 3 -ac 1 -c:a pcm_u8 -f wav
make_one vp8.webm $V -f lavfi -i sine=frequency=440:sample_rate=22050 -t 3 -ac 1 \
    -c:v libvpx -b:v 200k -c:a libvorbis -f webm
make_one mpeg4aac51.mkv $V -f lavfi -i sine=frequency=440:sample_rate=48000 -t 3 \
    -af "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0" -c:v mpeg4 -c:a aac -f matroska
make_one hevc10.mkv $V -f lavfi -i sine=frequency=440:sample_rate=48000 -t 3 -ac 2 \
    -c:v libx265 -pix_fmt yuv420p10le -x265-params log-level=error -c:a aac -f matroska
# Variable frame rate as phones write it: every 7th picture missing, stamps kept.
make_one vfr.mp4 -f lavfi -i testsrc=size=160x120:rate=30 -f lavfi \
    -i sine=frequency=440:sample_rate=48000 -t 3 -ac 2 -vf "select='not(eq(mod(n\,7)\,3))'" \
    -fps_mode vfr -c:v libx264 -c:a aac -f mp4
make_one odd.mkv -f lavfi -i testsrc=size=321x241:rate=25 -f lavfi -i sine -t 3 -ac 2 \
    -c:v ffv1 -c:a pcm_s16le -f matroska
make_one anamorphic.mp4 $V -f lavfi -i sine -t 3 -ac 2 -vf setsar=16/11 -c:v libx264 -c:a aac \
    -f mp4
make_one interlaced.mpg -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine -t 3 -ac 2 \
    -c:v mpeg2video -flags +ildct+ilme -top 1 -c:a mp2 -f mpeg
make_one covered.mp3 -f lavfi -i sine=frequency=440:sample_rate=44100 -f lavfi \
    -i color=red:s=64x64 -t 3 -ac 2 -frames:v 1 -map 0:a -map 1:v -c:a libmp3lame -c:v png \
    -disposition:v attached_pic -id3v2_version 3 -f mp3
# Mid-stream changes in a transport stream: the audio goes from 5.1 to stereo, the pictures
# from 160x120 to 96x64 (two parts joined, the second's stamps following the first's; the
# first part is longer than what a probe reads).
if [ ! -s "$out/changes.ts" ]; then
    ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=25 \
        -f lavfi -i sine=frequency=440:sample_rate=48000 -t 6 \
        -af "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0" -c:v mpeg2video -c:a ac3 \
        -f mpegts "$out/changes1.ts.part"
    ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc=size=96x64:rate=25 \
        -f lavfi -i sine=frequency=880:sample_rate=48000 -t 2 -ac 2 -c:v mpeg2video -c:a ac3 \
        -output_ts_offset 6 -f mpegts "$out/changes2.ts.part"
    cat "$out/changes1.ts.part" "$out/changes2.ts.part" >"$out/changes.ts.part"
    rm -f "$out/changes1.ts.part" "$out/changes2.ts.part"
    mv "$out/changes.ts.part" "$out/changes.ts"
fi
# Text subtitles (SubRip in Matroska).
if [ ! -s "$out/subtitled.mkv" ]; then
    printf '1\n00:00:00,500 --> 00:00:01,500\nHello\n\n2\n00:00:02,000 --> 00:00:02,800\nWorld\n' \
        >"$out/subtitles.srt"
    ffmpeg -nostdin -hide_banner -loglevel error -y $V -f lavfi -i sine -i "$out/subtitles.srt" \
        -t 3 -ac 2 -map 0 -map 1 -map 2 -c:v mpeg4 -c:a aac -c:s srt -f matroska \
        "$out/subtitled.mkv.part"
    mv "$out/subtitled.mkv.part" "$out/subtitled.mkv"
fi
# Long GOP: 20 s, one key frame every 10 s, B-frames; a white flash and a beep at x.5 s of
# every second (clip tests measure where they land).
make_one flashbeep.mp4 -f lavfi \
    -i "color=black:s=160x120:r=25,geq=lum='if(between(mod(T\,1)\,0.5\,0.54)\,235\,16)':cb=128:cr=128" \
    -f lavfi -i "aevalsrc='if(between(mod(t\,1)\,0.5\,0.56)\,sin(2*PI*1000*t)\,0)':s=44100" \
    -t 20 -ac 2 -c:v libx264 -g 250 -keyint_min 250 -sc_threshold 0 -bf 3 -c:a aac -f mp4
# A Matroska file cut off at 60 % of its length.
if [ ! -s "$out/truncated.mkv" ]; then
    ffmpeg -nostdin -hide_banner -loglevel error -y $V -f lavfi -i sine -t 3 -ac 2 -c:v mpeg4 \
        -c:a mp2 -f matroska "$out/whole.mkv.part"
    size=$(wc -c <"$out/whole.mkv.part")
    head -c $((size * 6 / 10)) "$out/whole.mkv.part" >"$out/truncated.mkv.part"
    rm -f "$out/whole.mkv.part"
    mv "$out/truncated.mkv.part" "$out/truncated.mkv"
fi
# Loudness sources, 8 s of stereo 48 kHz pink noise: a quiet one near -35 LUFS and a loud one
# near -8 LUFS.
make_one quiet.flac -f lavfi -i anoisesrc=c=pink:a=0.094:d=8:r=48000:seed=7 -ac 2 -c:a flac \
    -f flac
make_one loud.flac -f lavfi -i anoisesrc=c=pink:a=0.9:d=8:r=48000:seed=7 \
    -af volume=11dB,alimiter=limit=0.98 -ac 2 -c:a flac -f flac
# 3 s of 320x240 noise at 25 fps with a tone: pictures no encoder can squeeze below its rate.
make_one noisy.mkv -f lavfi -i testsrc2=size=320x240:rate=25,noise=alls=12:allf=t+u \
    -f lavfi -i sine=frequency=440:sample_rate=44100 -t 3 -c:v mpeg4 -q:v 3 -c:a flac \
    -f matroska
# 10 s of 640x360 H.264 with moving noise and AAC sound: a source whose pictures take the bits
# a target size gives them.
make_one busy.mp4 -f lavfi -i testsrc2=size=640x360:rate=25,noise=alls=12:allf=t \
    -f lavfi -i sine=frequency=440:sample_rate=48000 -t 10 -ac 2 -c:v libx264 -preset ultrafast \
    -crf 26 -g 250 -c:a aac -f mp4

# Time lines. Pictures at 1, 5 and 12 fps, the last one lasting its frame (the first two without
# sound).
make_one rate1.avi -f lavfi -i testsrc=size=96x64:rate=1 -t 5 -c:v mpeg4 -f avi
make_one rate5.avi -f lavfi -i testsrc=size=96x64:rate=5 -t 2 -c:v mpeg4 -f avi
make_one rate12.mkv -f lavfi -i testsrc=size=96x64:rate=12 -f lavfi \
    -i sine=frequency=440:sample_rate=44100 -t 3 -c:v mpeg4 -c:a flac -f matroska
# Variable frame rate in QuickTime: 26 pictures 0.08 s apart, the last one held 3 s (5 s in all).
if [ ! -s "$out/held.mov" ]; then
    ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc=size=96x64:rate=12.5 \
        -frames:v 26 -c:v mjpeg -f matroska "$out/held.mkv.part"
    ffmpeg -nostdin -hide_banner -loglevel error -y -i "$out/held.mkv.part" -c copy \
        -bsf:v "setts=duration='if(eq(N\,25)\,3/TB\,DURATION)'" -video_track_timescale 1000 \
        -f mov "$out/held.mov.part"
    rm -f "$out/held.mkv.part"
    mv "$out/held.mov.part" "$out/held.mov"
fi
# WMV whose sound packets from 3 s to 4.1 s are missing (6.5 s of pictures).
if [ ! -s "$out/soundgap.wmv" ]; then
    ffmpeg -nostdin -hide_banner -loglevel error -y $V -f lavfi \
        -i sine=frequency=440:sample_rate=44100 -t 6.5 -c:v wmv2 -c:a wmav2 -f asf \
        "$out/soundgap.whole.part"
    ffmpeg -nostdin -hide_banner -loglevel error -y -i "$out/soundgap.whole.part" -map 0 -c copy \
        -bsf:a "noise=drop='between(pts*tb\,3\,4.1)'" -f asf "$out/soundgap.wmv.part"
    rm -f "$out/soundgap.whole.part"
    mv "$out/soundgap.wmv.part" "$out/soundgap.wmv"
fi
# A container longer than its pictures and sound: 2 s of them, and a subtitle until 6 s.
if [ ! -s "$out/longtail.mkv" ]; then
    printf '1\n00:00:05,000 --> 00:00:06,000\nThe end\n\n' >"$out/longtail.srt"
    ffmpeg -nostdin -hide_banner -loglevel error -y -t 2 $V -t 2 -f lavfi \
        -i sine=sample_rate=44100 -i "$out/longtail.srt" -map 0 -map 1 -map 2 -c:v mpeg4 \
        -c:a flac -c:s srt \
        -f matroska "$out/longtail.mkv.part"
    rm -f "$out/longtail.srt"
    mv "$out/longtail.mkv.part" "$out/longtail.mkv"
fi
# Dropouts: 8 s of a white flash and a beep at x.5 s of every second in MPEG-TS, whole, with
# 1 s of its sound packets removed, and with one 24 ms packet removed.
if [ ! -s "$out/dropout1s.ts" ] || [ ! -s "$out/dropout24ms.ts" ] || [ ! -s "$out/beeps.ts" ]; then
    ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi \
        -i "color=black:s=96x64:r=25,geq=lum='if(between(mod(T\,1)\,0.5\,0.54)\,235\,16)':cb=128:cr=128" \
        -f lavfi -i "aevalsrc='if(between(mod(t\,1)\,0.5\,0.56)\,sin(2*PI*1000*t)\,0)':s=48000" \
        -t 8 -c:v mpeg2video -q:v 5 -c:a mp2 -f mpegts "$out/beeps.ts.part"
    ffmpeg -nostdin -hide_banner -loglevel error -y -i "$out/beeps.ts.part" -map 0 -c copy \
        -bsf:a "noise=drop='between(pts*tb\,4\,5)'" -f mpegts "$out/dropout1s.ts.part"
    ffmpeg -nostdin -hide_banner -loglevel error -y -i "$out/beeps.ts.part" -map 0 -c copy \
        -bsf:a "noise=drop='eq(n\,150)'" -f mpegts "$out/dropout24ms.ts.part"
    mv "$out/dropout1s.ts.part" "$out/dropout1s.ts"
    mv "$out/dropout24ms.ts.part" "$out/dropout24ms.ts"
    mv "$out/beeps.ts.part" "$out/beeps.ts"
fi
# Tags and a cover: AAC with title, artist, album and a PNG cover picture.
make_one tagged.m4a -f lavfi -i sine=frequency=440:sample_rate=44100 -f lavfi \
    -i color=red:s=64x64 -t 2 -frames:v 1 -map 0:a -map 1:v -c:a aac -c:v png \
    -disposition:v attached_pic -metadata title=Tune -metadata artist=Player \
    -metadata album=Record -f mp4
# A film with a title, a creation time and a place (ISO 6709), as phones write them.
make_one placed.mp4 -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine -t 1 \
    -c:v libx264 -preset ultrafast -c:a aac -metadata title=Outing \
    -metadata creation_time=2021-05-06T07:08:09.000000Z -metadata location=+48.8584+002.2945/ \
    -f mp4
# 640x360 grey pictures with a white square in the top-left corner, stored as they were
# filmed and shown turned by their display matrix (90, 180 and 270 degrees).
make_one upright.mp4 -f lavfi -i color=gray:s=640x360:r=25 -f lavfi -i sine -t 1 \
    -vf drawbox=x=0:y=0:w=80:h=80:color=white:t=fill -c:v libx264 -preset ultrafast -c:a aac \
    -f mp4
for angle in 90 180 270; do
    make_one turned$angle.mp4 -i "$out/upright.mp4" -c copy -metadata:s:v:0 rotate=$angle -f mp4
done
# Grey pictures of four shapes: 16:9, 4:3, 2.39:1 and 9:16 (a phone held upright).
for shape in wide:640x360 standard:320x240 scope:574x240 tall:360x640; do
    make_one shape_${shape%%:*}.mp4 -f lavfi -i color=gray:s=${shape#*:}:r=25 -f lavfi -i sine \
        -t 1 -c:v libx264 -preset ultrafast -c:a aac -f mp4
done
# 20 s of 640x360 H.264 with AAC sound: long enough for a DVD's authoring tool to find every
# fault of its multiplexing.
make_one film20.mp4 -f lavfi -i testsrc=size=640x360:rate=25 -f lavfi \
    -i sine=frequency=440:sample_rate=48000 -t 20 -ac 2 -c:v libx264 -preset ultrafast -c:a aac \
    -f mp4
