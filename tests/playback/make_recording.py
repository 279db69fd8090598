#!/usr/bin/env python3
"""Writes a local recording the way the session recorder leaves one.

Usage: make_recording.py <folder> <kind>

kind:
  single    main.flv (H.264 + AAC, a key frame every 2 s) with a key index
  numbered  single, each picture carrying its number (0, 1, ... at 25 a
            second) across its top: two rows of eight black or white cells
            of 20x8 pixels, the number's bits lowest first, then their
            complement
  sub       the same plus sub.flv (the audio again) as the sub FLV
  silent    single without its sound: video only
  padded    single, its key frame at 2 s named as the padding clip
            (loadvideomd5): the video ends there and begins again at 4 s
  segments  seg0.flv, seg1.flv, seg2.flv (2 s each) as sub-recordings, ver 2
  long      the same over 18 s, cut at 8 and 16 s
  resized   seg0.flv and seg1.flv (8 s each) as sub-recordings, the second at
            twice the picture size
  gaps      single, its tags moved to start at 15 s, with a 12 s gap after
            2 s and a 9 s gap after 4 s
  gap       main.flv without video: its 440 Hz tone sounds at 0-2 s and 8-10 s
            only (the recorder leaves no audio tags while the presenter is
            silent), novideo="true"
  marked    8 s of "numbered" whose sound marks each half second: a tone
            of 400, 500, ... 900 Hz (by the half second's number modulo 6)
            for its first 200 ms, then silence; its main.flv also as HLS,
            vod/hls/av.m3u8 and vod/hls/audio.m3u8 of 2 s segments
  lossy     30 s of "marked" whose recorder lost a frame of sound every
            second, in the silence 300 ms into it
  hls       vod/hls/av.m3u8 and vod/hls/audio.m3u8, 10 MPEG-TS segments of 2 s
            each (H.264 with B-frames, several AAC frames per PES), and a
            record.xml whose three pages show at 0, 5 and 12 s
  breaks    10 s of "marked" whose recorder's clock broke twice: the tags
            of 4-6 s are stamped 3 s early (1-3 s again), those from 6 s on
            an hour late
  hlsgap    "gap" as HLS: vod/hls/av.m3u8 and vod/hls/audio.m3u8 of its
            sound alone, whose first segment lasts through the silence
  hlsbreaks "hls" with a key frame every second and the sound of "marked",
            its clock broken inside two segments: the media from 7 s on
            stamped 3 s early, and from 13 s on an hour late as well
  tone      30 s of "single", its 440 Hz tone unbroken; its main.flv also
            as HLS, as "marked"

Besides the media (made by ffmpeg) it writes record.xml in the recorder's
forms (a document of two pages, a layout, the key index), anno.xml,
chat.xml and the page files p1.swf and p2.png (stored as p2.png.1). It
prints one "time position" line per video key entry: times in ms on the
recording's timeline, positions over all media files taken as one stream.
"""
import hashlib
import os
import struct
import subprocess
import sys

SECONDS = 6
KEY_SECONDS = 2
WIDTH, HEIGHT = 160, 120
DECLARATION = '<?xml version="1.0" encoding="UTF-8" ?>'


# The picture number's strip (see "numbered"): luma 16 or 235, grey chroma.
NUMBER_STRIP = ("format=yuv420p,geq="
                "lum='if(lt(Y,16),16+219*mod(floor(N/pow(2,floor(X/20)))+gte(Y,8),2),lum(X,Y))':"
                "cb='if(lt(Y,8),128,cb(X,Y))':cr='if(lt(Y,8),128,cr(X,Y))'")


# Half-second marks: a tone whose pitch names the mark, then silence.
MARKS = "aevalsrc='if(lt(mod(t,0.5),0.2),0.5*sin(2*PI*(400+100*mod(floor(t/0.5),6))*t),0)':s=44100"


