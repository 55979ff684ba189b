<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>Catalogue</name>
    <message>
        <source>无法识别的音频或视频文件！</source>
        <translation>Not a sound or video file: </translation>
    </message>
    <message>
        <source>***文件打开失败 </source>
        <translation>***Cannot open the file: </translation>
    </message>
    <message>
        <source>***打开文件失败: </source>
        <translation>***Cannot open the file: </translation>
    </message>
    <message>
        <source>***不能进行正常转换: </source>
        <translation>***Cannot convert: </translation>
    </message>
    <message>
        <source>***源文件已不存在: </source>
        <translation>***The source file is gone: </translation>
    </message>
    <message>
        <source>***输出文件就是要转换的源文件: </source>
        <translation>***The output file is the source file itself: </translation>
    </message>
    <message>
        <source>不能把管道或设备加入任务列表：</source>
        <translation>Pipes and devices cannot be added to the list: </translation>
    </message>
    <message>
        <source>文件不存在：</source>
        <translation>No such file: </translation>
    </message>
    <message>
        <source>电脑上使用的AVI视频</source>
        <translation>AVI video for computers</translation>
    </message>
    <message>
        <source>电脑上使用的MPEG视频</source>
        <translation>MPEG video for computers</translation>
    </message>
    <message>
        <source>高清AVI视频格式(H264)</source>
        <translation>HD AVI video (H.264)</translation>
    </message>
    <message>
        <source>AVI视频格式(DivX5编码)</source>
        <translation>AVI video (DivX 5)</translation>
    </message>
    <message>
        <source>AVI视频格式(Xvid编码1)</source>
        <translation>AVI video (Xvid 1)</translation>
    </message>
    <message>
        <source>AVI视频格式(Xvid编码2)</source>
        <translation>AVI video (Xvid 2)</translation>
    </message>
    <message>
        <source>电脑上使用的MPEG4视频格式</source>
        <translation>MPEG-4 video for computers</translation>
    </message>
    <message>
        <source>MP4与MP5播放器视频格式</source>
        <translation>Video for MP4/MP5 players</translation>
    </message>
    <message>
        <source>MPEG1视频格式</source>
        <translation>MPEG-1 video</translation>
    </message>
    <message>
        <source>MPEG2视频格式</source>
        <translation>MPEG-2 video</translation>
    </message>
    <message>
        <source>AVI视频格式(DIVX)</source>
        <translation>AVI video (DivX)</translation>
    </message>
    <message>
        <source>MOV视频格式</source>
        <translation>MOV video</translation>
    </message>
    <message>
        <source>FLV视频格式</source>
        <translation>FLV video</translation>
    </message>
    <message>
        <source>SWF视频格式</source>
        <translation>SWF video</translation>
    </message>
    <message>
        <source>WMV微软视频格式</source>
        <translation>WMV video (Microsoft)</translation>
    </message>
    <message>
        <source>ASF微软视频格式</source>
        <translation>ASF video (Microsoft)</translation>
    </message>
    <message>
        <source>MP3音频格式</source>
        <translation>MP3 audio</translation>
    </message>
    <message>
        <source>WMA音频格式</source>
        <translation>WMA audio</translation>
    </message>
    <message>
        <source>WAV音频格式</source>
        <translation>WAV audio</translation>
    </message>
    <message>
        <source>智能手机视频格式</source>
        <translation>Smartphone video</translation>
    </message>
    <message>
        <source>H.264编码手机视频格式</source>
        <translation>H.264 phone video</translation>
    </message>
    <message>
        <source>安卓MP4手机视频格式</source>
        <translation>Android MP4 phone video</translation>
    </message>
    <message>
        <source>手机AVI视频格式</source>
        <translation>Phone AVI video</translation>
    </message>
    <message>
        <source>智能手机常用视频格式</source>
        <translation>Common smartphone video</translation>
    </message>
    <message>
        <source>HD高清手机视频格式</source>
        <translation>HD phone video</translation>
    </message>
    <message>
        <source>手机MOV视频格式</source>
        <translation>Phone MOV video</translation>
    </message>
    <message>
        <source>手机MKV视频格式</source>
        <translation>Phone MKV video</translation>
    </message>
    <message>
        <source>平板电脑H.264视频格式</source>
        <translation>Tablet H.264 video</translation>
    </message>
    <message>
        <source>平板电脑MPEG-4视频格式</source>
        <translation>Tablet MPEG-4 video</translation>
    </message>
    <message>
        <source>平板AVI视频格式</source>
        <translation>Tablet AVI video</translation>
    </message>
    <message>
        <source>平板电脑常用MP4视频</source>
        <translation>Common tablet MP4 video</translation>
    </message>
    <message>
        <source>其他设备MP4视频格式</source>
        <translation>MP4 video for other devices</translation>
    </message>
    <message>
        <source>高清电视H.264视频格式</source>
        <translation>HDTV H.264 video</translation>
    </message>
    <message>
        <source>智能电视AVI视频格式</source>
        <translation>Smart TV AVI video</translation>
    </message>
    <message>
        <source>4K高清智能电视视频格式</source>
        <translation>4K smart TV video</translation>
    </message>
    <message>
        <source>智能电视MP4视频格式</source>
        <translation>Smart TV MP4 video</translation>
    </message>
    <message>
        <source>FHD全高清视频格式</source>
        <translation>Full HD video</translation>
    </message>
    <message>
        <source>网络机顶盒MP4视频格式</source>
        <translation>Set-top box MP4 video</translation>
    </message>
    <message>
        <source>网络机顶盒AVI视频格式</source>
        <translation>Set-top box AVI video</translation>
    </message>
    <message>
        <source>电脑上使用的AVI/MPEG视频</source>
        <translation>AVI/MPEG video for computers</translation>
    </message>
    <message>
        <source>MP4机上使用的AVI/MPEG视频</source>
        <translation>AVI/MPEG video for MP4 players</translation>
    </message>
    <message>
        <source>支持MPEG4的DVD影碟机使用的AVI/MPEG视频</source>
        <translation>AVI/MPEG video for DVD players with MPEG-4</translation>
    </message>
    <message>
        <source>Sony(索尼) PSP MP4视频</source>
        <translation>Sony PSP MP4 video</translation>
    </message>
    <message>
        <source>Sony(索尼) PS3 MP4视频</source>
        <translation>Sony PS3 MP4 video</translation>
    </message>
    <message>
        <source>Apple(苹果) ipod video MP4视频</source>
        <translation>Apple iPod video MP4 video</translation>
    </message>
    <message>
        <source>Apple(苹果) iPod Touch/Classic/Nano MP4视频</source>
        <translation>Apple iPod Touch/Classic/Nano MP4 video</translation>
    </message>
    <message>
        <source>Apple(苹果) iPhone MP4视频</source>
        <translation>Apple iPhone MP4 video</translation>
    </message>
    <message>
        <source>Apple(苹果) TV MP4视频</source>
        <translation>Apple TV MP4 video</translation>
    </message>
    <message>
        <source>SONY(索尼)M70/U50系列普通MPEG4视频</source>
        <translation>Sony M70/U50 series MPEG-4 video</translation>
    </message>
    <message>
        <source>SONY(索尼)A800/M70/U50系列高清MPEG4视频</source>
        <translation>Sony A800/M70/U50 series HD MPEG-4 video</translation>
    </message>
    <message>
        <source>电脑上使用的MP4视频</source>
        <translation>MP4 video for computers</translation>
    </message>
    <message>
        <source>SWF视频格式(Flash视频文件)</source>
        <translation>SWF video (Flash)</translation>
    </message>
    <message>
        <source>FLV视频格式(视频网站专用的FLV文件)(如土豆网)</source>
        <translation>FLV video (for video sites)</translation>
    </message>
    <message>
        <source>RM/RMVB视频格式</source>
        <translation>RM/RMVB video</translation>
    </message>
    <message>
        <source>MKV网络视频格式</source>
        <translation>MKV video</translation>
    </message>
    <message>
        <source>MPEG/MPG视频格式</source>
        <translation>MPEG/MPG video</translation>
    </message>
    <message>
        <source>DVD影碟视频格式</source>
        <translation>DVD video</translation>
    </message>
    <message>
        <source>SVCD影碟视频格式</source>
        <translation>SVCD video</translation>
    </message>
    <message>
        <source>VCD影碟视频格式</source>
        <translation>VCD video</translation>
    </message>
    <message>
        <source>ASF视频格式</source>
        <translation>ASF video</translation>
    </message>
    <message>
        <source>Motion Jpeg(MJpeg)视频格式</source>
        <translation>Motion JPEG (MJPEG) video</translation>
    </message>
    <message>
        <source>CD/WAV音频格式</source>
        <translation>CD/WAV audio</translation>
    </message>
    <message>
        <source>AAC音频格式</source>
        <translation>AAC audio</translation>
    </message>
    <message>
        <source>AC3音频格式</source>
        <translation>AC3 audio</translation>
    </message>
    <message>
        <source>OGG音频格式</source>
        <translation>OGG audio</translation>
    </message>
    <message>
        <source>MP2音频格式</source>
        <translation>MP2 audio</translation>
    </message>
    <message>
        <source>FLAC音频格式</source>
        <translation>FLAC audio</translation>
    </message>
    <message>
        <source>RM音频格式</source>
        <translation>RM audio</translation>
    </message>
    <message>
        <source>AMR（手机）音频格式</source>
        <translation>AMR audio (phones)</translation>
    </message>
    <message>
        <source>AVI与MPEG视频格式</source>
        <translation>AVI and MPEG</translation>
    </message>
    <message>
        <source>智能设备常用视频格式</source>
        <translation>Phones, tablets and TVs</translation>
    </message>
    <message>
        <source>更多电脑常用视频格式</source>
        <translation>More video formats</translation>
    </message>
    <message>
        <source>更多音频格式</source>
        <translation>More audio formats</translation>
    </message>
    <message>
        <source>单声道</source>
        <translation>Mono</translation>
    </message>
    <message>
        <source>立体声</source>
        <translation>Stereo</translation>
    </message>
    <message>
        <source>5.1声道</source>
        <translation>5.1 surround</translation>
    </message>
    <message>
        <source>7.1声道</source>
        <translation>7.1 surround</translation>
    </message>
    <message>
        <source>%1声道</source>
        <translation>%1 channels</translation>
    </message>
    <message>
        <source>截取时间设置错误，不允许停止时间大于时间长度！</source>
        <translation>The end of the cut lies past the end of the video.</translation>
    </message>
    <message>
        <source>截取时间设置错误，不允许起始时间大于等于停止时间！</source>
        <translation>The start of the cut must come before its end.</translation>
    </message>
    <message>
        <source>Divx 5 视频压缩器</source>
        <translation>DivX 5 encoder</translation>
    </message>
    <message>
        <source>MPEG4 视频压缩器</source>
        <translation>MPEG-4 encoder</translation>
    </message>
    <message>
        <source>XviD 视频压缩器1</source>
        <translation>Xvid encoder 1</translation>
    </message>
    <message>
        <source>XviD 视频压缩器2</source>
        <translation>Xvid encoder 2</translation>
    </message>
    <message>
        <source>Divx 视频压缩器</source>
        <translation>DivX encoder</translation>
    </message>
    <message>
        <source>Mjpeg 视频压缩器</source>
        <translation>MJPEG encoder</translation>
    </message>
    <message>
        <source>H264/AVC高清视频压缩器</source>
        <translation>H.264/AVC HD encoder</translation>
    </message>
    <message>
        <source>MPEG4视频压缩器</source>
        <translation>MPEG-4 encoder</translation>
    </message>
    <message>
        <source>FLASH格式视频压缩器</source>
        <translation>Flash video encoder</translation>
    </message>
    <message>
        <source>FLV格式视频压缩器</source>
        <translation>FLV video encoder</translation>
    </message>
    <message>
        <source>RM视频压缩器1</source>
        <translation>RealVideo encoder 1</translation>
    </message>
    <message>
        <source>RM视频压缩器2</source>
        <translation>RealVideo encoder 2</translation>
    </message>
    <message>
        <source>QuickTime视频压缩器</source>
        <translation>QuickTime encoder</translation>
    </message>
    <message>
        <source>MPEG视频压缩器</source>
        <translation>MPEG encoder</translation>
    </message>
    <message>
        <source>PAL_DVD视频压缩器</source>
        <translation>DVD encoder (PAL)</translation>
    </message>
    <message>
        <source>NTSC_DVD视频压缩器</source>
        <translation>DVD encoder (NTSC)</translation>
    </message>
    <message>
        <source>PAL_SVCD视频压缩器</source>
        <translation>SVCD encoder (PAL)</translation>
    </message>
    <message>
        <source>NTSC_SVCD视频压缩器</source>
        <translation>SVCD encoder (NTSC)</translation>
    </message>
    <message>
        <source>PAL_VCD视频压缩器</source>
        <translation>VCD encoder (PAL)</translation>
    </message>
    <message>
        <source>NTSC_VCD视频压缩器</source>
        <translation>VCD encoder (NTSC)</translation>
    </message>
    <message>
        <source>WMV视频压缩器</source>
        <translation>WMV encoder</translation>
    </message>
    <message>
        <source>ASF视频压缩器</source>
        <translation>ASF encoder</translation>
    </message>
    <message>
        <source>该格式无视频</source>
        <translation>No video in this format</translation>
    </message>
    <message>
        <source>MPEG2视频压缩器</source>
        <translation>MPEG-2 encoder</translation>
    </message>
    <message>
        <source>128 kbps(超低质量)</source>
        <translation>128 kbps (lowest quality)</translation>
    </message>
    <message>
        <source>288 kbps(低质量)</source>
        <translation>288 kbps (low quality)</translation>
    </message>
    <message>
        <source>528 kbps(中等质量)</source>
        <translation>528 kbps (medium quality)</translation>
    </message>
    <message>
        <source>816 kbps(高质量)</source>
        <translation>816 kbps (high quality)</translation>
    </message>
    <message>
        <source>1200 kbps(很高质量)</source>
        <translation>1200 kbps (very high quality)</translation>
    </message>
    <message>
        <source>1600 kbps(极高质量)</source>
        <translation>1600 kbps (best quality)</translation>
    </message>
    <message>
        <source>1800 kbps(极高质量)</source>
        <translation>1800 kbps (best quality)</translation>
    </message>
    <message>
        <source>2000 kbps(极高质量)</source>
        <translation>2000 kbps (best quality)</translation>
    </message>
    <message>
        <source>216 kbps(超低质量)</source>
        <translation>216 kbps (lowest quality)</translation>
    </message>
    <message>
        <source>384 kbps(低质量)</source>
        <translation>384 kbps (low quality)</translation>
    </message>
    <message>
        <source>512 kbps(中等质量)</source>
        <translation>512 kbps (medium quality)</translation>
    </message>
    <message>
        <source>768 kbps(高质量)</source>
        <translation>768 kbps (high quality)</translation>
    </message>
    <message>
        <source>1500 kbps(很高质量)</source>
        <translation>1500 kbps (very high quality)</translation>
    </message>
    <message>
        <source>1000 kbps(很高质量)</source>
        <translation>1000 kbps (very high quality)</translation>
    </message>
    <message>
        <source>1400 kbps(很高质量)</source>
        <translation>1400 kbps (very high quality)</translation>
    </message>
    <message>
        <source>2500 kbps(极高质量)</source>
        <translation>2500 kbps (best quality)</translation>
    </message>
    <message>
        <source>192 kbps (超低质量)</source>
        <translation>192 kbps (lowest quality)</translation>
    </message>
    <message>
        <source>384 kbps (低质量)</source>
        <translation>384 kbps (low quality)</translation>
    </message>
    <message>
        <source>600 kbps (中等质量)</source>
        <translation>600 kbps (medium quality)</translation>
    </message>
    <message>
        <source>768 kbps (高质量)</source>
        <translation>768 kbps (high quality)</translation>
    </message>
    <message>
        <source>1000 kbps (很高质量)</source>
        <translation>1000 kbps (very high quality)</translation>
    </message>
    <message>
        <source>1200 kbps (很高质量)</source>
        <translation>1200 kbps (very high quality)</translation>
    </message>
    <message>
        <source>1500 kbps (很高质量)</source>
        <translation>1500 kbps (very high quality)</translation>
    </message>
    <message>
        <source>528 kbps (中等质量)</source>
        <translation>528 kbps (medium quality)</translation>
    </message>
    <message>
        <source>816 kbps (高质量)</source>
        <translation>816 kbps (high quality)</translation>
    </message>
    <message>
        <source>528 kbps(低质量)</source>
        <translation>528 kbps (low quality)</translation>
    </message>
    <message>
        <source>816 kbps(低质量)</source>
        <translation>816 kbps (low quality)</translation>
    </message>
    <message>
        <source>1200 kbps(一般质量)</source>
        <translation>1200 kbps (fair quality)</translation>
    </message>
    <message>
        <source>1600 kbps(一般质量)</source>
        <translation>1600 kbps (fair quality)</translation>
    </message>
    <message>
        <source>1800 kbps(一般质量)</source>
        <translation>1800 kbps (fair quality)</translation>
    </message>
    <message>
        <source>2000 kbps(中等质量)</source>
        <translation>2000 kbps (medium quality)</translation>
    </message>
    <message>
        <source>3000 kbps(高质量)</source>
        <translation>3000 kbps (high quality)</translation>
    </message>
    <message>
        <source>4000 kbps(高质量)</source>
        <translation>4000 kbps (high quality)</translation>
    </message>
    <message>
        <source>5000 kbps(极高质量)</source>
        <translation>5000 kbps (best quality)</translation>
    </message>
    <message>
        <source>6000 kbps(极高质量)</source>
        <translation>6000 kbps (best quality)</translation>
    </message>
    <message>
        <source>7000 kbps(极高质量)</source>
        <translation>7000 kbps (best quality)</translation>
    </message>
    <message>
        <source>8000 kbps(极高质量)</source>
        <translation>8000 kbps (best quality)</translation>
    </message>
    <message>
        <source>9000 kbps(极高质量)</source>
        <translation>9000 kbps (best quality)</translation>
    </message>
    <message>
        <source>1000 kbps(高质量)</source>
        <translation>1000 kbps (high quality)</translation>
    </message>
    <message>
        <source>3000 kbps(极高质量)</source>
        <translation>3000 kbps (best quality)</translation>
    </message>
    <message>
        <source>3500 kbps(极高质量)</source>
        <translation>3500 kbps (best quality)</translation>
    </message>
    <message>
        <source>4000 kbps(极高质量)</source>
        <translation>4000 kbps (best quality)</translation>
    </message>
    <message>
        <source>无</source>
        <translation>None</translation>
    </message>
    <message>
        <source>保持原分辨率</source>
        <translation>Keep the original size</translation>
    </message>
    <message>
        <source>320*240 (PSP所有固件版本适用)</source>
        <translation>320*240 (any PSP firmware)</translation>
    </message>
    <message>
        <source>368*208 (PSP 2.0或更高固件版本适用)</source>
        <translation>368*208 (PSP firmware 2.0 or later)</translation>
    </message>
    <message>
        <source>480*272  (PSP 3.03或更高固件版本适用)</source>
        <translation>480*272  (PSP firmware 3.03 or later)</translation>
    </message>
    <message>
        <source>720*480  (PSP 3.4或更高固件版本适用)</source>
        <translation>720*480  (PSP firmware 3.4 or later)</translation>
    </message>
    <message>
        <source>640*480  (PSP 3.03或更高固件版本适用)</source>
        <translation>640*480  (PSP firmware 3.03 or later)</translation>
    </message>
    <message>
        <source>720*480  (标清SD格式)</source>
        <translation>720*480  (SD)</translation>
    </message>
    <message>
        <source>1280*720  (高清晰HD格式)</source>
        <translation>1280*720  (HD)</translation>
    </message>
    <message>
        <source>1920*1080  (高清晰HD格式)</source>
        <translation>1920*1080  (HD)</translation>
    </message>
    <message>
        <source>保持原帧速率</source>
        <translation>Keep the original frame rate</translation>
    </message>
    <message>
        <source>MP3音频编码器</source>
        <translation>MP3 encoder</translation>
    </message>
    <message>
        <source>Flac音频编码器</source>
        <translation>FLAC encoder</translation>
    </message>
    <message>
        <source>AAC音频编码器</source>
        <translation>AAC encoder</translation>
    </message>
    <message>
        <source>AC3音频编码器</source>
        <translation>AC3 encoder</translation>
    </message>
    <message>
        <source>自动音频编码器</source>
        <translation>Automatic encoder</translation>
    </message>
    <message>
        <source>MP2音频编码器</source>
        <translation>MP2 encoder</translation>
    </message>
    <message>
        <source>WMV音频编码器</source>
        <translation>WMV audio encoder</translation>
    </message>
    <message>
        <source>ASF音频编码器1</source>
        <translation>ASF audio encoder 1</translation>
    </message>
    <message>
        <source>ASF音频编码器2</source>
        <translation>ASF audio encoder 2</translation>
    </message>
    <message>
        <source>WMA音频编码器</source>
        <translation>WMA encoder</translation>
    </message>
    <message>
        <source>WAVE音频编码器</source>
        <translation>WAVE encoder</translation>
    </message>
    <message>
        <source>OGG音频编码器</source>
        <translation>OGG encoder</translation>
    </message>
    <message>
        <source>RM音频编码器</source>
        <translation>RealAudio encoder</translation>
    </message>
    <message>
        <source>AMR音频编码器</source>
        <translation>AMR encoder</translation>
    </message>
    <message>
        <source>自动音频比特率</source>
        <translation>Automatic bit rate</translation>
    </message>
    <message>
        <source>自动音频采样率</source>
        <translation>Automatic sample rate</translation>
    </message>
    <message>
        <source>无声音</source>
        <translation>No sound</translation>
    </message>
    <message>
        <source>音量降低90%</source>
        <translation>Volume down 90%</translation>
    </message>
    <message>
        <source>音量降低80%</source>
        <translation>Volume down 80%</translation>
    </message>
    <message>
        <source>音量降低70%</source>
        <translation>Volume down 70%</translation>
    </message>
    <message>
        <source>音量降低60%</source>
        <translation>Volume down 60%</translation>
    </message>
    <message>
        <source>音量降低50%</source>
        <translation>Volume down 50%</translation>
    </message>
    <message>
        <source>音量降低40%</source>
        <translation>Volume down 40%</translation>
    </message>
    <message>
        <source>音量降低30%</source>
        <translation>Volume down 30%</translation>
    </message>
    <message>
        <source>音量降低20%</source>
        <translation>Volume down 20%</translation>
    </message>
    <message>
        <source>音量降低10%</source>
        <translation>Volume down 10%</translation>
    </message>
    <message>
        <source>音量保持不变</source>
        <translation>Volume unchanged</translation>
    </message>
    <message>
        <source>音量增加10%</source>
        <translation>Volume up 10%</translation>
    </message>
    <message>
        <source>音量增加20%</source>
        <translation>Volume up 20%</translation>
    </message>
    <message>
        <source>音量增加30%</source>
        <translation>Volume up 30%</translation>
    </message>
    <message>
        <source>音量增加40%</source>
        <translation>Volume up 40%</translation>
    </message>
    <message>
        <source>音量增加50%</source>
        <translation>Volume up 50%</translation>
    </message>
    <message>
        <source>音量增加60%</source>
        <translation>Volume up 60%</translation>
    </message>
    <message>
        <source>音量增加70%</source>
        <translation>Volume up 70%</translation>
    </message>
    <message>
        <source>音量增加80%</source>
        <translation>Volume up 80%</translation>
    </message>
    <message>
        <source>音量增加90%</source>
        <translation>Volume up 90%</translation>
    </message>
    <message>
        <source>音量增加1倍</source>
        <translation>Volume ×2</translation>
    </message>
    <message>
        <source>音量增加1.5倍</source>
        <translation>Volume ×2.5</translation>
    </message>
    <message>
        <source>音量增加2倍</source>
        <translation>Volume ×3</translation>
    </message>
    <message>
        <source>音量增加3倍</source>
        <translation>Volume ×4</translation>
    </message>
    <message>
        <source>音量增加4倍</source>
        <translation>Volume ×5</translation>
    </message>
    <message>
        <source>音量增加5倍</source>
        <translation>Volume ×6</translation>
    </message>
    <message>
        <source>音量增加6倍</source>
        <translation>Volume ×7</translation>
    </message>
    <message>
        <source>音量增加7倍</source>
        <translation>Volume ×8</translation>
    </message>
    <message>
        <source>普通视频4:3模式</source>
        <translation>Standard 4:3</translation>
    </message>
    <message>
        <source>宽屏视频16:9模式</source>
        <translation>Widescreen 16:9</translation>
    </message>
    <message>
        <source>保持原画面比例</source>
        <translation>Keep the original aspect</translation>
    </message>
    <message>
        <source>不调整</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>-23 LUFS（广播电视）</source>
        <translation>-23 LUFS (broadcast)</translation>
    </message>
    <message>
        <source>-16 LUFS（手机、流媒体）</source>
        <translation>-16 LUFS (phones, streaming)</translation>
    </message>
    <message>
        <source>-14 LUFS（音乐平台）</source>
        <translation>-14 LUFS (music services)</translation>
    </message>
    <message>
        <source>正在转换视频</source>
        <translation>Converting videos</translation>
    </message>
    <message>
        <source>光盘格式的码率是固定的，不能设置目标文件大小！</source>
        <translation>Disc formats have a fixed bit rate: a target file size cannot be set.</translation>
    </message>
    <message>
        <source>目标文件大小只适用于视频格式！</source>
        <translation>A target file size applies to video formats only.</translation>
    </message>
    <message>
        <source>无法得知视频的长度，不能按目标文件大小转换！</source>
        <translation>The length of the video is unknown, so it cannot be converted to a target size.</translation>
    </message>
    <message>
        <source>目标文件大小太小，这段视频至少需要 %1 MB！</source>
        <translation>The target size is too small: this video needs at least %1 MB.</translation>
    </message>
    <message>
        <source>微软MSN皮肤</source>
        <translation>MSN</translation>
    </message>
    <message>
        <source>冬天的色彩皮肤</source>
        <translation>Winter colours</translation>
    </message>
    <message>
        <source>WMP10皮肤</source>
        <translation>WMP10</translation>
    </message>
    <message>
        <source>WinXP标准皮肤</source>
        <translation>Windows XP</translation>
    </message>
    <message>
        <source>Protein样式皮肤</source>
        <translation>Protein</translation>
    </message>
    <message>
        <source>RealOne风格皮肤</source>
        <translation>RealOne</translation>
    </message>
    <message>
        <source>深蓝色皮肤</source>
        <translation>Deep blue</translation>
    </message>
    <message>
        <source>蓝色玻璃皮肤</source>
        <translation>Blue glass</translation>
    </message>
    <message>
        <source>Vista风格皮肤</source>
        <translation>Vista</translation>
    </message>
    <message>
        <source>Mac苹果皮肤</source>
        <translation>Mac</translation>
    </message>
    <message>
        <source>深绿色皮肤</source>
        <translation>Deep green</translation>
    </message>
    <message>
        <source>桔红色皮肤</source>
        <translation>Orange</translation>
    </message>
    <message>
        <source>绿色玻璃皮肤</source>
        <translation>Green glass</translation>
    </message>
    <message>
        <source>时尚蓝色blue皮肤</source>
        <translation>Modern blue</translation>
    </message>
    <message>
        <source>时尚的Cyan皮肤</source>
        <translation>Modern cyan</translation>
    </message>
    <message>
        <source>运动黑色皮肤</source>
        <translation>Sports black</translation>
    </message>
    <message>
        <source>XP绿色皮肤</source>
        <translation>XP green</translation>
    </message>
    <message>
        <source>视频编码器：</source>
        <translation>Video encoder:</translation>
    </message>
    <message>
        <source>视频比特率：</source>
        <translation>Video bit rate:</translation>
    </message>
    <message>
        <source>视频分辨率：</source>
        <translation>Frame size:</translation>
    </message>
    <message>
        <source>视频帧率：</source>
        <translation>Frame rate:</translation>
    </message>
    <message>
        <source>音频编码器：</source>
        <translation>Audio encoder:</translation>
    </message>
    <message>
        <source>音频比特率：</source>
        <translation>Audio bit rate:</translation>
    </message>
    <message>
        <source>音频采样率：</source>
        <translation>Sample rate:</translation>
    </message>
    <message>
        <source>声道设置：</source>
        <translation>Channels:</translation>
    </message>
    <message>
        <source>视频缩放模式：</source>
        <translation>Aspect:</translation>
    </message>
    <message>
        <source>音量调节：</source>
        <translation>Volume:</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>未知语言</source>
        <translation>unknown language</translation>
    </message>
    <message>
        <source> (%1 声道)</source>
        <translation> (%1 channels)</translation>
    </message>
    <message>
        <source>烧录到画面：%1</source>
        <translation>Burn in: %1</translation>
    </message>
    <message>
        <source>自动（界面语言优先）</source>
        <translation>Automatic (interface language first)</translation>
    </message>
    <message>
        <source>全部音轨</source>
        <translation>All tracks</translation>
    </message>
    <message>
        <source>自动</source>
        <translation>Automatic</translation>
    </message>
    <message>
        <source>烧录到画面</source>
        <translation>Burn in</translation>
    </message>