def encode(seconds, width=WIDTH, height=HEIGHT, numbered=False, sound=True, video=True,
           source='sine=frequency=440:sample_rate=44100'):
    args = ['-f', 'lavfi', '-i', f'testsrc=size={width}x{height}:rate=25'] if video else []
    if sound:
        args += ['-f', 'lavfi', '-i', source]
    args += ['-t', str(seconds)]
    if video:
        args += ['-c:v', 'libx264', '-preset', 'ultrafast', '-bf', '0',
                 '-g', str(25 * KEY_SECONDS), '-keyint_min', str(25 * KEY_SECONDS), '-sc_threshold', '0',
                 '-pix_fmt', 'yuv420p']
    if sound:
        args += ['-c:a', 'aac', '-b:a', '32k',
                 # The encoder's priming would move the video to 23 ms: start the audio
                 # one frame late instead, so that key frames lie at whole seconds.
                 '-af', 'asetpts=PTS+1024/SR/TB']
    return args + (['-vf', NUMBER_STRIP] if numbered else [])


def ffmpeg(args):
    subprocess.run(['ffmpeg', '-nostdin', '-hide_banner', '-v', 'error', '-y'] + args, check=True)


def flv_tags(path):
    """(position, type, time in ms, first two body bytes) of every tag."""
    with open(path, 'rb') as f:
        data = f.read()
    pos = 13
    while pos + 11 <= len(data):
        kind = data[pos]
        size = int.from_bytes(data[pos + 1:pos + 4], 'big')
        time = int.from_bytes(data[pos + 4:pos + 7], 'big') | data[pos + 7] << 24
        yield pos, kind, time, data[pos + 11:pos + 13]
        pos += 11 + size + 4


def video_keys(path):
    """The key index of one FLV: configuration tags (isconfig 1) and key frames (0)."""
    for pos, kind, time, head in flv_tags(path):
        if kind == 9 and head[0] >> 4 == 1:
            yield time, pos, 1 if head[1] == 0 else 0


def padding_attribute(path, time):
    """loadvideomd5 naming the key frame at that time: the length and MD5 of
    its AVC data after the tag's 5-byte header and the first 4-byte prefix."""
    with open(path, 'rb') as f:
        data = f.read()
    for pos, kind, tag_time, head in flv_tags(path):
        if kind == 9 and tag_time == time and head == b'\x17\x01':
            size = int.from_bytes(data[pos + 1:pos + 4], 'big')
            frame = data[pos + 11 + 5 + 4:pos + 11 + size]
            return 'loadvideomd5="%u,%s"' % (len(frame), hashlib.md5(frame).hexdigest())
    raise ValueError('no key frame at %u ms' % time)


def videokey_elements(path):
    return ''.join('<videokey timestamp="%.3f" filepos = "%u" isconfig="%u"/>' % (time / 1000, pos, config)
                   for time, pos, config in video_keys(path))


def documents():
    return ('<module name ="document"><document name ="Deck" id = "7" type= "1" timestamp = "0.000">'
            '<page id = "1" title="One"  content="p1.swf" height = "600" width = "800" starttimestamp ="0.000" '
            'speedup="false" step="0"  stoptimestamp="3.000" /><page id = "2" title="Two"  content="p2.png" '
            'height = "600" width = "800" starttimestamp ="3.000" speedup="false" step="0"  stoptimestamp="6.000" />'
            '</document></module>'
            '<module name="layout"><layout type="2" timestamp="2.000" /></module>')


def write_side_files(folder):
    with open(os.path.join(folder, 'anno.xml'), 'w') as f:
        f.write(DECLARATION + '<module name="annotation"><command timestamp="1.000" documentid="7" pageid="1">'
                '<line/></command><command timestamp="4.500" documentid="7" pageid="2"><rect/></command></module>')
    with open(os.path.join(folder, 'chat.xml'), 'w') as f:
        f.write(DECLARATION + '<module name="chat"><chat timestamp="4.000"><ems>hi</ems></chat></module>')
    with open(os.path.join(folder, 'p1.swf'), 'wb') as f:
        f.write(b'FWS page one')
    with open(os.path.join(folder, 'p2.png.1'), 'wb') as f:
        f.write(b'\x89PNG page two')