</context>
<context>
    <name>vm::DialogButtons</name>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>vm::SystemServices</name>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
</context>
<context>
    <name>vm::TDesktopSignals</name>
    <message>
        <source>转换完成</source>
        <translation>Conversion finished</translation>
    </message>
    <message numerus="yes">
        <source>%n 个文件转换成功</source>
        <translation>
            <numerusform>%n file converted</numerusform>
            <numerusform>%n files converted</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>，%n 个失败</source>
        <translation>
            <numerusform>, %n failed</numerusform>
            <numerusform>, %n failed</numerusform>
        </translation>
    </message>
    <message>
        <source>打开文件夹</source>
        <translation>Open folder</translation>
    </message>
</context>
<context>
    <name>vm::TForm1</name>
    <message>
        <source>所有支持的文件类型</source>
        <translation>All supported files</translation>
    </message>
    <message>
        <source>所有的文件 (*.*)</source>
        <translation>All files (*.*)</translation>
    </message>
    <message>
        <source>AVI文件 (*.avi)</source>
        <translation>AVI files (*.avi)</translation>
    </message>
    <message>
        <source>MPEG文件 (*.mpg;*.mpeg)</source>
        <translation>MPEG files (*.mpg;*.mpeg)</translation>
    </message>
    <message>
        <source>Windows Media文件 (*.wmv;*.asf;*.asx)</source>
        <translation>Windows Media files (*.wmv;*.asf;*.asx)</translation>
    </message>
    <message>
        <source>Dat文件 (*.dat)</source>
        <translation>DAT files (*.dat)</translation>
    </message>
    <message>
        <source>DVD光盘VOB文件 (*.vob)</source>
        <translation>DVD VOB files (*.vob)</translation>
    </message>
    <message>
        <source>Real类型文件 (*.rm;*.rmvb)</source>
        <translation>RealMedia files (*.rm;*.rmvb)</translation>
    </message>
    <message>
        <source>MP4类型文件 (*.mp4;*.m4v)</source>
        <translation>MP4 files (*.mp4;*.m4v)</translation>
    </message>
    <message>
        <source>手机3GP文件 (*.3gp;*.3gpp)</source>
        <translation>3GP phone files (*.3gp;*.3gpp)</translation>
    </message>
    <message>
        <source>手机3GPP2文件 (*.3g2;*.3gp2)</source>
        <translation>3GPP2 phone files (*.3g2;*.3gp2)</translation>
    </message>
    <message>
        <source>Flash文件 (*.swf)</source>
        <translation>Flash files (*.swf)</translation>
    </message>
    <message>
        <source>Quick Time文件 (*.mov;*.qt)</source>
        <translation>QuickTime files (*.mov;*.qt)</translation>
    </message>
    <message>
        <source>FLV类型文件 (*.flv)</source>
        <translation>FLV files (*.flv)</translation>
    </message>
    <message>
        <source>Raw视频文件 (*.yuv)</source>
        <translation>Raw video files (*.yuv)</translation>
    </message>
    <message>
        <source>Raw h261类型文件 (*.h261)</source>
        <translation>Raw H.261 files (*.h261)</translation>
    </message>
    <message>
        <source>Raw h264类型文件 (*.h264)</source>
        <translation>Raw H.264 files (*.h264)</translation>
    </message>
    <message>
        <source>MJPEG类型文件 (*.mjpeg)</source>
        <translation>MJPEG files (*.mjpeg)</translation>
    </message>
    <message>
        <source>MKV视频文件 (*.mkv)</source>
        <translation>MKV video files (*.mkv)</translation>
    </message>
    <message>
        <source>DV视频文件 (*.dv;*.dif)</source>
        <translation>DV video files (*.dv;*.dif)</translation>
    </message>
    <message>
        <source>       添加      </source>
        <translation>Add</translation>
    </message>
    <message>
        <source>添加要转换的视频音频文件</source>
        <translation>Add video and audio files to convert</translation>
    </message>
    <message>
        <source>添加一个视频文件</source>
        <translation>Add a file...</translation>
    </message>
    <message>
        <source>添加多个视频文件</source>
        <translation>Add files...</translation>
    </message>
    <message>
        <source>添加文件夹</source>
        <translation>Add a folder...</translation>
    </message>
    <message>
        <source>转换时预览</source>
        <translation>Preview while converting</translation>
    </message>
    <message>
        <source>移除</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>从列表中删除选中的文件</source>
        <translation>Remove the selected files from the list</translation>
    </message>
    <message>
        <source>清空</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>清空转换列表</source>
        <translation>Clear the list</translation>
    </message>
    <message>
        <source>转换</source>
        <translation>Convert</translation>
    </message>
    <message>
        <source>开始转换视频</source>
        <translation>Start converting</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>暂停视频转换</source>
        <translation>Pause converting</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>停止视频转换</source>
        <translation>Stop converting</translation>
    </message>
    <message>
        <source>重新转换失败的文件</source>
        <translation>Convert the failed files again</translation>
    </message>
    <message>
        <source>当前文件完成后停止</source>
        <translation>Stop after the current files</translation>
    </message>
    <message>
        <source>皮肤</source>
        <translation>Skins</translation>
    </message>
    <message>
        <source>更换软件外观皮肤</source>
        <translation>Change the look of the program</translation>
    </message>
    <message>
        <source>帮助</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>软件帮助</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>帮助系统?</source>
        <translation>Help contents</translation>
    </message>
    <message>
        <source>网上升级...</source>
        <translation>Check for updates...</translation>
    </message>
    <message>
        <source>软件网站</source>
        <translation>Website</translation>
    </message>
    <message>
        <source>作者联系信箱</source>
        <translation>Email the authors</translation>
    </message>
    <message>
        <source>关于软件</source>
        <translation>About Vidmarn</translation>
    </message>
    <message>
        <source>序号</source>
        <translation>No.</translation>
    </message>
    <message>
        <source>视频源文件</source>
        <translation>Source file</translation>
    </message>
    <message>
        <source>源格式</source>
        <translation>From</translation>
    </message>
    <message>
        <source>目标格式</source>
        <translation>To</translation>
    </message>
    <message>
        <source>当前时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>转换进度</source>
        <translation>Progress</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>上移</source>
        <translation>Up</translation>
    </message>
    <message>
        <source>下移</source>
        <translation>Down</translation>
    </message>
    <message>
        <source>信息</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>输出文件存放目录：</source>
        <translation>Output folder:</translation>
    </message>
    <message>
        <source>浏览...</source>
        <translation>Browse...</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>自动生成相应的新文件名</source>
        <translation>Make a new name</translation>
    </message>
    <message>
        <source>直接覆盖该文件</source>
        <translation>Overwrite it</translation>
    </message>
    <message>
        <source>无任何操作</source>
        <translation>Do nothing</translation>
    </message>
    <message>
        <source>直接关闭计算机</source>
        <translation>Shut down the computer</translation>
    </message>
    <message>
        <source>打开文件夹查看转换的文件</source>
        <translation>Open the output folder</translation>
    </message>
    <message>
        <source>闲置时进行</source>
        <translation>Only when idle</translation>
    </message>
    <message>
        <source>CPU占用最低</source>
        <translation>Lowest</translation>
    </message>
    <message>
        <source>CPU占用一般</source>
        <translation>Moderate</translation>
    </message>
    <message>
        <source>正常转换</source>
        <translation>Normal</translation>
    </message>
    <message numerus="yes">
        <source>%n个文件</source>
        <translation>
            <numerusform>%n file</numerusform>
            <numerusform>%n files</numerusform>
        </translation>
    </message>
    <message>
        <source>如果输出文件存在：</source>
        <translation>If the output file exists:</translation>
    </message>
    <message>
        <source>全部文件转换完毕后：</source>
        <translation>When all files are done:</translation>
    </message>
    <message>
        <source>同时进行转换的文件个数：</source>
        <translation>Files converted at once:</translation>
    </message>
    <message>
        <source>转换时CPU占用：</source>
        <translation>CPU use:</translation>
    </message>
    <message>
        <source>准备</source>
        <translation>Ready</translation>
    </message>
    <message>
        <source>转换中...</source>
        <translation>Converting...</translation>
    </message>
    <message>
        <source>测量响度...</source>
        <translation>Measuring loudness...</translation>
    </message>
    <message>
        <source>第一遍分析...</source>
        <translation>First pass...</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>速度 %1 倍</source>
        <translation>Speed %1×</translation>
    </message>
    <message>
        <source>，剩余 %1</source>
        <translation>, %1 left</translation>
    </message>
    <message>
        <source>转换进度 %1/%2</source>
        <translation>Converting %1 of %2</translation>
    </message>
    <message>
        <source>，全部剩余约 %1</source>
        <translation>, about %1 left in all</translation>
    </message>
    <message>
        <source>提示信息</source>
        <translation>Vidmarn</translation>
    </message>
    <message>
        <source>您确实要终止目前的转换工作吗？</source>
        <translation>Stop converting now?</translation>
    </message>
    <message>
        <source>%1   (秒)</source>
        <translation>%1   (s)</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Vidmarn</translation>
    </message>
    <message>
        <source>请先选择您需要删除的项目！</source>
        <translation>Select the files to remove first.</translation>
    </message>
    <message>
        <source>***任务列表无法保存: </source>
        <translation>***Cannot save the task list: </translation>
    </message>
    <message>
        <source>选择输出文件存放目录</source>
        <translation>Choose the output folder</translation>
    </message>
    <message>
        <source>播放</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>声音/静音</source>
        <translation>Sound on/off</translation>
    </message>
    <message>
        <source>捕捉快照</source>
        <translation>Take a snapshot</translation>
    </message>
    <message>
        <source>快照设置</source>
        <translation>Snapshot settings</translation>
    </message>
    <message>
        <source>打开快照目录</source>
        <translation>Open the snapshot folder</translation>
    </message>
    <message>
        <source>设置快照目录</source>
        <translation>Choose the snapshot folder...</translation>
    </message>
    <message>
        <source>快照保存类型</source>
        <translation>Snapshot file type</translation>
    </message>
    <message>
        <source>%1图片</source>
        <translation>%1 picture</translation>
    </message>
    <message>
        <source>快照保存失败: </source>
        <translation>Cannot save the snapshot: </translation>
    </message>
    <message>
        <source>已经为您捕获视频快照，您可以点击“快照设置”按钮打开快照目录查看图片。</source>
        <translation>Snapshot saved. &quot;Snapshot settings&quot; opens the folder it is in.</translation>
    </message>
    <message>
        <source>选择快照文件存放目录</source>
        <translation>Choose the snapshot folder</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>任务列表已满，请先清空列表再添加文件！</source>
        <translation>The list is full. Clear it before adding more files.</translation>
    </message>
    <message>
        <source>装入成功.</source>
        <translation>Loaded.</translation>
    </message>
    <message>
        <source>选择要添加的文件夹</source>
        <translation>Choose a folder to add</translation>
    </message>
    <message>
        <source>没有找到可添加的音频或视频文件！</source>
        <translation>No sound or video files found to add.</translation>
    </message>
    <message numerus="yes">
        <source>已跳过 %n 个文件：
</source>
        <translation>
            <numerusform>
%n file skipped:
</numerusform>
            <numerusform>
%n files skipped:
</numerusform>
        </translation>
    </message>
    <message>
        <source>保持文件夹结构</source>
        <translation>Keep folder structure</translation>
    </message>
    <message>
        <source>监视文件夹...</source>
        <translation>Watch folders...</translation>
    </message>
    <message>
        <source>监视文件夹的设置无法保存：</source>
        <translation>The watch folders cannot be saved: </translation>
    </message>
    <message>
        <source>监视文件夹已停止：无法载入FFmpeg库</source>
        <translation>Watch folders stopped: the FFmpeg libraries cannot be loaded</translation>
    </message>
    <message>
        <source>任务列表已满，监视文件夹的文件未加入：</source>
        <translation>The task list is full; a watched file was not added: </translation>
    </message>
    <message>
        <source>监视文件夹的记录无法写入：</source>
        <translation>The watch folders&apos; record cannot be written: </translation>
    </message>
</context>
<context>
    <name>vm::TForm4</name>
    <message>
        <source>关于软件</source>
        <translation>About Vidmarn</translation>
    </message>
    <message>
        <source>版本 %1</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>视频、音频和图片文件的批量转换工具</source>
        <translation>Converts video, audio and picture files in batches</translation>
    </message>
    <message>
        <source>基于 FFmpeg、SDL 和 Qt</source>
        <translation>Built on FFmpeg, SDL and Qt</translation>
    </message>