def header(attributes, seconds=SECONDS, video=True):
    return (DECLARATION + '<conf starttime="2024-03-01 10:00:00" duration="%.3f" endtime="2024-03-01 10:00:%02u" '
            'avstarttime="2024-03-01 10:00:00" storage="0" kbps="0.000" %s novideo="%s" videoheight="%u" '
            'videowidth="%u" audiocodec="10"  annofile="anno.xml" chatfile="chat.xml">'
            % (seconds, seconds, attributes, 'false' if video else 'true', HEIGHT, WIDTH))


def single(folder, with_sub, padded=False, numbered=False, sound=True, seconds=SECONDS, source=None, kept=None):
    main = os.path.join(folder, 'main.flv')
    media = encode(seconds, numbered=numbered, sound=sound, **({'source': source} if source else {}))
    ffmpeg(media + ['-flvflags', 'no_sequence_end', main])
    if kept:
        keep_tags(main, kept)
    attributes = 'flv="main.flv" flvstarttimestamp="0.000" flvstoptime="%.3f"' % seconds
    if padded:
        attributes += ' ' + padding_attribute(main, KEY_SECONDS * 1000)
    if with_sub:
        ffmpeg(['-i', main, '-map', '0:a', '-c', 'copy', os.path.join(folder, 'sub.flv')])
        attributes += ' subflv="sub.flv" subflvstarttimestamp="0.000"'
    modules = documents() + '<module name="videokey">' + videokey_elements(main) + '</module>'
    return header(attributes, seconds) + modules + '</conf>', list(video_keys(main))


def keep_tags(path, kept):
    """Rewrites the file without the tags whose kind and time fail kept(kind, time)."""
    with open(path, 'rb') as f:
        data = f.read()
    out = [data[:13]]
    for pos, kind, time, _ in flv_tags(path):
        size = int.from_bytes(data[pos + 1:pos + 4], 'big')
        if kept(kind, time):
            out.append(data[pos:pos + 11 + size + 4])
    with open(path, 'wb') as f:
        f.write(b''.join(out))


def gap(folder):
    seconds = 10
    main = os.path.join(folder, 'main.flv')
    ffmpeg(encode(seconds, video=False) + ['-flvflags', 'no_sequence_end', main])
    keep_tags(main, lambda kind, t: not 2000 <= t < 8000)
    attributes = 'flv="main.flv" flvstarttimestamp="0.000" flvstoptime="%.3f"' % seconds
    return header(attributes, seconds, video=False) + documents() + '</conf>', []


def move_tags(path, moved):
    """Rewrites every tag's time through moved(time), in place."""
    with open(path, 'r+b') as f:
        for pos, _, time, _ in list(flv_tags(path)):
            value = moved(time)
            f.seek(pos + 4)
            f.write(struct.pack('>I', value & 0xFFFFFF)[1:] + bytes([value >> 24 & 0xFF]))


def gaps(folder):
    main = os.path.join(folder, 'main.flv')
    ffmpeg(encode(SECONDS) + ['-flvflags', 'no_sequence_end', main])
    move_tags(main, lambda t: t + 15000 + (12000 if t >= 2000 else 0) + (9000 if t >= 4000 else 0))
    attributes = 'flv="main.flv" flvstarttimestamp="0.000" flvstoptime="%.3f"' % 42
    modules = documents() + '<module name="videokey">' + videokey_elements(main) + '</module>'
    return header(attributes, 42) + modules + '</conf>', list(video_keys(main))


def segments(folder, seconds, segment_seconds):
    ffmpeg(encode(seconds) + ['-f', 'segment', '-segment_time', str(segment_seconds), '-segment_format', 'flv',
                              '-segment_format_options', 'flvflags=no_sequence_end', '-reset_timestamps', '1',
                              os.path.join(folder, 'seg%d.flv')])
    return multirecord(folder, seconds, segment_seconds)


def resized(folder):
    for index in range(2):
        ffmpeg(encode(8, WIDTH * (index + 1), HEIGHT * (index + 1)) +
               ['-flvflags', 'no_sequence_end', os.path.join(folder, 'seg%d.flv' % index)])
    return multirecord(folder, 16, 8)