</context>
<context>
    <name>vm::TForm5</name>
    <message>
        <source>密码窗口</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>请输入您设置的密码：</source>
        <translation>Enter your password:</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>输入的密码错误,请和本机管理人员联系！</source>
        <translation>Wrong password. Ask the administrator of this computer.</translation>
    </message>
    <message>
        <source>无法读取密码设置文件：</source>
        <translation>Cannot read the password file: </translation>
    </message>
    <message>
        <source>
程序保持锁定,请和本机管理人员联系！</source>
        <translation>
Vidmarn stays locked. Ask the administrator of this computer.</translation>
    </message>
</context>
<context>
    <name>vm::TForm6</name>
    <message>
        <source>网上升级</source>
        <translation>Check for updates</translation>
    </message>
    <message>
        <source>软件更新步骤:</source>
        <translation>How updating works:</translation>
    </message>
    <message>
        <source>1.请确认您已经连接到网上,如果您设置了防火墙,必须允许程序通过.</source>
        <translation>1. Make sure you are online; a firewall must let Vidmarn through.</translation>
    </message>
    <message>
        <source>2.检测软件是否有新版本,如果有点击下载按钮.</source>
        <translation>2. Check for a new version; if there is one, click Download.</translation>
    </message>
    <message>
        <source>3.软件更新可能需要30秒--几分钟,这期间请您耐心等待...</source>
        <translation>3. Updating takes from 30 seconds to a few minutes.</translation>
    </message>
    <message>
        <source>状态信息:</source>
        <translation>Status:</translation>
    </message>
    <message>
        <source>检测升级</source>
        <translation>Check</translation>
    </message>
    <message>
        <source>开始下载</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>返回</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>正在连接软件网站....</source>
        <translation>Connecting to the website...</translation>
    </message>
    <message>
        <source>正在连接软件网站,请您耐心等待....</source>
        <translation>Connecting to the website, please wait...</translation>
    </message>
    <message>
        <source>连接失败!可能网络忙或没连接到网络...</source>
        <translation>Cannot connect. The network may be busy or offline.</translation>
    </message>
    <message>
        <source>正在检测新版本的程序....</source>
        <translation>Looking for a new version...</translation>
    </message>
    <message>
        <source>没有检测到新版本,现在使用的为最新版本!</source>
        <translation>No new version: this is the latest.</translation>
    </message>
    <message>
        <source>发现新版本程序,您可以升级下载新版本。</source>
        <translation>A new version is available for download.</translation>
    </message>
    <message>
        <source>发现新版本程序....</source>
        <translation>A new version is available.</translation>
    </message>
    <message>
        <source>软件名称:Vidmarn</source>
        <translation>Program: Vidmarn</translation>
    </message>
    <message>
        <source>最新版本:</source>
        <translation>Latest version: </translation>
    </message>
    <message>
        <source>更新日期:</source>
        <translation>Released: </translation>
    </message>
    <message>
        <source>软件大小:</source>
        <translation>Size: </translation>
    </message>
    <message>
        <source>下载链接:</source>
        <translation>Download: </translation>
    </message>
    <message>
        <source>检测完成,您可以点击&lt;开始下载&gt;按钮打开下载最新升级版本。推荐您使用（网际快车）软件下载。</source>
        <translation>Done. Click Download to get the latest version.</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Vidmarn</translation>
    </message>
    <message>
        <source>下载链接无效,只能打开http或https网址：</source>
        <translation>Invalid download link; only http and https addresses open: </translation>
    </message>
</context>
<context>
    <name>vm::TForm7</name>
    <message>
        <source>选择转换格式</source>
        <translation>Choose a format</translation>
    </message>
    <message>
        <source>请选择您要转换的影片格式：</source>
        <translation>Choose the format to convert to:</translation>
    </message>
    <message>
        <source>下一步</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Vidmarn</translation>
    </message>
    <message>
        <source>请选择一个要转换的类型,然后点击“下一步”按钮！</source>
        <translation>Choose a format, then click Next.</translation>
    </message>
</context>
<context>
    <name>vm::TForm8</name>
    <message>
        <source>选项设置</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>视频源：</source>
        <translation>Source:</translation>
    </message>
    <message>
        <source>视频编码器：</source>
        <translation>Video encoder:</translation>
    </message>
    <message>
        <source>音频编码器：</source>
        <translation>Audio encoder:</translation>
    </message>
    <message>
        <source>视频编码详细设置</source>
        <translation>Video</translation>
    </message>
    <message>
        <source>视频比特率：</source>
        <translation>Video bit rate:</translation>
    </message>
    <message>
        <source>视频分辨率：</source>
        <translation>Frame size:</translation>
    </message>
    <message>
        <source>视频帧率：</source>
        <translation>Frame rate:</translation>
    </message>
    <message>
        <source>视频滤镜：</source>
        <translation>Filters:</translation>
    </message>
    <message>
        <source>视频图像水平翻转</source>
        <translation>Mirror</translation>
    </message>
    <message>
        <source>视频图像垂直翻转</source>
        <translation>Flip</translation>
    </message>
    <message>
        <source>视频显示底片效果</source>
        <translation>Negative</translation>
    </message>
    <message>
        <source>音频编码详细设置</source>
        <translation>Audio</translation>
    </message>
    <message>
        <source>音频比特率：</source>
        <translation>Audio bit rate:</translation>
    </message>
    <message>
        <source>音频采样率：</source>
        <translation>Sample rate:</translation>
    </message>
    <message>
        <source>声道设置：</source>
        <translation>Channels:</translation>
    </message>
    <message>
        <source>视频缩放模式：</source>
        <translation>Aspect:</translation>
    </message>
    <message>
        <source>音量调节：</source>
        <translation>Volume:</translation>
    </message>
    <message>
        <source>编码辅助</source>
        <translation>Helpers</translation>
    </message>
    <message>
        <source>响度标准化：</source>
        <translation>Loudness:</translation>
    </message>
    <message>
        <source>先测量源文件的响度（EBU R128），再按目标响度转换；真峰值不超过 -1 dBTP</source>
        <translation>Measures the loudness of the source (EBU R128) first, then converts to the target; true peaks stay below -1 dBTP</translation>
    </message>
    <message>
        <source>目标文件大小：</source>
        <translation>Target size:</translation>
    </message>
    <message>
        <source>不限</source>
        <translation>Any</translation>
    </message>
    <message>
        <source>按文件大小计算视频比特率（1 MB = 1000000 字节）</source>
        <translation>Sets the video bit rate from the file size (1 MB = 1000000 bytes)</translation>
    </message>
    <message>
        <source>时</source>
        <translation>h</translation>
    </message>
    <message>
        <source>分</source>
        <translation>min</translation>
    </message>
    <message>
        <source>秒</source>
        <translation>s</translation>
    </message>
    <message>
        <source>分割截取视频</source>
        <translation>Cut</translation>
    </message>
    <message>
        <source>转换起始时间：</source>
        <translation>Start:</translation>
    </message>
    <message>
        <source>转换停止时间：</source>
        <translation>End:</translation>
    </message>
    <message>
        <source>允许截取视频</source>
        <translation>Convert only this part</translation>
    </message>
    <message>
        <source>预览视频</source>
        <translation>Preview</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Vidmarn</translation>
    </message>
    <message>
        <source>对不起，这里只能输入数字！</source>
        <translation>Only digits can be typed here.</translation>
    </message>
    <message>
        <source>音轨：</source>
        <translation>Sound track:</translation>
    </message>
    <message>
        <source>字幕：</source>
        <translation>Subtitles:</translation>
    </message>
    <message>
        <source>“烧录到画面”把所选字幕画进视频画面，适合不显示软字幕的手机和播放器</source>
        <translation>“Burn in” draws the chosen subtitles into the picture, for phones and players that show no soft subtitles</translation>
    </message>
    <message>
        <source>自动（界面语言优先）</source>
        <translation>Automatic (interface language first)</translation>
    </message>
    <message>
        <source>自动</source>
        <translation>Automatic</translation>
    </message>
    <message>
        <source>无</source>
        <translation>None</translation>
    </message>