def multirecord(folder, seconds, segment_seconds):
    """The index and key entries of the sub-recordings seg0.flv, seg1.flv, ..."""
    entries, keys, base = [], [], 0
    for index in range((seconds + segment_seconds - 1) // segment_seconds):
        name = 'seg%d.flv' % index
        path = os.path.join(folder, name)
        start, stop = index * segment_seconds, min((index + 1) * segment_seconds, seconds)
        entries.append('<multirecord starttimestamp="%.3f" stoptimestamp="%.3f" duration="%.3f" multimedia="%s" '
                       'filesize="%u" havevideo="true" ><videokeys>%s</videokeys></multirecord>'
                       % (start, stop, stop - start, name, os.path.getsize(path), videokey_elements(path)))
        keys += [(time + start * 1000, pos + base, config) for time, pos, config in video_keys(path)]
        base += os.path.getsize(path)
    modules = documents() + '<module name="multirecord">' + ''.join(entries) + '</module>'
    return header('ver="2"', seconds) + modules + '</conf>', keys


def hls_video(seconds, key_frames=25 * KEY_SECONDS, source=None):
    # x264 above ultrafast, so that the segments carry B-frames.
    video = [arg if arg != 'ultrafast' else 'veryfast'
             for arg in encode(seconds, **({'source': source} if source else {}))]
    video[video.index('-bf') + 1] = '2'
    for option in ('-g', '-keyint_min'):
        video[video.index(option) + 1] = str(key_frames)
    return video


def hls_sound(seconds, source='sine=frequency=440:sample_rate=44100'):
    return ['-f', 'lavfi', '-i', source, '-t', str(seconds), '-c:a', 'aac', '-b:a', '32k']


def hls_playlists(folder, av_input, audio_input):
    """Segments ffmpeg inputs into vod/hls/av.m3u8 and vod/hls/audio.m3u8."""
    media = os.path.join(folder, 'vod', 'hls')
    os.makedirs(media)
    hls_args = ['-f', 'hls', '-hls_time', str(KEY_SECONDS), '-hls_playlist_type', 'vod']
    ffmpeg(av_input + hls_args + ['-hls_segment_filename', os.path.join(media, 'av%d.ts'),
                                  os.path.join(media, 'av.m3u8')])
    ffmpeg(audio_input + hls_args + ['-hls_segment_filename', os.path.join(media, 'a%d.ts'),
                                     os.path.join(media, 'audio.m3u8')])
    return media


def hls_index(folder, seconds):
    pages = ''.join('<page id = "%u" title="P%u"  content="%s" height = "600" width = "800" starttimestamp ="%.3f" '
                    'speedup="false" step="0"  stoptimestamp="%.3f" />' % (i + 1, i + 1, name, start, stop)
                    for i, (name, start, stop) in enumerate([('p1.swf', 0, 5), ('p2.png', 5, 12),
                                                             ('p3.swf', 12, seconds)]))
    modules = ('<module name ="document"><document name ="Deck" id = "7" type= "1" timestamp = "0.000">' + pages +
               '</document></module>')
    with open(os.path.join(folder, 'p3.swf'), 'wb') as f:
        f.write(b'FWS page three')
    return header('ver="2"', seconds) + modules + '</conf>'


def with_hls(folder, made):
    """A recording of main.flv made, that file also as HLS."""
    main = os.path.join(folder, 'main.flv')
    hls_playlists(folder, ['-i', main, '-c', 'copy'], ['-i', main, '-map', '0:a', '-c', 'copy'])
    return made


def marked(folder):
    return with_hls(folder, single(folder, False, numbered=True, seconds=8, source=MARKS))


def hls(folder):
    seconds = 20
    hls_playlists(folder, hls_video(seconds), hls_sound(seconds))
    return hls_index(folder, seconds), []


def breaks(folder):
    seconds = 10
    main = os.path.join(folder, 'main.flv')
    ffmpeg(encode(seconds, numbered=True, source=MARKS) + ['-flvflags', 'no_sequence_end', main])
    move_tags(main, lambda t: t - 3000 if 4000 <= t < 6000 else t + 3600000 if t >= 6000 else t)
    # The key index as the recorder writes it: the tags' times.
    attributes = 'flv="main.flv" flvstarttimestamp="0.000" flvstoptime="%.3f"' % seconds
    modules = documents() + '<module name="videokey">' + videokey_elements(main) + '</module>'
    return header(attributes, seconds) + modules + '</conf>', list(video_keys(main))


def hls_gap(folder):
    index, _ = gap(folder)
    main = os.path.join(folder, 'main.flv')
    sound = ['-i', main, '-map', '0:a', '-c', 'copy']
    hls_playlists(folder, sound, sound)
    return index, []


def read_pes_time(b):
    return (b[0] >> 1 & 7) << 30 | b[1] << 22 | (b[2] >> 1) << 15 | b[3] << 7 | b[4] >> 1


def pes_time(first, value):
    """A PES time stamp's five bytes, its first byte's prefix kept."""
    value &= (1 << 33) - 1
    return bytes([first & 0xF0 | (value >> 30 & 7) << 1 | 1, value >> 22 & 0xFF, (value >> 15 & 0x7F) << 1 | 1,
                  value >> 7 & 0xFF, (value & 0x7F) << 1 | 1])


def pes_starts(data):
    """Where each PES with a PTS begins in an MPEG-TS file."""
    for pos in range(0, len(data) - 187, 188):
        if data[pos] != 0x47 or not data[pos + 1] & 0x40:
            continue
        start = pos + 4 + (1 + data[pos + 4] if data[pos + 3] & 0x20 else 0)
        if data[start:start + 3] == b'\x00\x00\x01' and data[start + 7] & 0x80:
            yield start


def move_pes(path, moved):
    """Rewrites each PES's PTS through moved(pts) in 90 kHz ticks, its DTS by as much."""
    with open(path, 'rb') as f:
        data = bytearray(f.read())
    for start in pes_starts(data):
        pts = read_pes_time(data[start + 9:start + 14])
        delta = moved(pts) - pts
        data[start + 9:start + 14] = pes_time(data[start + 9], pts + delta)
        if data[start + 7] & 0x40:
            dts = read_pes_time(data[start + 14:start + 19])
            data[start + 14:start + 19] = pes_time(data[start + 14], dts + delta)
    with open(path, 'wb') as f:
        f.write(data)


def hls_breaks(folder):
    seconds = 20
    media = hls_playlists(folder, hls_video(seconds, key_frames=25, source=MARKS), hls_sound(seconds, MARKS))
    with open(os.path.join(media, 'av0.ts'), 'rb') as f:
        first = f.read()
    base = read_pes_time(first[next(pes_starts(first)) + 9:])
    second = 90000

    def moved(pts):
        at = pts - base
        return pts - (3 * second if at >= 7 * second else 0) + (3600 * second if at >= 13 * second else 0)
    for name in os.listdir(media):
        if name.endswith('.ts'):
            move_pes(os.path.join(media, name), moved)
    return hls_index(folder, seconds), []


# The kinds that are not forms of "single", by the function that makes them.
MAKERS = {
    'hls': hls,
    'segments': lambda folder: segments(folder, SECONDS, KEY_SECONDS),
    'long': lambda folder: segments(folder, 18, 8),
    'resized': resized,
    'gaps': gaps,
    'gap': gap,
    'marked': marked,
    # One AAC frame (23 ms) a second.
    'lossy': lambda folder: single(folder, False, numbered=True, seconds=30, source=MARKS,
                                   kept=lambda kind, t: kind != 8 or not 300 <= t % 1000 < 323),
    'breaks': breaks,
    'hlsgap': hls_gap,
    'hlsbreaks': hls_breaks,
    'tone': lambda folder: with_hls(folder, single(folder, False, seconds=30)),
}


def main():
    folder, kind = sys.argv[1], sys.argv[2]
    if kind in MAKERS:
        index, keys = MAKERS[kind](folder)
    else:
        index, keys = single(folder, kind == 'sub', kind == 'padded', kind == 'numbered', kind != 'silent')
    with open(os.path.join(folder, 'record.xml'), 'w') as f:
        f.write(index)
    write_side_files(folder)
    for time, pos, _ in keys:
        print(time, pos)


if __name__ == '__main__':
    main()