</context>
<context>
    <name>vm::TForm9</name>
    <message>
        <source>无</source>
        <translation>None</translation>
    </message>
    <message>
        <source>视频信息提示</source>
        <translation>Media information</translation>
    </message>
    <message>
        <source>文件格式信息</source>
        <translation>File</translation>
    </message>
    <message>
        <source>文件名：</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>文件格式：</source>
        <translation>Format:</translation>
    </message>
    <message>
        <source>播放时长：</source>
        <translation>Duration:</translation>
    </message>
    <message>
        <source>文件大小：</source>
        <translation>Size:</translation>
    </message>
    <message>
        <source>比特率：</source>
        <translation>Bit rate:</translation>
    </message>
    <message>
        <source>文件格式全名：</source>
        <translation>Format name:</translation>
    </message>
    <message>
        <source>文件扩展名：</source>
        <translation>Extension:</translation>
    </message>
    <message>
        <source>视频格式信息</source>
        <translation>Video</translation>
    </message>
    <message>
        <source>视频分辨率：</source>
        <translation>Frame size:</translation>
    </message>
    <message>
        <source>视频帧率：</source>
        <translation>Frame rate:</translation>
    </message>
    <message>
        <source>视频比特率：</source>
        <translation>Video bit rate:</translation>
    </message>
    <message>
        <source>视频流信息：</source>
        <translation>Stream:</translation>
    </message>
    <message>
        <source>音频格式信息</source>
        <translation>Audio</translation>
    </message>
    <message>
        <source>音频采样率：</source>
        <translation>Sample rate:</translation>
    </message>
    <message>
        <source>音频声道：</source>
        <translation>Channels:</translation>
    </message>
    <message>
        <source>音频比特率：</source>
        <translation>Audio bit rate:</translation>
    </message>
    <message>
        <source>音频流信息：</source>
        <translation>Stream:</translation>
    </message>
</context>
<context>
    <name>vm::TWatchFoldersWindow</name>
    <message>
        <source>监视文件夹</source>
        <translation>Watch folders</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>监视的文件夹</source>
        <translation>Watched folder</translation>
    </message>
    <message>
        <source>子文件夹</source>
        <translation>Subfolders</translation>
    </message>
    <message>
        <source>目标格式</source>
        <translation>Format</translation>
    </message>
    <message>
        <source>输出文件夹</source>
        <translation>Output folder</translation>
    </message>
    <message>
        <source>转换后</source>
        <translation>After conversion</translation>
    </message>
    <message>
        <source>添加...</source>
        <translation>Add...</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>选中的文件夹</source>
        <translation>Selected folder</translation>
    </message>
    <message>
        <source>浏览...</source>
        <translation>Browse...</translation>
    </message>
    <message>
        <source>包括子文件夹</source>
        <translation>Include subfolders</translation>
    </message>
    <message>
        <source> 秒</source>
        <translation> s</translation>
    </message>
    <message>
        <source>选择格式...</source>
        <translation>Choose format...</translation>
    </message>
    <message>
        <source>保留源文件</source>
        <translation>Keep the source</translation>
    </message>
    <message>
        <source>移动到文件夹</source>
        <translation>Move to a folder</translation>
    </message>
    <message>
        <source>移到回收站</source>
        <translation>Move to the trash</translation>
    </message>
    <message>
        <source>文件夹：</source>
        <translation>Folder:</translation>
    </message>
    <message>
        <source>文件不再变化后等待：</source>
        <translation>Wait after the last change:</translation>
    </message>
    <message>
        <source>目标格式：</source>
        <translation>Format:</translation>
    </message>
    <message>
        <source>输出文件夹：</source>
        <translation>Output folder:</translation>
    </message>
    <message>
        <source>转换成功后源文件：</source>
        <translation>Source after a successful conversion:</translation>
    </message>
    <message>
        <source>选择要监视的文件夹</source>
        <translation>Choose a folder to watch</translation>
    </message>
    <message>
        <source>选择输出文件夹</source>
        <translation>Choose the output folder</translation>
    </message>
    <message>
        <source>选择转换后源文件存放的文件夹</source>
        <translation>Choose the folder for converted sources</translation>
    </message>
    <message>
        <source>是</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>否</source>
        <translation>No</translation>
    </message>
</context>
</TS>
